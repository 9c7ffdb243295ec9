#include "platform/host/vpc/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "platform/dos_errors.h"
#include "platform/host/common/end_deadline.h"

namespace {

using Clock = std::chrono::steady_clock;

int MsBetween(Clock::time_point from, Clock::time_point to) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// What the child's report of a failed start means to DOS. The stage is 1
// when the working directory was refused, 2 when the program was.
uint8_t StartError(int stage, int error) {
    if (stage == 1) return DosPathNotFound;
    switch (error) {
        case ENOEXEC:
            return DosBadFormat;
        case EACCES:
        case EPERM:
        case ETXTBSY:
            return DosAccessDenied;
        case ENOMEM:
        case E2BIG:
        case EAGAIN:
            return DosNotEnoughMemory;
        // The file, or the interpreter its "#!" line names, is not there.
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return DosFileNotFound;
        default:
            return DosBadFormat;
    }
}

void AddFlags(int fd, int flags) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | flags);
}

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// What execve takes, made before the fork: after it only async-signal-safe
// calls are allowed.
struct ExecImage {
    std::vector<std::string> ArgStrings;
    std::vector<char*> Argv;
    std::vector<std::string> EnvStrings;
    std::vector<char*> Envp;
    long OpenMax;
};

void PrepareExec(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& dosEnvironment, ExecImage* image) {
    image->ArgStrings = {program};
    image->ArgStrings.insert(image->ArgStrings.end(), arguments.begin(), arguments.end());
    for (std::string& s : image->ArgStrings) image->Argv.push_back(s.data());
    image->Argv.push_back(nullptr);
    // The child sees the DOS environment, as a DOS program sees its
    // parent's, over the few host variables a host program needs to run:
    // where its commands are, the user's home and temporary directory, the
    // locale. The DOS PATH is a DOS search path the host cannot follow, so
    // it never takes the host's place.
    std::map<std::string, std::string> env;
    for (const char* name :
         {"PATH", "HOME", "TMPDIR", "LANG", "LC_ALL", "LC_CTYPE", "USER", "LOGNAME"})
        if (const char* value = std::getenv(name)) env[name] = value;
    for (const auto& [name, value] : dosEnvironment)
        if (name != "PATH") env[name] = value;
    // The child's terminal ends on one screen line: escape sequences would
    // only show there as junk.
    env["TERM"] = "dumb";
    for (const auto& [name, value] : env) image->EnvStrings.push_back(name + "=" + value);
    for (std::string& s : image->EnvStrings) image->Envp.push_back(s.data());
    image->Envp.push_back(nullptr);
    image->OpenMax = std::clamp(sysconf(_SC_OPEN_MAX), 256L, 65536L);
}

