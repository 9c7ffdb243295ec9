#include "platform/host/frontend/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host/common/end_deadline.h"

namespace tty {
namespace {

termios savedModes;
int savedFlags = 0;
bool entered = false;
// Kept in static storage so a signal handler can write it.
char leaveBytes[512];
size_t leaveLength = 0;
volatile sig_atomic_t pendingSignal = 0;
// Set by the first signal that asks for the end and never cleared: from
// then on a terminal that takes no more output is given up on.
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t resized = 0;
// A signal's handler writes a byte here, so a wait in poll wakes for it
// even when the signal came just before the wait began.
int wakePipe[2] = {-1, -1};

void Wake() {
    if (wakePipe[1] < 0) return;
    int saved = errno;
    char byte = 0;
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// A terminal that stops reading (a stalled ssh, a suspended pager) would
// hold every write here for good, and the program would never get to look
// at the signal that asks it to end: once one came, a write that cannot go
// on is dropped, and the leave sequence gets a bounded number of tries.
void WriteRaw(const char* p, size_t n, int triesWhenEnding = 0) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno != EINTR && errno != EAGAIN) return;
            if (ending && triesWhenEnding-- <= 0) return;
            if (errno == EAGAIN) {
                pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
                poll(&pfd, 1, ending ? 20 : 100);
            }
            continue;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Only async-signal-safe calls: the terminal is given back even when the
// program is stopped in the middle of a write.
void RestoreNow() {
    if (!entered) return;
    entered = false;
    // About half a second for a terminal that has stopped reading.
    WriteRaw(leaveBytes, leaveLength, 25);
    // Mouse reports and replies still on their way would land in the shell:
    // give them a moment to arrive, then drop them.
    poll(nullptr, 0, 30);
    tcflush(STDIN_FILENO, TCIFLUSH);
    // A flush of the modes would wait for output nobody reads.
    tcsetattr(STDIN_FILENO, ending ? TCSANOW : TCSAFLUSH, &savedModes);
    fcntl(STDIN_FILENO, F_SETFL, savedFlags);
}

void OnEndSignal(int sig) {
    pendingSignal = sig;
    ending = 1;
    if (sig == SIGHUP) end_deadline::Arm(sig);
    Wake();
}
void OnResize(int) {
    resized = 1;
    Wake();
}

void OnFatalSignal(int sig) {
    ending = 1;
    RestoreNow();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

bool Usable(std::string* why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *why =
            "standard input and output must be a terminal (use --script FILE to run without one)";
        return false;
    }
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 &&
        (ws.ws_col < 80 || ws.ws_row < 25)) {
        *why = "the terminal is " + std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) +
               "; the PC screen needs at least 80 x 25";
        return false;
    }
    return true;
}

void Enter(const std::string& enter, const std::string& leave) {
    tcgetattr(STDIN_FILENO, &savedModes);
    savedFlags = fcntl(STDIN_FILENO, F_GETFL);
    leaveLength = std::min(leave.size(), sizeof leaveBytes);
    std::memcpy(leaveBytes, leave.data(), leaveLength);

    termios raw = savedModes;
    // Ctrl-C must reach the machine as Ctrl-Break, CR must stay CR.
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    fcntl(STDIN_FILENO, F_SETFL, savedFlags | O_NONBLOCK);
    entered = true;
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = -1;

    struct sigaction end {};
    end.sa_handler = OnEndSignal;
    sigemptyset(&end.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &end, nullptr);
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &fatal, nullptr);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    std::atexit(RestoreNow);

    WriteAll(enter);
}

void Leave() {
    RestoreNow();
}

int WakeFd() {
    return wakePipe[0];
}

void DrainWake() {
    char bytes[64];
    if (wakePipe[0] >= 0)
        while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
}

bool Size(int* columns, int* rows) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

int PendingSignal() {
    // Cleared only when set: a signal that lands between the look and a
    // clear would be lost.
    int sig = pendingSignal;
    if (sig != 0) pendingSignal = 0;
    return sig;
}

bool Resized() {
    bool was = resized != 0;
    resized = 0;
    return was;
}

void WriteAll(const std::string& bytes) {
    // A tenth of a second for the last frame once the end was asked for.
    WriteRaw(bytes.data(), bytes.size(), 5);
}

}  // namespace tty
