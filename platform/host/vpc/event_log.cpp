#include "platform/host/vpc/event_log.h"

#include <cerrno>

EventLog::~EventLog() {
    if (file_) std::fclose(file_);
}

bool EventLog::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void EventLog::Add(const std::string& event) {
    events_.push_back(event);
    if (file_) {
        // A run can end by a signal; what was logged must be on disk.
        if ((std::fprintf(file_, "%s\n", event.c_str()) < 0 || std::fflush(file_) != 0) &&
            writeError_ == 0)
            writeError_ = errno ? errno : EIO;
    }
}
