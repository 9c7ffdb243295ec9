/*
 * Runs a program as a forked child and watches processes by polling. Start forks and sets up the
 * child before exec. Wait, ProcessEnds and WaitForPidFile each look, compare a steady clock with
 * their deadline and nap 10 ms, so even a limit of 0 gets one look. The child's id in pid_ ties
 * Start, Signal, Wait and the destructor together: once Wait has reaped the child, the others have
 * nothing left to act on.
 */
#include "background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kestral::e2e {

namespace {

void Nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

BackgroundRun::~BackgroundRun() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool BackgroundRun::Start(const std::vector<std::string>& argv,
                          const std::filesystem::path& errFile,
                          const std::vector<std::string>& extraEnv) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = extraEnv;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        // putenv keeps the pointer it is given, so the strings must outlive this loop; env belongs
        // to the child's copy of memory and lasts until execv.
        for (std::string& e : env) putenv(e.data());
        // Set in the child, so the test process keeps its own limit; it survives execv and covers
        // errFile too. A negative value means no limit.
        if (fileSizeLimit_ >= 0) {
            rlimit limit{static_cast<rlim_t>(fileSizeLimit_), static_cast<rlim_t>(fileSizeLimit_)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> cargv;
        for (auto& a : args) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        // Reached only when execv fails, and Wait then returns 127. _exit skips the exit handlers
        // and stdio buffers inherited from the test process.
        _exit(127);
    }
    return true;
}

void BackgroundRun::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

int BackgroundRun::Wait(int limitMs) {
    if (pid_ <= 0) return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            // A reaped id can be given to another process, so it is forgotten before Signal or the
            // destructor could use it.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= until) return -1;
        Nap();
    }
}

bool ProcessEnds(pid_t pid, int limitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // Ours to reap, if it is a child of this process.
        waitpid(pid, nullptr, WNOHANG);
        // Read by hand: a stream's read of a process that just ended throws.
        std::string stat;
        int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[1024];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) stat.assign(buffer, static_cast<size_t>(n));
            ::close(fd);
        }
        // The name in parentheses may itself hold a ')', so the last one counts. The state letter
        // stands two bytes on: in "42 (sh) Z 1" the ')' is at 6 and the Z at 8. No text at all
        // means the process is gone.
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
            stat[close + 2] == 'X')
            return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        Nap();
    }
}

pid_t WaitForPidFile(const std::filesystem::path& file, int limitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // Opened afresh each round, as the file may not exist yet; a missing or empty one fails
        // the read and is tried again.
        std::ifstream in(file);
        long pid = 0;
        if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
        if (std::chrono::steady_clock::now() >= until) return 0;
        Nap();
    }
}

}  // namespace kestral::e2e
