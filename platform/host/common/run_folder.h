// The host commands' own places: a folder of one run's files, removed with
// everything in it when the run ends, and the programs and data files a
// command finds on the host.
#pragma once

#include <sys/types.h>

#include <string>

class RunFolder {
  public:
    // A new folder in TMPDIR (or /tmp) whose name starts with `prefix`;
    // Path() is empty when it cannot be made. Only the process that made it
    // removes it: a child forked from that process that ends through exit()
    // must not take it away from under the run.
    explicit RunFolder(const std::string& prefix);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    pid_t owner_ = 0;
};

// Whether `program` (a path, or a name looked for along PATH) can be run.
bool RunnableProgram(const std::string& program);

// A file installed with the commands: beside the running program in a
// build, or in ../share/kestral of an installation; empty when neither.
std::string SharedDataFile(const std::string& name);
