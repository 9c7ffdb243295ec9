/*
 * Speaks QEMU's line-based JSON protocol over a socket by searching the text for a few markers
 * instead of parsing it. Start must come first, then Execute sends one command at a time and takes
 * the next line that is not an event as its answer. Pump and Execute both sort out events into
 * events_, which TakeEvents empties, and both share buffer_, where incomplete lines wait for more
 * bytes.
 */
#include "tools/qemu/qmp.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// A socket may take only part of the text, so the rest is sent in further rounds.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Depends on the exact spacing of the key: {"event": "RESET"} yields RESET, and a line without
// that text adds nothing.
void QmpChannel::Note(const std::string& line) {
    const std::string key = "\"event\": \"";
    size_t at = line.find(key);
    if (at == std::string::npos) return;
    size_t end = line.find('"', at + key.size());
    if (end != std::string::npos)
        events_.push_back(line.substr(at + key.size(), end - at - key.size()));
}

bool QmpChannel::Pump() {
    char chunk[4096];
    while (true) {
        // The descriptor must be non-blocking, since the loop ends only when read has nothing more
        // to give; a blocking one would hang here.
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    size_t nl;
    // Events are noted as they come; answers wait for their command.
    std::string rest;
    while ((nl = buffer_.find('\n')) != std::string::npos) {
        std::string line = buffer_.substr(0, nl + 1);
        buffer_.erase(0, nl + 1);
        if (line.find("\"event\"") != std::string::npos)
            Note(line);
        else
            rest += line;
    }
    // Other lines keep their order and go before the incomplete tail, so the next bytes read still
    // join the line they belong to.
    buffer_ = rest + buffer_;
    return true;
}

bool QmpChannel::ReadLine(std::string* line, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Tested only when no full line is buffered, so a waiting line is returned even with no
        // time left. The deadline is fixed at entry, and bytes that trickle in do not extend it.
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n == 0) return false;
        if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    }
}

// QEMU accepts no other command until qmp_capabilities has been answered, so this has to succeed
// before Execute is used for anything else.
bool QmpChannel::Start(std::string* why) {
    std::string line;
    if (!ReadLine(&line, std::chrono::seconds(20)) || line.find("\"QMP\"") == std::string::npos) {
        *why = "QEMU did not greet on its machine protocol";
        return false;
    }
    std::string answer;
    return Execute("{\"execute\": \"qmp_capabilities\"}", &answer, why);
}

bool QmpChannel::Execute(const std::string& command, std::string* answer, std::string* why) {
    if (!WriteAll(fd_, command + "\n")) {
        *why = "QEMU's machine protocol is gone";
        return false;
    }
    std::string line;
    // The 30 seconds apply to each line, so arriving events prolong the wait.
    while (ReadLine(&line, std::chrono::seconds(30))) {
        if (line.find("\"event\"") != std::string::npos) {
            Note(line);
            continue;
        }
        *answer = line;
        if (line.find("\"error\"") != std::string::npos) {
            *why = "QEMU refused " + command + ": " + line;
            return false;
        }
        return true;
    }
    *why = "QEMU did not answer " + command;
    return false;
}

std::vector<std::string> QmpChannel::TakeEvents() {
    std::vector<std::string> taken;
    // The swap hands over the names and leaves events_ empty, so each is delivered once.
    taken.swap(events_);
    return taken;
}
