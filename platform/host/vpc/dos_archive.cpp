/*
 * Tells whether a host file is an MZ program with a ZIP end record behind its image, and finds the
 * host tool for such files. The test reads two pieces: the header, which gives the image's end,
 * then the file's tail, searched backwards. The two public functions share no state; failures come
 * back as false or an empty string.
 */
#include "platform/host/vpc/dos_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMzHeaderBytes = 28;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kLongestComment = 65535;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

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
    // A zero lastPage means the last page is full. With 3 pages and lastPage 80 the image is 1536
    // - 432 = 1104 bytes.
    off_t image = static_cast<off_t>(pages) * 512 - (lastPage ? 512 - lastPage : 0);
    off_t size = st.st_size;
    // Guarantees a tail of at least 22 bytes, without which the unsigned start of the search below
    // would wrap.
    if (pages == 0 || image + static_cast<off_t>(kEndRecordBytes) > size) return false;
    size_t tail = static_cast<size_t>(
        std::min<off_t>(size - image, static_cast<off_t>(kEndRecordBytes + kLongestComment)));
    std::vector<uint8_t> bytes(tail);
    if (!ReadAt(fd, size - static_cast<off_t>(tail), bytes.data(), tail)) return false;
    // The end record is the last one whose comment runs to the file's end.
    for (size_t at = tail - kEndRecordBytes + 1; at-- > 0;) {
        // The first at is tail - 22, so the 22 bytes from r stay inside the buffer.
        const uint8_t* r = bytes.data() + at;
        if (r[0] == 'P' && r[1] == 'K' && r[2] == 5 && r[3] == 6 &&
            at + kEndRecordBytes + Le16(r + 20) == tail)
            return true;
    }
    return false;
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
