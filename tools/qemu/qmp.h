// QEMU's machine protocol (QMP) on a socket QEMU connected to: one JSON
// object a line; commands answered in order, events in between.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class QmpChannel {
  public:
    explicit QmpChannel(int fd) : fd_(fd) {}
    // Reads the greeting and leaves the negotiation mode.
    bool Start(std::string* why);
    // Runs a command ({"execute": ...} as text); its answer line, or false
    // with `why` on an error answer or a lost connection.
    bool Execute(const std::string& command, std::string* answer, std::string* why);
    // Event names seen so far ("RESET", "SHUTDOWN", ...), taken once.
    std::vector<std::string> TakeEvents();
    // Reads what has arrived, without waiting; false once QEMU is gone.
    bool Pump();
    int Fd() const { return fd_; }

  private:
    bool ReadLine(std::string* line, std::chrono::milliseconds limit);
    void Note(const std::string& line);

    int fd_;
    std::string buffer_;
    std::vector<std::string> events_;
};

// A JSON string literal of `text`.
std::string JsonString(const std::string& text);