// The child's side of the fork: it never returns. What went wrong before
// the program ran goes to the report pipe as {stage, errno}.
[[noreturn]] void BecomeChild(const std::string& program, const ExecImage& image,
                              const std::string& workDir, int slave, int errorOut, int report,
                              pid_t installer) {
    // An installer killed outright (SIGKILL, the OOM killer) takes the
    // child with it; one that died before this line is seen here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != installer) _exit(127);
    // A session of its own with the terminal as its controlling one: the
    // user's terminal is out of reach, and a hang-up reaches every process
    // the child starts.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(errorOut, STDERR_FILENO);
    // Ignored signals and the mask survive execve; the installer's
    // (SIGPIPE ignored among them) are no business of the child's.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < image.OpenMax; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    int failure[2] = {1, 0};
    if (chdir(workDir.c_str()) == 0) {
        execve(program.c_str(), image.Argv.data(), image.Envp.data());
        failure[0] = 2;
    }
    failure[1] = errno;
    ssize_t ignored = write(report, failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

// The report of a failed start, {stage, errno}; false when the program
// ran (the pipe closes by itself when execve succeeds).
bool ReadStartReport(int report, int (&failure)[2]) {
    ssize_t n;
    do n = read(report, failure, sizeof failure);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof failure);
}

// Writes what waits for the child as far as its terminal takes it.
void FlushToChild(int fd, std::string& toChild) {
    while (!toChild.empty()) {
        ssize_t n = write(fd, toChild.data(), toChild.size());
        if (n > 0) {
            toChild.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full terminal takes the rest at the next POLLOUT; one that
            // is gone takes nothing more.
            if (!(n < 0 && errno == EAGAIN)) toChild.clear();
            return;
        }
    }
}

constexpr size_t ShortReadBytes = 2048;

// Reads what is there, up to a large block, and hands it on at once: a
// child that floods its output is decoded and drawn once per block, and the
// machine gets its turn between blocks. How many bytes came; *open goes
// false once the other side is closed (EIO on a terminal every holder
// closed, end of file on a pipe).
size_t ReadBlock(int fd, const std::function<void(const uint8_t*, size_t)>& sink, bool* open) {
    static uint8_t buffer[64 * 1024];
    size_t have = 0;
    while (have < sizeof buffer) {
        ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n > 0) {
            have += static_cast<size_t>(n);
            // A terminal hands over at most its line buffer at a time: a
            // read that got less than that found all there was, and the
            // next would catch the child's next write alone.
            if (static_cast<size_t>(n) < ShortReadBytes) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (!(n < 0 && errno == EAGAIN)) *open = false;
        break;
    }
    if (have > 0) sink(buffer, have);
    return have;
}

struct ProcessEntry {
    pid_t Parent;
    pid_t Session;
};

// The text of a small file of /proc, empty when it cannot be read.
std::string ReadProcFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    ssize_t n;
    do n = read(fd, buffer, sizeof buffer - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Every process the host shows, with its parent and session.
std::map<pid_t, ProcessEntry> HostProcesses() {
    std::map<pid_t, ProcessEntry> all;
    DIR* proc = opendir("/proc");
    if (!proc) return all;
    while (dirent* e = readdir(proc)) {
        char* end;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end != 0 || pid <= 0) continue;
        // A process may end between the look at the folder and the read,
        // which then fails (ESRCH): it is simply not counted.
        std::string stat = ReadProcFile(std::string("/proc/") + e->d_name + "/stat");
        // The command name in parentheses may hold anything, brackets too.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state;
        long parent, group, session;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group,
                        &session) != 4)
            continue;
        all[static_cast<pid_t>(pid)] = {static_cast<pid_t>(parent), static_cast<pid_t>(session)};
    }
    closedir(proc);
    return all;
}

// The children of a process, as the kernel lists them for each of its
// threads, added to *children; false where the kernel keeps no such list
// (or the process is gone).
bool ListChildren(pid_t pid, std::vector<pid_t>* children) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (!tasks) return false;
    bool listed = false;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        int fd = open((dir + "/" + e->d_name + "/children").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        listed = true;
        std::string text;
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        const char* p = text.c_str();
        for (char* end;; p = end) {
            long child = std::strtol(p, &end, 10);
            if (end == p) break;
            if (child > 0) children->push_back(static_cast<pid_t>(child));
        }
    }
    closedir(tasks);
    return listed;
}

// Whether the kernel lists each process's children: then the processes a
// child left are found by walking down from here, without reading every
// process of the host.
bool ChildrenListed() {
    static const bool listed = [] {
        std::vector<pid_t> ignored;
        return ListChildren(getpid(), &ignored);
    }();
    return listed;
}

// What a child left running: the processes of its session and those whose
// chain of parents leads here but not through a process this one had before
// the child started (a test's other children are none of the child's).
std::vector<pid_t> Stragglers(pid_t leader, pid_t session, const std::set<pid_t>& before) {
    if (ChildrenListed()) {
        // This process is the subreaper of all the child started: what
        // outlived its parent came here, so every process of the child's
        // session is below this one too.
        std::vector<pid_t> found;
        std::vector<pid_t> next;
        std::set<pid_t> seen;
        ListChildren(getpid(), &next);
        while (!next.empty() && seen.size() < 65536) {
            pid_t pid = next.back();
            next.pop_back();
            if (before.count(pid) || !seen.insert(pid).second) continue;
            if (pid != leader) found.push_back(pid);
            ListChildren(pid, &next);
        }
        return found;
    }
    std::map<pid_t, ProcessEntry> all = HostProcesses();
    pid_t self = getpid();
    std::vector<pid_t> found;
    for (const auto& [pid, entry] : all) {
        if (pid == leader || pid == self || before.count(pid)) continue;
        bool ours = session > 0 && entry.Session == session;
        pid_t up = entry.Parent;
        for (int depth = 0; !ours && depth < 4096 && up > 1; ++depth) {
            if (before.count(up)) break;
            if (up == self) ours = true;
            auto it = all.find(up);
            if (it == all.end()) break;
            up = it->second.Parent;
        }
        if (ours) found.push_back(pid);
    }
    return found;
}

