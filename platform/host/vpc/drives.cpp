#include "platform/host/vpc/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/common/dos_stamp.h"
#include "platform/host/vpc/dos_names.h"

namespace {

bool ValidDrive(int drive) {
    return drive >= 1 && drive <= 26;
}

// The drive number of a drive letter in either case; 0 for anything else.
int DriveOfLetter(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}

// DOS reads a slash as a backslash.
std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? "\\" : "") + parts[i];
    return text;
}

struct HostEntry {
    std::string HostName;
    std::string DosName;
    bool Directory;
    bool Writable;
    time_t Modified;
    off_t Size;
};

// The entry `name` of a host directory, read by DOS as `dosName`, when DOS
// can see it: a plain file or a directory. A symbolic link is never one, so
// nothing found here leads out of the directory.
bool StatEntry(const std::string& hostDir, const std::string& name, const std::string& dosName,
               HostEntry* entry) {
    struct stat st;
    if (lstat((hostDir + "/" + name).c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    bool directory = S_ISDIR(st.st_mode);
    *entry = {name, dosName, directory, (st.st_mode & S_IWUSR) != 0, st.st_mtime, st.st_size};
    return true;
}

// The entries of a host directory that DOS can see, in sorted order of
// their host names: only plain files and directories with a name DOS
// keeps. A symbolic link is never one of them, so nothing found here
// leads out of the directory.
std::vector<HostEntry> VisibleEntries(const std::string& hostDir) {
    std::vector<HostEntry> entries;
    DIR* dir = opendir(hostDir.c_str());
    if (!dir) return entries;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string dosName;
        HostEntry e;
        if (HostEntryDosName(name, &dosName) && StatEntry(hostDir, name, dosName, &e))
            entries.push_back(std::move(e));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.HostName < b.HostName; });
    return entries;
}

// The entry a DOS name means: the first in sorted order of those that read
// as that name, when names differ only in case. Only those are looked at:
// a folder of thousands of files is read, not each of them.
bool FindEntry(const std::string& hostDir, const std::string& dosName, HostEntry* found) {
    DIR* dir = opendir(hostDir.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string readAs;
        if (!HostEntryDosName(name, &readAs) || readAs != dosName) continue;
        if (any && name >= found->HostName) continue;
        if (StatEntry(hostDir, name, readAs, found)) any = true;
    }
    closedir(dir);
    return any;
}

// Walks down the first count parts from the medium's root; each must be a
// directory. The host directory reached, or a DOS result code.
uint8_t WalkDirs(const std::string& root, const std::vector<std::string>& parts, size_t count,
                 std::string* hostDir) {
    std::string host = root;
    for (size_t i = 0; i < count; ++i) {
        HostEntry e;
        if (!FindEntry(host, parts[i], &e) || !e.Directory) return DosPathNotFound;
        host += "/" + e.HostName;
    }
    *hostDir = host;
    return DosOk;
}

// The file services on a drive that is not there report the path as not
// found; only the drive selection says "invalid drive".
uint8_t AsFileResult(uint8_t rc) {
    return rc == DosInvalidDrive ? static_cast<uint8_t>(DosPathNotFound) : rc;
}

}  // namespace

void DosDrives::MapFixed(int drive, const std::string& hostDir) {
    DosDrive& d = drives_[drive - 1];
    d = DosDrive{};
    d.Mapped = true;
    d.Media = {hostDir};
}

void DosDrives::MapDiskettes(int drive, const std::vector<std::string>& diskettes,
                             const std::vector<std::string>& shown) {
    DosDrive& d = drives_[drive - 1];
    d = DosDrive{};
    d.Mapped = true;
    d.Diskette = true;
    d.Media = diskettes;
    d.Shown = shown;
    d.Inserted = diskettes.empty() ? -1 : 0;
}

bool DosDrives::Mapped(int drive) const {
    return ValidDrive(drive) && drives_[drive - 1].Mapped;
}

bool DosDrives::InsertDiskette(int drive, int n) {
    if (!Mapped(drive) || !drives_[drive - 1].Diskette) return false;
    DosDrive& d = drives_[drive - 1];
    if (n < 0 || n > static_cast<int>(d.Media.size())) return false;
    d.Inserted = n - 1;
    // A new diskette is read from its root.
    d.CurrentDir.clear();
    return true;
}

int DosDrives::DriveOf(const std::string& dosPath) const {
    return dosPath.size() >= 2 && dosPath[1] == ':' ? DriveOfLetter(dosPath[0]) : current_;
}

uint8_t DosDrives::MediumRoot(int drive, std::string* hostDir) const {
    if (!Mapped(drive)) return DosInvalidDrive;
    const DosDrive& d = drives_[drive - 1];
    if (d.Inserted < 0 || d.Inserted >= static_cast<int>(d.Media.size()) ||
        d.Media[d.Inserted].empty())
        return DosDriveNotReady;
    *hostDir = d.Media[d.Inserted];
    return DosOk;
}

