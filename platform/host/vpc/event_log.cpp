#include "platform/host/vpc/event_log.h"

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
        std::fprintf(file_, "%s\n", event.c_str());
        // A run can end by a signal; what was logged must be on disk.
        std::fflush(file_);
    }
}
