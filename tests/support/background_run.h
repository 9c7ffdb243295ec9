// A program run in the background, standard input and output on
// /dev/null, for tests that act on it while it runs: signals, a look at its
// children, a kill.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestral::e2e {

class BackgroundRun {
  public:
    BackgroundRun() = default;
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    ~BackgroundRun();  // SIGKILLs the program if it still runs, and reaps it

    // Starts argv[0] (a path, no search) with standard error into errFile
    // and NAME=VALUE entries added to the environment. False if it could
    // not be forked.
    bool Start(const std::vector<std::string>& argv, const std::filesystem::path& errFile,
               const std::vector<std::string>& extraEnv = {});
    // Runs the program under a file size limit (RLIMIT_FSIZE) of that many
    // bytes: writes past it fail with EFBIG, as on a disk that is full.
    void LimitFileSize(long bytes) { fileSizeLimit_ = bytes; }
    void Signal(int sig);
    // The exit code, 128 + N if signal N ended it, or -1 if it still runs
    // at the limit.
    int Wait(int limitMs);
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    long fileSizeLimit_ = -1;
};

// Waits up to limitMs for process pid to end (a zombie counts as ended:
// its parent may be init, which reaps when it likes); false if it lives on.
bool ProcessEnds(pid_t pid, int limitMs);
// Waits up to limitMs for a file to hold a process id; 0 if none came.
pid_t WaitForPidFile(const std::filesystem::path& file, int limitMs);

}  // namespace kestral::e2e
