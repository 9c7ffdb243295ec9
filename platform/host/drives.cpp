/*
 * Turns DOS paths into host paths over a table of 26 drive slots. A path goes through Normalize,
 * which works on text alone and yields a drive and upper-case parts, then through MediumRoot for
 * the host directory to start in, then part by part through FindEntry, which reads the real
 * directories. ChangeDir runs the same chain and stores the result as the drive's CurrentDir,
 * where later relative paths begin.
 */
#include "platform/host/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool ValidDrive(int drive) {
    return drive >= 1 && drive <= 26;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// DOS keeps eight characters of a name and three of its extension.
std::string CutToEightThree(const std::string& part) {
    // Split at the first dot, either of these would come out as an empty name.
    if (part == "." || part == "..") return part;
    auto dot = part.find('.');
    std::string name = part.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    // Text from a second dot on is dropped: LONGFILENAME.TEXT becomes LONGFILE.TEX, and
    // READ.ME.TXT becomes READ.ME.
    if (auto more = ext.find('.'); more != std::string::npos) ext = ext.substr(0, more);
    if (name.size() > 8) name.resize(8);
    if (ext.size() > 3) ext.resize(3);
    return ext.empty() ? name : name + "." + ext;
}

// The entry of a host directory that a DOS name part means: equal without
// regard to case, the first in sorted order when several are, never a
// symbolic link.
bool FindEntry(const std::string& hostDir, const std::string& part, std::string* found) {
    DIR* dir = opendir(hostDir.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Only the host name is folded, so `part` must arrive in upper case. A host name longer
        // than eight and three never matches a part that Normalize has cut.
        if (Upper(name) != part) continue;
        std::string host = hostDir + "/" + name;
        struct stat st;
        if (lstat(host.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        // readdir promises no order, so the smallest name in byte order is kept: README wins over
        // readme.
        if (!any || name < *found) *found = name;
        any = true;
    }
    closedir(dir);
    return any;
}

}  // namespace

void DosDrives::MapFixed(int drive, const std::string& hostDir) {
    DosDrive& d = drives_[drive - 1];
    // Starting from a fresh slot forgets the old media and current directory, and leaves Inserted
    // at 0, the index of the single entry set below. The drive number must be 1 to 26; it is not
    // checked here.
    d = DosDrive{};
    d.Mapped = true;
    d.Media = {hostDir};
}

void DosDrives::MapDiskettes(int drive, const std::vector<std::string>& diskettes) {
    DosDrive& d = drives_[drive - 1];
    d = DosDrive{};
    d.Mapped = true;
    d.Diskette = true;
    d.Media = diskettes;
    d.Inserted = diskettes.empty() ? -1 : 0;
}

bool DosDrives::Mapped(int drive) const {
    return ValidDrive(drive) && drives_[drive - 1].Mapped;
}

bool DosDrives::InsertDiskette(int drive, int n) {
    if (!Mapped(drive) || !drives_[drive - 1].Diskette) return false;
    DosDrive& d = drives_[drive - 1];
    if (n < 0 || n > static_cast<int>(d.Media.size())) return false;
    // Diskette 1 is index 0; n = 0 gives -1, which MediumRoot reports as not ready.
    d.Inserted = n - 1;
    // A new diskette is read from its root.
    d.CurrentDir.clear();
    return true;
}

uint8_t DosDrives::MediumRoot(int drive, std::string* hostDir) const {
    if (!Mapped(drive)) return DosInvalidDrive;
    const DosDrive& d = drives_[drive - 1];
    // An empty drive, an index past the list and an empty entry all count as a drive without a
    // medium.
    if (d.Inserted < 0 || d.Inserted >= static_cast<int>(d.Media.size()) ||
        d.Media[d.Inserted].empty())
        return DosDriveNotReady;
    *hostDir = d.Media[d.Inserted];
    return DosOk;
}

std::string DosDrives::CurrentDirText(int drive) const {
    // Drive 3 gives 'C'. A drive that is not mapped reads as its bare root.
    std::string text(1, static_cast<char>('A' + drive - 1));
    text += ":\\";
    if (Mapped(drive)) text += drives_[drive - 1].CurrentDir;
    return text;
}

// The outputs are written only on success. Whether the parts exist, or a medium is inserted, is
// left to Resolve.
uint8_t DosDrives::Normalize(const std::string& dosPath, int* drive,
                             std::vector<std::string>* parts) const {
    std::string path = Upper(dosPath);
    std::replace(path.begin(), path.end(), '/', '\\');
    int d = current_;
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] < 'A' || path[0] > 'Z') return DosInvalidDrive;
        d = path[0] - 'A' + 1;
        path = path.substr(2);
    }
    if (!Mapped(d)) return DosInvalidDrive;
    std::vector<std::string> result;
    // A relative path starts from the current directory of the drive it names, even when that is
    // not the current drive: with GAMES\OLD current on D, D:..\NEW gives GAMES and NEW.
    if (path.empty() || path[0] != '\\') {
        const std::string& cur = drives_[d - 1].CurrentDir;
        size_t start = 0;
        while (start < cur.size()) {
            size_t end = cur.find('\\', start);
            if (end == std::string::npos) end = cur.size();
            if (end > start) result.push_back(cur.substr(start, end - start));
            start = end + 1;
        }
    }
    size_t start = 0;
    // The last part ends at the path's size, which puts start one past it and ends the loop.
    // Doubled or trailing backslashes give empty parts, which are skipped.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Above the root there is nothing: DOS refuses the path.
            if (result.empty()) return DosPathNotFound;
            result.pop_back();
            continue;
        }
        result.push_back(CutToEightThree(part));
    }
    *drive = d;
    *parts = std::move(result);
    return DosOk;
}

