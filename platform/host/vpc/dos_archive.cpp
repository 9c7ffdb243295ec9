#include "platform/host/vpc/dos_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "zip/zip_reader.h"

namespace {

constexpr size_t kMzHeaderBytes = 28;
constexpr size_t kEndRecordBytes = kZipEndLength;
constexpr size_t kLongestComment = 65535;

// All count bytes or failure: pread may deliver less than asked, so it is repeated, and a file
// ending early gives false.
bool ReadAt(int fd, off_t at, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, bytes + done, count - done, at + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Executable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool IsSelfExtractingArchive(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int Fd;
        ~Closer() { close(Fd); }
    } closer{fd};
    struct stat st {};
    uint8_t header[kMzHeaderBytes];
    if (fstat(fd, &st) != 0 || !ReadAt(fd, 0, header, sizeof header)) return false;
    if (header[0] != 'M' || header[1] != 'Z') return false;
    // What DOS loads: the pages the header counts, the last one perhaps
    // partly. The ZIP lies behind it.
    uint16_t lastPage = Le16(header + 2);
    uint16_t pages = Le16(header + 4);
    off_t image = static_cast<off_t>(pages) * 512 - (lastPage ? 512 - lastPage : 0);
    off_t size = st.st_size;
    if (pages == 0 || image + static_cast<off_t>(kEndRecordBytes) > size) return false;
    size_t tail = static_cast<size_t>(
        std::min<off_t>(size - image, static_cast<off_t>(kEndRecordBytes + kLongestComment)));
    std::vector<uint8_t> bytes(tail);
    if (!ReadAt(fd, size - static_cast<off_t>(tail), bytes.data(), tail)) return false;
    // Where the end record may stand is the extractor's own rule, so that
    // what it unpacks is what is taken for one of our archives.
    const auto start = static_cast<uint64_t>(size) - tail;
    if (static_cast<uint64_t>(size) > 0xFFFFFFFFu) return false;
    return ZipFindEnd(bytes.data(), static_cast<uint32_t>(tail), static_cast<uint32_t>(start),
                      static_cast<uint32_t>(size)) >= 0;
}

std::string ExtractorPath() {
    const std::string name = "kestral-extract";
    std::vector<char> self(4096);
    // readlink adds no terminating zero, so the string is built from n.
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        std::string dir(self.data(), static_cast<size_t>(n));
        // Keeps the slash, so name can follow directly.
        dir.erase(dir.rfind('/') + 1);
        if (Executable(dir + name)) return dir + name;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        // An empty entry is the current directory, which is never where
        // the host's tools are looked for.
        if (dir.empty() || dir[0] != '/') continue;
        if (Executable(dir + "/" + name)) return dir + "/" + name;
    }
    return "";
}
