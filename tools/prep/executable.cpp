/*
 * Loads an executable whole into memory and finds where its configuration block begins, turning
 * read errors and failed searches into a Failure that starts with the file's name. ReadWholeFile
 * returns bytes that can be handed to LocateBlock, which leaves the search to LocateMarkedBlock
 * and translates its verdict: an offset for a single good block, an exception otherwise. HexOffset
 * writes the offsets in those messages.
 */
#include "tools/prep/executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/common/marked_block.h"
#include "tools/prep/block.h"
#include "tools/prep/failure.h"

namespace kestral::prep {

std::string HexOffset(size_t offset) {
    // A 64-bit offset needs at most 19 characters here: 0x, 16 digits and the closing zero.
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", offset);
    return text;
}

// Read with the system's calls: a stream opens a directory and then throws
// from deep inside a read.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    // With a null `why` the text comes from errno, so errno must still hold the failed call's
    // value when this runs.
    auto fail = [&](const char* why) {
        return Failure(path.string() + ": cannot be read: " + (why ? why : std::strerror(errno)));
    };
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(nullptr);
    struct stat st {};
    // `st` starts zeroed, so a failed fstat does not look like a directory and is reported by its
    // errno.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // close may change errno, so it is kept across the call.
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
        // A read may deliver less than a full buffer; just the n bytes it gave are added.
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    return bytes;
}

size_t LocateBlock(std::span<const uint8_t> file, const std::string& name) {
    const BlockLayout layout{OpeningMarkerText, OpeningMarkerAt, ClosingMarkerText, ClosingMarkerAt,
                             BlockSize};
    BlockLocation found = LocateMarkedBlock(file, layout);
    const std::string opening(OpeningMarkerText);
    switch (found.Result) {
        case BlockSearch::Found:
            return found.Base;
        case BlockSearch::None:
            throw Failure(name + ": no configuration block: the marker " + opening +
                          " does not occur");
        case BlockSearch::Several: {
            std::string where;
            for (size_t at : found.Hits) where += (where.empty() ? "" : ", ") + HexOffset(at);
            throw Failure(name + ": the marker " + opening + " occurs " +
                          std::to_string(found.Hits.size()) + " times (at " + where +
                          "), so which block to fill is not clear");
        }
        case BlockSearch::NoLength:
            throw Failure(name + ": the marker " + opening + " at " + HexOffset(found.Hits[0]) +
                          " does not open a configuration block");
        case BlockSearch::PastEnd:
            throw Failure(name + ": the configuration block at " + HexOffset(found.Base) +
                          " runs past the end of the file");
        case BlockSearch::NoClosing:
            // NoClosing alone leaves the switch for the throw below; the other cases return or
            // throw.
            break;
    }
    throw Failure(name + ": the closing marker " + std::string(ClosingMarkerText) + " is not at " +
                  HexOffset(found.Base + ClosingMarkerAt) + ", where the block opened at " +
                  HexOffset(found.Base) + " must end");
}

}  // namespace kestral::prep