uint8_t DosDrives::Resolve(const std::string& dosPath, std::string* hostPath) const {
    int drive = 0;
    std::vector<std::string> parts;
    // Any code but DosOk is non-zero, so it is passed straight to the caller.
    if (uint8_t rc = Normalize(dosPath, &drive, &parts)) return rc;
    std::string host;
    if (uint8_t rc = MediumRoot(drive, &host)) return rc;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name;
        // Only a missing last part is a missing file; a gap earlier is a missing path. With no
        // parts at all the loop is skipped and the medium's own directory is the result.
        if (!FindEntry(host, parts[i], &name))
            return i + 1 == parts.size() ? DosFileNotFound : DosPathNotFound;
        host += "/" + name;
        if (i + 1 < parts.size()) {
            struct stat st;
            if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosPathNotFound;
        }
    }
    *hostPath = host;
    return DosOk;
}

uint8_t DosDrives::ChangeDir(const std::string& dosPath) {
    std::string path = dosPath;
    int drive = current_;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        drive = letter - 'A' + 1;
        if (!Mapped(drive)) return DosInvalidDrive;
        // The drive changes before the rest of the path is read, since Normalize takes a path
        // without a letter to be on the current drive. A bare "D:" stops after this and keeps D's
        // directory.
        current_ = drive;
        path = path.substr(2);
        if (path.empty()) return DosOk;
    }
    std::vector<std::string> parts;
    int d = 0;
    if (uint8_t rc = Normalize(path, &d, &parts)) return rc;
    std::string host;
    std::string rebuilt;
    for (const std::string& part : parts) rebuilt += "\\" + part;
    // The parts are joined into an absolute path, so CurrentDir is not applied a second time; no
    // parts means the root. A missing last part becomes "path not found", because a directory was
    // asked for.
    if (uint8_t rc = Resolve(std::string(1, static_cast<char>('A' + drive - 1)) + ":" +
                                 (rebuilt.empty() ? "\\" : rebuilt),
                             &host))
        return rc == DosFileNotFound ? static_cast<uint8_t>(DosPathNotFound) : rc;
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosPathNotFound;
    std::string current;
    // Stored without a leading backslash, GAMES\OLD for example, as CurrentDirText and Normalize
    // expect it.
    for (size_t i = 0; i < parts.size(); ++i) current += (i ? "\\" : "") + parts[i];
    drives_[drive - 1].CurrentDir = current;
    return DosOk;
}

int32_t DosDrives::FreeBytes(int drive) const {
    std::string host;
    // -1 stands for a drive that is not mapped or has no medium, and for a failed query.
    if (MediumRoot(drive, &host) != DosOk) return -1;
    struct statvfs vfs;
    if (statvfs(host.c_str(), &vfs) != 0) return -1;
    // DOS reports at most 2 GB less one byte.
    unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return bytes > 2147483647ULL ? 2147483647 : static_cast<int32_t>(bytes);
}
