// The built installer in a terminal that misbehaves: one that stops
// reading, one that changes size, one that goes away. Every way out ends
// the run and gives the terminal back as far as it can still be written.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "background_run.h"
#include "patched_installer.h"
#include "pty_terminal.h"
#include "tests/support/test_child_script.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int HangMs = 30000;

// The modes a fresh pseudo-terminal has: what the installer found.
termios FreshModes() {
    int master = -1;
    int slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    termios modes{};
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    tcgetattr(master, &modes);
    close(slave);
    close(master);
    return modes;
}

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A pseudo-terminal whose far side the test holds raw, so that it can stop
// reading or hang up; the installer on it in a session of its own.
class RawTerminal {
  public:
    ~RawTerminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    void Start(const std::vector<std::string>& argv) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        std::vector<std::string> args = argv;
        std::vector<char*> cargv;
        for (auto& a : args) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
    }
    // Reads until the installer has been quiet a while after its first
    // screen.
    void ReadFirstScreen() {
        bool any = false;
        for (;;) {
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, any ? 300 : HangMs) <= 0) return;
            char buffer[4096];
            if (read(master_, buffer, sizeof buffer) <= 0) return;
            any = true;
        }
    }
    // Each size change makes the installer draw its whole screen again.
    void Resize(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    void HangUp() {
        close(master_);
        master_ = -1;
    }
    void Signal(int sig) { kill(pid_, sig); }
    void Send(const std::string& bytes) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        EXPECT_EQ(n, static_cast<ssize_t>(bytes.size()));
    }
    // Its status, waited for without reading the terminal; -1 at the limit.
    int Wait(int limitMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Whether output waits unread: a full terminal cannot take more.
    int Unread() const {
        int n = 0;
        ioctl(master_, FIONREAD, &n);
        return n;
    }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
};

// A terminal that takes no more output (its reader stalled) while the
// installer draws and draws: SIGTERM and SIGHUP still end the run, with
// their status, though the leave sequence cannot be written.
TEST(TerminalFaults, ASignalEndsARunWhoseTerminalStoppedReading) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir c;
        RawTerminal term;
        term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()});
        term.ReadFirstScreen();
        // Far more screens than the terminal holds.
        for (int i = 0; i < 100; ++i) {
            term.Resize(i % 2 ? 25 : 30, i % 2 ? 80 : 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GT(term.Unread(), 0);
        term.Signal(sig);
        EXPECT_EQ(term.Wait(HangMs), 128 + sig);
    }
}

// A terminal that goes away mid-run, at the welcome screen and while an
// archive runs that ignores hang-ups: the run ends as by SIGHUP and the
// child goes with it.
TEST(TerminalFaults, ALostTerminalEndsTheRunAndTheChild) {
    for (bool child : {false, true}) {
        SCOPED_TRACE(child);
        TempDir work;
        TempDir disk;
        TempDir c;
        fs::path pidFile = work.path() / "pid";
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                           (disk.path() / "ZKSARC1.EXE").string(),
                                           {"nohup", "pid " + pidFile.string(), "forever"}));
        auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(work.path());
        RawTerminal term;
        term.Start({program.string(), "--floppy", "A=" + disk.path().string(), "--drive",
                    "C=" + c.path().string()});
        term.ReadFirstScreen();
        pid_t childPid = 0;
        if (child) {
            // Enter at the welcome screen starts the transfer.
            term.Send("\r");
            childPid = WaitForPidFile(pidFile, HangMs);
            ASSERT_GT(childPid, 0);
        }
        term.HangUp();
        EXPECT_EQ(term.Wait(HangMs), 128 + SIGHUP);
        if (child) {
            EXPECT_TRUE(ProcessEnds(childPid, HangMs));
        }
    }
}

// A size change mid-run, then the normal end: the terminal is given back
// exactly as it was found.
TEST(TerminalFaults, AResizeMidRunLeavesTheTerminalAsItWas) {
    TempDir c;
    PtyTerminal term;
    ASSERT_TRUE(term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}));
    ASSERT_TRUE(term.WaitForText("Installing Quillory from C: to"));
    ASSERT_TRUE(term.WaitQuiet());
    term.Resize(40, 120);
    ASSERT_TRUE(term.WaitQuiet());
    term.Resize(25, 80);
    ASSERT_TRUE(term.WaitQuiet());
    EXPECT_TRUE(term.ScreenHas("Installing Quillory from C: to")) << term.Screen();
    term.Send("\x1b");
    ASSERT_TRUE(term.WaitForText("Installation Aborted by Operator - Press any Key"));
    ASSERT_TRUE(term.WaitQuiet());
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 1);  // cancelled at the field
    termios after{};
    ASSERT_TRUE(term.Modes(&after));
    EXPECT_TRUE(SameModes(after, FreshModes()));
    EXPECT_FALSE(term.AltScreen());
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.MouseMode(), VTERM_PROP_MOUSE_NONE);
}

}  // namespace
}  // namespace kestral::e2e