std::set<pid_t> DirectChildren() {
    std::set<pid_t> children;
    pid_t self = getpid();
    std::vector<pid_t> listed;
    if (ChildrenListed() && ListChildren(self, &listed)) return {listed.begin(), listed.end()};
    for (const auto& [pid, entry] : HostProcesses())
        if (entry.Parent == self) children.insert(pid);
    return children;
}

}  // namespace

void ChildProcess::EndStragglers(int sig, bool sessionToo) {
    for (int round = 0; round < 200; ++round) {
        std::vector<pid_t> left = Stragglers(pid_, sessionToo ? session_ : -1, childrenBefore_);
        if (left.empty()) return;
        for (pid_t pid : left) kill(pid, sig);
        if (sig != SIGKILL) return;
        // Those handed to this process as it outlived their parents are
        // reaped here; the others go as their parents do.
        for (pid_t pid : left) waitpid(pid, nullptr, WNOHANG);
        usleep(1000);
    }
}

ChildProcess::~ChildProcess() {
    End();
}

uint8_t ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workDir) {
    ExecImage image;
    PrepareExec(program, arguments, DosEnvironment, &image);
    // What the child starts and leaves behind when it ends (a daemon it
    // forks, a job a shell's set -m puts in a group of its own) comes back
    // to this process instead of init, to be ended with the child.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    childrenBefore_ = DirectChildren();
    pid_t installer = getpid();

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return DosNotEnoughMemory;
    char name[128];
    if (ptsname_r(master, name, sizeof name) == 0) slaveName_ = name;
    int errorPipe[2];
    int report[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        close(master);
        close(slave);
        return DosNotEnoughMemory;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        for (int fd : {master, slave, errorPipe[0], errorPipe[1]}) close(fd);
        return DosNotEnoughMemory;
    }
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {master, slave, errorPipe[0], errorPipe[1], report[0], report[1]}) close(fd);
        return DosNotEnoughMemory;
    }
    if (pid == 0) BecomeChild(program, image, workDir, slave, errorPipe[1], report[1], installer);
    close(slave);
    close(errorPipe[1]);
    close(report[1]);
    int failure[2];
    bool failed = ReadStartReport(report[0], failure);
    close(report[0]);
    if (failed) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(master);
        close(errorPipe[0]);
        return StartError(failure[0], failure[1]);
    }
    pid_ = pid;
    end_deadline::ChildGroup(pid);
    session_ = pid;
    master_ = master;
    error_ = errorPipe[0];
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    AddFlags(master_, O_NONBLOCK);
    AddFlags(error_, O_NONBLOCK);
    // The child's end wakes a wait by itself, where the kernel offers it.
    exited_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    return 0;
}

bool ChildProcess::LeaderEnded() {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT leaves the child a zombie, so its process group number
    // cannot be given to anyone else while the rest of the group is dealt
    // with.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid != 0;
}

int ChildProcess::UnreadInput() const {
    if (slaveName_.empty()) return 0;
    int fd = open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    int n = 0;
    if (ioctl(fd, TIOCINQ, &n) != 0) n = 0;
    close(fd);
    return n;
}

void ChildProcess::AnswerWaitingRead(const ChildEvents& events, std::string& toChild) {
    // The line discipline sits between the master and the child; its modes
    // are the child's and tell what kind of read it does.
    termios modes;
    if (tcgetattr(master_, &modes) != 0) return;
    if (!(modes.c_lflag & ICANON) && !(modes.c_lflag & ECHO)) {
        // One answer per read: while the last one is unread the child has
        // not come back for another. A byte just written reaches the
        // child's queue within microseconds, long before the next quiet
        // spell.
        if (UnreadInput() == 0) toChild.push_back(static_cast<char>(events.SingleKey()));
    } else {
        uint8_t c;
        // The PC's backspace is the erase character of a terminal set up as
        // the child likes it.
        while (events.TypedChar(&c))
            toChild.push_back(static_cast<char>(c == 0x08 ? modes.c_cc[VERASE] : c));
    }
}

