// The extractor's services on POSIX, in the current directory. Names come
// with backslashes as on DOS and go to the host with slashes; results are
// DOS error codes, and a full disk is a short write as DOS reports it.
#include "platform/host/extract/door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/extract_door.h"

namespace {

const char* archivePath = "";

std::string HostName(const char* name) {
    std::string out(name);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

uint8_t DosError(int error) {
    switch (error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EISDIR:
        case EROFS:
            return 5;
        case EBADF:
            return 6;
        default:
            return 31;  // general failure
    }
}

}  // namespace

void SetExtractArchive(const char* path) {
    archivePath = path;
}

uint8_t ExtOpenArchive(uint16_t* handle) {
    int fd = open(archivePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DosError(errno);
    *handle = static_cast<uint16_t>(fd);
    return 0;
}

uint8_t ExtRead(uint16_t handle, void* buffer, uint16_t length, uint16_t* got) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = read(handle, static_cast<char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DosError(errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    *got = static_cast<uint16_t>(done);
    return 0;
}

uint8_t ExtSeek(uint16_t handle, uint32_t offset, uint32_t* position) {
    off_t at = offset == 0xFFFFFFFF ? lseek(handle, 0, SEEK_END)
                                    : lseek(handle, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) return DosError(errno);
    // DOS positions are 32 bits; an archive past 4 GiB is not ours.
    if (at > 0xFFFFFFFFLL) return 31;
    *position = static_cast<uint32_t>(at);
    return 0;
}

uint8_t ExtCreate(const char* name, uint16_t* handle) {
    int fd = open(HostName(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return DosError(errno);
    *handle = static_cast<uint16_t>(fd);
    return 0;
}

uint8_t ExtWrite(uint16_t handle, const void* bytes, uint16_t length, uint16_t* written) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(handle, static_cast<const char*>(bytes) + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
        if (n < 0) return DosError(errno);
        done += static_cast<size_t>(n);
    }
    *written = static_cast<uint16_t>(done);
    return 0;
}

uint8_t ExtSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    // DOS stamps are local time, two-second steps.
    std::tm t{};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) return 13;  // invalid data
    timespec times[2] = {{when, 0}, {when, 0}};
    return futimens(handle, times) == 0 ? 0 : DosError(errno);
}

uint8_t ExtClose(uint16_t handle) {
    return close(handle) == 0 ? 0 : DosError(errno);
}

uint8_t ExtDelete(const char* name) {
    return unlink(HostName(name).c_str()) == 0 ? 0 : DosError(errno);
}

uint8_t ExtMakeDir(const char* name) {
    return mkdir(HostName(name).c_str(), 0777) == 0 ? 0 : DosError(errno);
}

uint8_t ExtGetAttributes(const char* name, uint8_t* attributes) {
    struct stat s {};
    if (stat(HostName(name).c_str(), &s) != 0) return DosError(errno);
    *attributes = static_cast<uint8_t>((S_ISDIR(s.st_mode) ? 0x10 : 0x20) |
                                       ((s.st_mode & S_IWUSR) ? 0 : 0x01));
    return 0;
}

uint8_t ExtSetAttributes(const char* name, uint8_t attributes) {
    // Only read-only has a host equivalent; hidden, system and archive have
    // none and are let go.
    const std::string path = HostName(name);
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) return DosError(errno);
    mode_t mode = s.st_mode & 07777;
    mode = (attributes & 0x01) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    return chmod(path.c_str(), mode) == 0 ? 0 : DosError(errno);
}

void ExtSay(const char* text, uint16_t length) {
    while (length) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length = static_cast<uint16_t>(length - n);
    }
}

uint8_t ExtReadKey() {
    // One byte, as typed: a terminal is switched out of line mode and echo
    // for the read and back after it.
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    unsigned char key = 0;
    ssize_t n = 0;
    do {
        n = read(STDIN_FILENO, &key, 1);
    } while (n < 0 && errno == EINTR);
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? key : 0;
}
