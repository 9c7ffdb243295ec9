// The machine's events, one a line ("tone 897 500", "exit 0", ...), for
// --log and for tests that watch what the program did.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class EventLog {
  public:
    ~EventLog();
    // Opens FILE for the events; an empty name keeps them in memory only.
    bool Open(const std::string& path);
    void Add(const std::string& event);
    const std::vector<std::string>& Events() const { return events_; }
    // The reason an event could not be written to the file, such as a full
    // disk; 0 while all are there.
    int WriteError() const { return writeError_; }

  private:
    std::FILE* file_ = nullptr;
    std::vector<std::string> events_;
    int writeError_ = 0;
};