std::string DosDrives::CurrentDirText(int drive) const {
    std::string text(1, static_cast<char>('A' + drive - 1));
    text += ":\\";
    if (Mapped(drive)) text += drives_[drive - 1].CurrentDir;
    return text;
}

uint8_t DosDrives::Normalize(const std::string& dosPath, int* drive,
                             std::vector<std::string>* parts) const {
    std::string path = Backslashed(dosPath);
    int d = current_;
    if (path.size() >= 2 && path[1] == ':') {
        d = DriveOfLetter(path[0]);
        path = path.substr(2);
    }
    if (!Mapped(d)) return DosInvalidDrive;
    // An empty diskette drive fails at once, whatever the path says.
    std::string root;
    if (uint8_t rc = MediumRoot(d, &root)) return rc;
    std::vector<std::string> result;
    if (path.empty() || path[0] != '\\') {
        const std::string& cur = drives_[d - 1].CurrentDir;
        size_t start = 0;
        while (start < cur.size()) {
            size_t end = std::min(cur.find('\\', start), cur.size());
            if (end > start) result.push_back(cur.substr(start, end - start));
            start = end + 1;
        }
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = std::min(path.find('\\', start), path.size());
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Above the root there is nothing: DOS refuses the path.
            if (result.empty()) return DosPathNotFound;
            result.pop_back();
            continue;
        }
        std::string name;
        if (!MakeDosName(part, false, &name)) return DosPathNotFound;
        result.push_back(name);
    }
    *drive = d;
    *parts = std::move(result);
    return DosOk;
}

uint8_t DosDrives::Resolve(const std::string& dosPath, std::string* hostPath) const {
    int drive = 0;
    std::vector<std::string> parts;
    if (uint8_t rc = Normalize(dosPath, &drive, &parts)) return AsFileResult(rc);
    std::string host;
    MediumRoot(drive, &host);
    if (parts.empty()) {
        *hostPath = host;
        return DosOk;
    }
    if (uint8_t rc = WalkDirs(host, parts, parts.size() - 1, &host)) return rc;
    HostEntry e;
    if (!FindEntry(host, parts.back(), &e)) return DosFileNotFound;
    *hostPath = host + "/" + e.HostName;
    return DosOk;
}

uint8_t DosDrives::LocateName(const std::string& dosPath, std::string* hostDir,
                              std::string* name) const {
    std::string path = Backslashed(dosPath);
    int drive = 0;
    std::vector<std::string> parts;
    if (uint8_t rc = Normalize(path, &drive, &parts)) return AsFileResult(rc);
    // A name ends in its last character; the root has no entry to report.
    if (path.empty() || path.back() == '\\' || parts.empty()) return DosPathNotFound;
    MediumRoot(drive, hostDir);
    if (uint8_t rc = WalkDirs(*hostDir, parts, parts.size() - 1, hostDir)) return rc;
    *name = parts.back();
    return DosOk;
}

uint8_t DosDrives::ResolveForWrite(const std::string& dosPath, std::string* hostPath) const {
    std::string host;
    std::string name;
    if (uint8_t rc = LocateName(dosPath, &host, &name)) return rc;
    HostEntry e;
    if (FindEntry(host, name, &e)) {
        *hostPath = host + "/" + e.HostName;
        return DosOk;
    }
    // A host entry DOS cannot see (a link above all) is never handed out
    // to be written through.
    std::string fresh = host + "/" + name;
    struct stat st;
    if (lstat(fresh.c_str(), &st) == 0) return DosAccessDenied;
    *hostPath = fresh;
    return DosOk;
}

uint8_t DosDrives::ChangeDir(const std::string& dosPath) {
    std::string path = Backslashed(dosPath);
    if (path.size() >= 2 && path[1] == ':') {
        // DOS selects the drive first; it stays selected when the
        // directory that follows is refused.
        int drive = DriveOfLetter(path[0]);
        if (!Mapped(drive)) return DosInvalidDrive;
        current_ = drive;
        path = path.substr(2);
        if (path.empty()) return DosOk;
    }
    // The root is "\", but no other directory ends in a backslash.
    if (path.empty() || (path.size() > 1 && path.back() == '\\')) return DosPathNotFound;
    int drive = 0;
    std::vector<std::string> parts;
    if (uint8_t rc = Normalize(path, &drive, &parts)) return rc;
    std::string current = Joined(parts);
    if (current.size() > DosDirPathMax) return DosPathNotFound;
    std::string root;
    MediumRoot(drive, &root);
    if (uint8_t rc = WalkDirs(root, parts, parts.size(), &root)) return rc;
    drives_[drive - 1].CurrentDir = current;
    return DosOk;
}

