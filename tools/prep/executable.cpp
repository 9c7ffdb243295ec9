#include "tools/prep/executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/prep/block.h"
#include "tools/prep/failure.h"

namespace kestral::prep {
namespace {

std::vector<size_t> Occurrences(std::span<const uint8_t> file, std::string_view text) {
    std::vector<size_t> at;
    for (auto from = file.begin();;) {
        auto hit = std::search(from, file.end(), text.begin(), text.end());
        if (hit == file.end()) return at;
        at.push_back(static_cast<size_t>(hit - file.begin()));
        from = hit + 1;
    }
}

bool MarkerAt(std::span<const uint8_t> file, size_t at, std::string_view text) {
    if (at + 1 + text.size() > file.size() || file[at] != text.size()) return false;
    return std::equal(text.begin(), text.end(), file.begin() + static_cast<long>(at) + 1);
}

}  // namespace

std::string HexOffset(size_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", offset);
    return text;
}

// Read with the system's calls: a stream opens a directory and then throws
// from deep inside a read.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    auto fail = [&](const char* why) {
        return Failure(path.string() + ": cannot be read: " + (why ? why : std::strerror(errno)));
    };
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(nullptr);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int saved = errno;
        close(fd);
        errno = saved;
        throw fail(S_ISDIR(st.st_mode) ? "it is a directory" : nullptr);
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            throw fail(nullptr);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    return bytes;
}

size_t LocateBlock(std::span<const uint8_t> file, const std::string& name) {
    auto hits = Occurrences(file, OpeningMarkerText);
    if (hits.empty())
        throw Failure(name + ": no configuration block: the marker " +
                      std::string(OpeningMarkerText) + " does not occur");
    if (hits.size() > 1) {
        std::string where;
        for (size_t at : hits) where += (where.empty() ? "" : ", ") + HexOffset(at);
        throw Failure(name + ": the marker " + std::string(OpeningMarkerText) + " occurs " +
                      std::to_string(hits.size()) + " times (at " + where +
                      "), so which block to fill is not clear");
    }
    // The marker's text follows its length byte.
    size_t text = hits[0];
    if (text < OpeningMarkerAt + 1 || !MarkerAt(file, text - 1, OpeningMarkerText))
        throw Failure(name + ": the marker " + std::string(OpeningMarkerText) + " at " +
                      HexOffset(text) + " does not open a configuration block");
    size_t base = text - 1 - OpeningMarkerAt;
    if (base + BlockSize > file.size())
        throw Failure(name + ": the configuration block at " + HexOffset(base) +
                      " runs past the end of the file");
    if (!MarkerAt(file, base + ClosingMarkerAt, ClosingMarkerText))
        throw Failure(name + ": the closing marker " + std::string(ClosingMarkerText) +
                      " is not at " + HexOffset(base + ClosingMarkerAt) +
                      ", where the block opened at " + HexOffset(base) + " must end");
    return base;
}

}  // namespace kestral::prep