uint16_t ChildProcess::Run(const ChildEvents& events) {
    std::string toChild;
    bool masterOpen = true;
    bool errorOpen = true;
    bool ended = false;
    Clock::time_point lastActivity = Clock::now();
    Clock::time_point endedAt{};
    bool gather = false;

    for (;;) {
        // A child that writes a line at a time, each in a write of its own,
        // would otherwise cost a turn of this loop (a wait, a read, a look
        // at the screen) per line: after a read that found less than a
        // block, the child is given a moment to write more first.
        if (gather) usleep(GatherUs);
        pollfd fds[3];
        nfds_t count = 0;
        int masterAt = -1;
        int errorAt = -1;
        if (masterOpen) {
            masterAt = static_cast<int>(count);
            short want = static_cast<short>(POLLIN | (toChild.empty() ? 0 : POLLOUT));
            fds[count++] = pollfd{master_, want, 0};
        }
        if (errorOpen) {
            errorAt = static_cast<int>(count);
            fds[count++] = pollfd{error_, POLLIN, 0};
        }
        bool waited = false;
        int exitedAt = -1;
        if (!ended && exited_ >= 0) {
            exitedAt = static_cast<int>(count);
            fds[count++] = pollfd{exited_, POLLIN, 0};
        }
        if (events.Wait) {
            // Only what the loop must act on in time bounds the wait: the
            // moment the child counts as quiet, the end of its lingering.
            Clock::time_point now = Clock::now();
            int timeout = -1;
            int since = MsBetween(lastActivity, now);
            if (ended)
                timeout =
                    std::max(0, std::min(LingerMs - MsBetween(std::max(lastActivity, endedAt), now),
                                         LingerLimitMs - MsBetween(endedAt, now)));
            else if (since < ChildWaitingQuietMs)
                timeout = ChildWaitingQuietMs - since;
            else if (exited_ < 0)
                timeout = ChildEndLookMs;
            waited = events.Wait(fds, count, timeout);
        }
        if (!waited) {
            // Short naps while the child may be about to wait for a key;
            // longer ones once it has been quiet for a good while.
            int timeout = MsBetween(lastActivity, Clock::now()) < 1000 ? 10 : 50;
            poll(fds, count, timeout);
        }

        size_t output = 0;
        bool active = false;
        if (masterAt >= 0 && fds[masterAt].revents) {
            output = ReadBlock(master_, events.Output, &masterOpen);
            active = output > 0;
            if (masterOpen && (fds[masterAt].revents & POLLOUT)) FlushToChild(master_, toChild);
        }
        if (errorAt >= 0 && fds[errorAt].revents)
            active |= ReadBlock(error_, events.ErrorOutput, &errorOpen) > 0;
        gather = output > 0 && output < GatherBytes && masterOpen && toChild.empty();

        Clock::time_point now = Clock::now();
        if (active) lastActivity = now;
        bool quiet = MsBetween(lastActivity, now) >= ChildWaitingQuietMs;
        // With a descriptor for the child's end, the wait says when to look.
        bool look = exitedAt < 0 || fds[exitedAt].revents != 0 || !masterOpen;
        if (!ended && look && LeaderEnded()) {
            ended = true;
            endedAt = now;
        }
        // Whatever the child left behind may hold its terminal or its
        // standard error open; the run ends when that falls silent.
        if (ended && ((!masterOpen && !errorOpen) ||
                      MsBetween(std::max(lastActivity, endedAt), now) >= LingerMs ||
                      MsBetween(endedAt, now) >= LingerLimitMs))
            break;

        if (masterOpen && !ended && quiet && toChild.empty()) {
            AnswerWaitingRead(events, toChild);
            if (!toChild.empty()) {
                FlushToChild(master_, toChild);
                lastActivity = Clock::now();
            }
        }
        events.Turn(quiet);
    }
    return Reap();
}

void ChildProcess::Interrupt() {
    if (pid_ > 0) kill(-pid_, SIGINT);
}

uint16_t ChildProcess::Reap() {
    // The child has ended; what it left running goes with it: its process
    // group, its session, and whatever left both.
    kill(-pid_, SIGKILL);
    EndStragglers(SIGKILL, true);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    end_deadline::ChildGroup(0);
    EndStragglers(SIGKILL, false);
    CloseAll();
    if (WIFSIGNALED(status)) return 0x0100;
    return static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
}

void ChildProcess::End() {
    if (pid_ > 0) {
        kill(-pid_, SIGHUP);
        kill(-pid_, SIGCONT);
        EndStragglers(SIGHUP, true);
        // A moment to go of its own accord (a hung-up archive removes its
        // temporary files), then whatever is left is killed.
        for (int i = 0; i < 40 && !LeaderEnded(); ++i) usleep(5000);
        kill(-pid_, SIGKILL);
        EndStragglers(SIGKILL, true);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        end_deadline::ChildGroup(0);
        EndStragglers(SIGKILL, false);
    }
    CloseAll();
}

void ChildProcess::CloseAll() {
    CloseFd(&exited_);
    CloseFd(&master_);
    CloseFd(&error_);
}