uint8_t DosDrives::SearchPlace(const std::string& pattern, std::string* host, std::string* want,
                               bool* belowRoot) const {
    // The directory is everything up to the last backslash (or the drive
    // part), the pattern what follows it.
    std::string path = Backslashed(pattern);
    size_t split = path.rfind('\\');
    if (split != std::string::npos)
        ++split;
    else
        split = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    int drive = 0;
    std::vector<std::string> parts;
    if (uint8_t rc = Normalize(path.substr(0, split), &drive, &parts)) return AsFileResult(rc);
    MediumRoot(drive, host);
    if (uint8_t rc = WalkDirs(*host, parts, parts.size(), host)) return rc;
    std::string name = path.substr(split);
    // Nothing has an empty name, so an empty pattern finds nothing.
    if (name.empty()) return DosNoMoreFiles;
    if (!MakeDosName(name, true, want)) return DosPathNotFound;
    *belowRoot = !parts.empty();
    return DosOk;
}

uint8_t DosDrives::FindFirst(const std::string& pattern, uint8_t attributes) const {
    std::string host, want;
    bool belowRoot = false;
    if (uint8_t rc = SearchPlace(pattern, &host, &want, &belowRoot)) return rc;
    bool directories = (attributes & DosAttrDirectory) != 0;
    // Every directory but the root holds "." and "..".
    if (directories && belowRoot && (MatchesDosPattern(want, ".") || MatchesDosPattern(want, "..")))
        return DosOk;
    for (const HostEntry& e : VisibleEntries(host)) {
        if (e.Directory && !directories) continue;
        if (MatchesDosPattern(want, e.DosName)) return DosOk;
    }
    return DosNoMoreFiles;
}

uint8_t DosDrives::FindAll(const std::string& pattern, uint8_t attributes,
                           std::vector<Entry>* found) const {
    found->clear();
    std::string host, want;
    bool belowRoot = false;
    if (uint8_t rc = SearchPlace(pattern, &host, &want, &belowRoot)) return rc;
    bool directories = (attributes & DosAttrDirectory) != 0;
    struct stat st;
    if (directories && belowRoot && lstat(host.c_str(), &st) == 0) {
        uint16_t date = 0, time = 0;
        LocalDosStamp(st.st_mtime, &date, &time);
        for (const char* dot : {".", ".."})
            if (MatchesDosPattern(want, dot))
                found->push_back({dot, DosAttrDirectory, date, time, 0});
    }
    std::vector<std::string> seen;
    for (const HostEntry& e : VisibleEntries(host)) {
        if (e.Directory && !directories) continue;
        if (!MatchesDosPattern(want, e.DosName)) continue;
        if (std::find(seen.begin(), seen.end(), e.DosName) != seen.end()) continue;
        seen.push_back(e.DosName);
        Entry entry{e.DosName, 0, 0, 0, 0};
        LocalDosStamp(e.Modified, &entry.Date, &entry.Time);
        if (e.Directory) {
            entry.Attributes = DosAttrDirectory;
        } else {
            entry.Attributes = e.Writable ? DosAttrArchive : DosAttrArchive | DosAttrReadOnly;
            entry.Size = e.Size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(e.Size);
        }
        found->push_back(entry);
    }
    return found->empty() ? DosNoMoreFiles : DosOk;
}

uint8_t DosDrives::GetFileAttr(const std::string& dosName, uint8_t* attributes) const {
    std::string host;
    std::string name;
    if (uint8_t rc = LocateName(dosName, &host, &name)) return rc;
    HostEntry e;
    if (!FindEntry(host, name, &e)) return DosFileNotFound;
    if (e.Directory)
        *attributes = DosAttrDirectory;
    else
        *attributes = e.Writable ? DosAttrArchive : DosAttrArchive | DosAttrReadOnly;
    return DosOk;
}

uint8_t DosDrives::MakeDir(const std::string& dosPath) {
    std::string path = Backslashed(dosPath);
    int drive = 0;
    std::vector<std::string> parts;
    if (uint8_t rc = Normalize(path, &drive, &parts)) return AsFileResult(rc);
    if (path.empty() || path.back() == '\\') return DosPathNotFound;
    // "C:" names the drive's current directory, which is there.
    if (parts.empty()) return DosAccessDenied;
    if (Joined(parts).size() > DosDirPathMax) return DosPathNotFound;
    std::string host;
    MediumRoot(drive, &host);
    if (uint8_t rc = WalkDirs(host, parts, parts.size() - 1, &host)) return rc;
    HostEntry e;
    if (FindEntry(host, parts.back(), &e)) return DosAccessDenied;
    if (mkdir((host + "/" + parts.back()).c_str(), 0777) == 0) return DosOk;
    // The host has its own reasons. A read-only medium is DOS's write
    // protection, the critical error that fails at once; the rest (an
    // entry DOS cannot see, a full disk) DOS words as access denied.
    if (errno == ENOENT || errno == ENOTDIR) return DosPathNotFound;
    if (errno == EROFS || errno == EACCES || errno == EPERM) return DosWriteProtected;
    return DosAccessDenied;
}

int32_t DosDrives::FreeBytes(int drive) const {
    std::string host;
    if (MediumRoot(drive, &host) != DosOk) return -1;
    struct statvfs vfs;
    if (statvfs(host.c_str(), &vfs) != 0) return -1;
    // DOS reports at most 2 GB less one byte.
    unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return bytes > 2147483647ULL ? 2147483647 : static_cast<int32_t>(bytes);
}
