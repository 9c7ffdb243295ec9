// The extractor's services on POSIX, in the current directory. Names come
// with backslashes as on DOS and are walked one folder at a time; results
// are DOS error codes, and a full disk is a short write as DOS reports it.
// Nothing the archive writes goes through a link someone planted in the
// target, nor into a file that is there already.
#include "platform/host/extract/door.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/extract_door.h"

namespace {

const char* archivePath = "";

uint8_t DosError(int error) {
    switch (error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ELOOP:  // a link where a folder was to be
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

// An open folder, closed on every way out.
struct Folder {
    int Fd = -1;
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (Fd >= 0) close(Fd);
    }
};

// Folders reached before, by their path: an archive names the same few
// again and again (each file's folder is made, looked at and written in),
// and walking to one is a system call per part. Held open for the run; the
// folder is the one reached then, wherever it is moved since.
struct OpenFolder {
    std::string Path;
    int Fd;
};
std::vector<OpenFolder> openFolders;
constexpr size_t OpenFoldersHeld = 16;
// Folders that must stay open when another is reached: the one of the
// file being written, and the last one handed out (a rename holds two).
int pendingFolder = -1;
int lastFolder = -1;

// The folder that holds the last part of `name` (backslashes between its
// parts), reached from the current directory one part at a time, none of
// them through a symbolic link: a link planted in the target never takes a
// file of the archive elsewhere. The last part goes to `leaf`; *fd stays
// open for the run (never closed by the caller). 0 or a DOS error.
uint8_t OpenParent(const char* name, int* fd, std::string* leaf) {
    const char* cut = std::strrchr(name, '\\');
    std::string path = cut ? std::string(name, static_cast<size_t>(cut - name)) : std::string();
    *leaf = cut ? cut + 1 : name;
    for (const OpenFolder& f : openFolders)
        if (f.Path == path) {
            *fd = lastFolder = f.Fd;
            return 0;
        }
    Folder folder;
    folder.Fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.Fd < 0) return DosError(errno);
    std::string part;
    for (const char* p = name; cut && p <= cut; ++p) {
        if (p != cut && *p != '\\') {
            part += *p;
            continue;
        }
        int next = openat(folder.Fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return DosError(errno);
        close(folder.Fd);
        folder.Fd = next;
        part.clear();
    }
    if (openFolders.size() == OpenFoldersHeld) {
        auto oldest = openFolders.begin();
        while (oldest->Fd == pendingFolder || oldest->Fd == lastFolder) ++oldest;
        close(oldest->Fd);
        openFolders.erase(oldest);
    }
    openFolders.push_back({path, folder.Fd});
    *fd = lastFolder = folder.Fd;
    folder.Fd = -1;
    return 0;
}

// What ExtSay is given is held for a moment and written in one piece: on
// a terminal each write costs its reader a wake-up, and an archive of many
// small files says a line for each. Nothing is held longer than HoldNs,
// looked at on every call the extractor makes, nor past a question.
constexpr long long HoldNs = 10'000'000;
char said[4096];
size_t saidLength = 0;
long long saidSince = 0;

long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void WriteOut(const char* text, size_t length) {
    while (length) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteSaid() {
    const size_t length = saidLength;
    saidLength = 0;
    WriteOut(said, length);
}

void WriteSaidIfHeld() {
    if (saidLength > 0 && NowNs() - saidSince >= HoldNs) WriteSaid();
}

// The file ExtCreate is writing: its own name beside `Leaf` until ExtClose
// renames it over `Leaf`, as the virtual PC's copy does. Kept where a signal
// handler can reach it, so that an extractor ended midway leaves no such
// file behind.
struct Pending {
    int Handle = -1;
    int Parent = -1;  // one of openFolders
    char Temporary[40] = {};
    std::string Leaf;
};
Pending pending;
volatile sig_atomic_t pendingParent = -1;

void ForgetPending() {
    pendingParent = -1;
    pendingFolder = -1;
    pending = Pending{};
}

void OnEndSignal(int sig) {
    if (pendingParent >= 0) unlinkat(pendingParent, pending.Temporary, 0);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void FlushExtractOutput() {
    WriteSaid();
}

void SetExtractArchive(const char* path) {
    archivePath = path;
}

void RemoveUnfinishedFileOnEndSignals() {
    // A signal the parent had ignored stays ignored.
    struct sigaction end {};
    end.sa_handler = OnEndSignal;
    sigemptyset(&end.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            sigaction(sig, &end, nullptr);
    }
}

namespace {

// The archive is read through two windows: the extractor goes from an
// entry of the central directory to its file's header and data and back,
// a seek and a small read each time, which the windows serve without a
// system call. Reads of a block or more that no window holds go straight
// to the caller's buffer.
struct Window {
    off_t Start = 0;
    size_t Length = 0;
    unsigned long long Used = 0;
    uint8_t Bytes[64 * 1024];
};
Window windows[2];
unsigned long long windowUses = 0;
int archiveFd = -1;
off_t archiveAt = 0;
constexpr size_t DirectReadBytes = 16 * 1024;

// 0, or the errno of a read that failed.
int ReadArchive(uint8_t* to, size_t length, size_t* done) {
    *done = 0;
    while (*done < length) {
        Window* hit = nullptr;
        for (Window& w : windows)
            if (w.Length > 0 && archiveAt >= w.Start &&
                archiveAt < w.Start + static_cast<off_t>(w.Length))
                hit = &w;
        size_t want = length - *done;
        if (!hit && want >= DirectReadBytes) {
            ssize_t n = pread(archiveFd, to + *done, want, archiveAt);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            *done += static_cast<size_t>(n);
            archiveAt += n;
            continue;
        }
        if (!hit) {
            hit = windows[0].Used <= windows[1].Used ? &windows[0] : &windows[1];
            ssize_t n;
            do n = pread(archiveFd, hit->Bytes, sizeof hit->Bytes, archiveAt);
            while (n < 0 && errno == EINTR);
            if (n < 0) return errno;
            hit->Start = archiveAt;
            hit->Length = static_cast<size_t>(n);
            if (n == 0) return 0;
        }
        hit->Used = ++windowUses;
        size_t from = static_cast<size_t>(archiveAt - hit->Start);
        size_t n = std::min(want, hit->Length - from);
        std::memcpy(to + *done, hit->Bytes + from, n);
        *done += n;
        archiveAt += static_cast<off_t>(n);
    }
    return 0;
}

// Opens `path` under `folder` only when it is a file, and never waits on a
// pipe named there. 0 or a DOS error.
uint8_t OpenFile(int folder, const char* path, int flags, int* fd) {
    *fd = openat(folder, path, flags | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0) return DosError(errno);
    struct stat s {};
    if (fstat(*fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        close(*fd);
        return 5;
    }
    fcntl(*fd, F_SETFL, 0);
    return 0;
}

}  // namespace

uint8_t ExtOpenArchive(uint16_t* handle) {
    int fd = -1;
    if (uint8_t error = OpenFile(AT_FDCWD, archivePath, O_RDONLY, &fd)) return error;
    *handle = static_cast<uint16_t>(fd);
    archiveFd = fd;
    archiveAt = 0;
    for (Window& w : windows) w.Length = 0;
    return 0;
}

uint8_t ExtRead(uint16_t handle, void* buffer, uint16_t length, uint16_t* got) {
    WriteSaidIfHeld();
    size_t done = 0;
    if (handle == archiveFd) {
        int error = ReadArchive(static_cast<uint8_t*>(buffer), length, &done);
        if (error != 0) return DosError(error);
        *got = static_cast<uint16_t>(done);
        return 0;
    }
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
    if (handle == archiveFd && offset != 0xFFFFFFFF) {
        archiveAt = static_cast<off_t>(offset);
        *position = offset;
        return 0;
    }
    off_t at = offset == 0xFFFFFFFF ? lseek(handle, 0, SEEK_END)
                                    : lseek(handle, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) return DosError(errno);
    // DOS positions are 32 bits; an archive past 4 GiB is not ours.
    if (at > 0xFFFFFFFFLL) return 31;
    if (handle == archiveFd) archiveAt = at;
    *position = static_cast<uint32_t>(at);
    return 0;
}

namespace {

// The file just made under pending.Temporary, now the one being written.
uint8_t HoldPending(int fd, int parent, const std::string& leaf, uint16_t* handle) {
    pending.Handle = fd;
    pending.Parent = parent;
    pending.Leaf = leaf;
    pendingParent = pendingFolder = parent;
    *handle = static_cast<uint16_t>(fd);
    return 0;
}

}  // namespace

uint8_t ExtCreate(const char* name, uint16_t* handle) {
    if (pending.Handle >= 0) return 4;  // one file at a time
    int parent = -1;
    std::string leaf;
    if (uint8_t error = OpenParent(name, &parent, &leaf)) return error;
    // A name that is free is written under itself, made new: nothing that
    // was there is opened, and no rename is needed. A name that is taken is
    // replaced by a rename once the new file is whole.
    if (leaf.size() < sizeof pending.Temporary) {
        int fd = openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
        if (fd < 0 && errno != EEXIST) return DosError(errno);
        if (fd >= 0) {
            std::memcpy(pending.Temporary, leaf.c_str(), leaf.size() + 1);
            return HoldPending(fd, parent, leaf, handle);
        }
    }
    // A name no entry of an archive can have (DOS names hold no leading
    // dot), made new: nothing that was there is opened.
    for (unsigned n = 0;; ++n) {
        std::snprintf(pending.Temporary, sizeof pending.Temporary, ".kestral-%ld-%u",
                      static_cast<long>(getpid()), n);
        int fd = openat(parent, pending.Temporary,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return HoldPending(fd, parent, leaf, handle);
        if (errno != EEXIST || n == 1000) return DosError(errno);
    }
}

uint8_t ExtWrite(uint16_t handle, const void* bytes, uint16_t length, uint16_t* written) {
    WriteSaidIfHeld();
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
    // DOS stamps are local time, two-second steps. The files of an archive
    // mostly share a few stamps, and each conversion looks at the host's
    // time zone file again: the last one is kept.
    static uint32_t lastStamp = 0xFFFFFFFF;
    static std::time_t lastWhen = 0;
    const uint32_t stamp = (static_cast<uint32_t>(date) << 16) | time;
    if (stamp != lastStamp) {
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
        lastStamp = stamp;
        lastWhen = when;
    }
    timespec times[2] = {{lastWhen, 0}, {lastWhen, 0}};
    return futimens(handle, times) == 0 ? 0 : DosError(errno);
}

uint8_t ExtClose(uint16_t handle) {
    if (handle == archiveFd) archiveFd = -1;
    if (pending.Handle != handle || pending.Handle < 0)
        return close(handle) == 0 ? 0 : DosError(errno);
    // The new file takes the name; the old one, if any, goes with the
    // rename, so a link planted under that name is replaced, never followed.
    int error = 0;
    if (close(handle) != 0) error = errno;
    if (error == 0 && pending.Leaf != pending.Temporary &&
        renameat(pending.Parent, pending.Temporary, pending.Parent, pending.Leaf.c_str()) != 0)
        error = errno;
    if (error != 0) unlinkat(pending.Parent, pending.Temporary, 0);
    ForgetPending();
    return error == 0 ? 0 : DosError(error);
}

void ExtDiscard(uint16_t handle, const char*) {
    close(handle);
    if (pending.Handle != handle || pending.Handle < 0) return;
    unlinkat(pending.Parent, pending.Temporary, 0);
    ForgetPending();
}

uint8_t ExtOpenJoin(const char* name, uint16_t* handle) {
    int parent = -1;
    std::string leaf;
    if (uint8_t error = OpenParent(name, &parent, &leaf)) return error;
    int fd = -1;
    if (uint8_t error = OpenFile(parent, leaf.c_str(), O_RDWR | O_NOFOLLOW, &fd)) return error;
    *handle = static_cast<uint16_t>(fd);
    return 0;
}

uint8_t ExtRename(const char* from, const char* to) {
    // Both names lie in one folder; the rename replaces what stands under
    // `to`, a link included, and never follows it.
    int parent = -1, other = -1;
    std::string leaf, toLeaf;
    if (uint8_t error = OpenParent(from, &parent, &leaf)) return error;
    if (uint8_t error = OpenParent(to, &other, &toLeaf)) return error;
    struct stat s {};
    if (fstatat(other, toLeaf.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode))
        return 5;
    // A folder moved would leave the folders held open under old paths.
    if (fstatat(parent, leaf.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode)) return 5;
    return renameat(parent, leaf.c_str(), other, toLeaf.c_str()) == 0 ? 0 : DosError(errno);
}

uint8_t ExtRemove(const char* name) {
    int parent = -1;
    std::string leaf;
    if (uint8_t error = OpenParent(name, &parent, &leaf)) return error;
    return unlinkat(parent, leaf.c_str(), 0) == 0 ? 0 : DosError(errno);
}

uint8_t ExtMakeDir(const char* name) {
    int parent = -1;
    std::string leaf;
    if (uint8_t error = OpenParent(name, &parent, &leaf)) return error;
    return mkdirat(parent, leaf.c_str(), 0777) == 0 ? 0 : DosError(errno);
}

uint8_t ExtGetAttributes(const char* name, uint8_t* attributes) {
    int parent = -1;
    std::string leaf;
    if (uint8_t error = OpenParent(name, &parent, &leaf)) return error;
    struct stat s {};
    if (fstatat(parent, leaf.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return DosError(errno);
    const bool folder = S_ISDIR(s.st_mode), file = S_ISREG(s.st_mode);
    *attributes = static_cast<uint8_t>((folder ? 0x10 : 0x20) | (folder || file ? 0 : 0x40) |
                                       ((s.st_mode & S_IWUSR) ? 0 : 0x01));
    return 0;
}

uint8_t ExtSetAttributes(const char* name, uint8_t attributes) {
    // Only read-only has a host equivalent; hidden, system and archive have
    // none and are let go. The mode is set on what was opened, never on
    // what a link leads to.
    int parent = -1;
    std::string leaf;
    if (uint8_t error = OpenParent(name, &parent, &leaf)) return error;
    Folder target;
    target.Fd = openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (target.Fd < 0) return DosError(errno);
    struct stat s {};
    if (fstat(target.Fd, &s) != 0) return DosError(errno);
    if (!S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode)) return 5;
    mode_t mode = s.st_mode & 07777;
    mode = (attributes & 0x01) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    return fchmod(target.Fd, mode) == 0 ? 0 : DosError(errno);
}

void ExtSay(const char* text, uint16_t length) {
    if (saidLength + length > sizeof said) WriteSaid();
    if (length > sizeof said) {
        WriteOut(text, length);
        return;
    }
    if (saidLength == 0) saidSince = NowNs();
    std::memcpy(said + saidLength, text, length);
    saidLength += length;
    WriteSaidIfHeld();
}

uint8_t ExtReadKey() {
    WriteSaid();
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
