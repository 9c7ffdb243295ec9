#include "platform/host/vpc/command_interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/host/common/words.h"
#include "platform/host/vpc/dos_int21.h"
#include "platform/host/vpc/machine.h"

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class Console {
  public:
    explicit Console(bool toNul) : toNul_(toNul) {}
    void Say(const std::string& line) const {
        if (toNul_) return;
        std::string text = line + "\r\n";
        WriteDosHandle(1, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

  private:
    bool toNul_;
};

const char* const Copied[] = {"        0 file(s) copied", "        1 file(s) copied"};

bool RegularFile(const std::string& hostPath, struct stat* st) {
    return stat(hostPath.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// A write refused for want of room; a file size limit (EFBIG) is one too,
// as DOS knows no other.
bool DiskFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// The bytes, the permissions (an archive copied stays runnable, and stays
// deletable) and the date of the file. The copy is made under a fresh name
// beside the destination and renamed over it once whole: a file already
// there is replaced, never written into, so a hard link someone planted in
// the target cannot carry the bytes to a file outside the drive, and a copy
// that fails (a full disk) leaves the old file as it was. Only a copy that
// replaces a file waits for its bytes to reach the disk: a crash before
// they do must not leave an empty file where a whole one was. A file new to
// its directory puts nothing at risk (the installer's copy of an archive is
// run and erased a moment later), and a write or close that fails still
// fails the copy.
bool CopyFile(const std::string& from, const struct stat& source, const std::string& to,
              bool replacing, bool* full) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    size_t slash = to.rfind('/');
    std::string fresh = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) +
                        ".kestral-copy-XXXXXX";
    int out = mkostemp(fresh.data(), O_CLOEXEC);
    if (out < 0) {
        *full = DiskFull(errno);
        close(in);
        return false;
    }
    bool ok = true;
    // The kernel copies without the bytes passing through here, as cp does;
    // where it cannot (another file system, an old kernel) the loop below
    // takes over from where it stopped.
    bool copied = false;
    for (;;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) copied = true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && DiskFull(errno)) {
            *full = true;
            ok = false;
        }
        break;
    }
    std::vector<char> buffer(copied || !ok ? 0 : 1 << 20);
    while (!copied && ok) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *full = DiskFull(errno);
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok) break;
    }
    fchmod(out, (source.st_mode & 0777) | S_IWUSR);
    timespec times[2] = {source.st_atim, source.st_mtim};
    futimens(out, times);
    if (ok && replacing && fsync(out) != 0) {
        *full = DiskFull(errno);
        ok = false;
    }
    if (close(out) != 0) ok = false;
    close(in);
    if (ok && rename(fresh.c_str(), to.c_str()) != 0) ok = false;
    if (!ok) unlink(fresh.c_str());
    return ok;
}

uint16_t Copy(Machine& m, const std::string& source, const std::string& destination,
              const Console& console) {
    DosDrives& drives = m.Drives();
    int drive = 0;
    std::vector<std::string> parts;
    std::string from;
    struct stat st;
    if (drives.Normalize(source, &drive, &parts) != DosOk || parts.empty() ||
        drives.Resolve(source, &from) != DosOk || !RegularFile(from, &st)) {
        console.Say("File not found - " + source);
        console.Say(Copied[0]);
        return 1;
    }
    // No destination: the current directory, under the name DOS keeps; a
    // destination names the file, in a directory that is there.
    std::string here = drives.CurrentDirText(drives.CurrentDrive());
    std::string name = parts.back();
    if (!destination.empty()) {
        std::vector<std::string> to;
        if (drives.Normalize(destination, &drive, &to) != DosOk || to.empty()) {
            console.Say("Invalid directory");
            console.Say(Copied[0]);
            return 1;
        }
        name = to.back();
        to.pop_back();
        here = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
        for (size_t i = 0; i < to.size(); ++i) here += (i ? "\\" : "") + to[i];
    }
    std::string hereHost;
    if (drives.Resolve(here, &hereHost) != DosOk) {
        console.Say("Invalid directory");
        console.Say(Copied[0]);
        return 1;
    }
    std::string target = here + (here.back() == '\\' ? "" : "\\") + name;
    std::string to;
    struct stat existing;
    bool replacing = false;
    if (drives.Resolve(target, &to) == DosOk) {
        if (stat(to.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
            existing.st_ino == st.st_ino) {
            console.Say("File cannot be copied onto itself");
            console.Say(Copied[0]);
            return 1;
        }
        if (!RegularFile(to, &existing) || !(existing.st_mode & S_IWUSR)) {
            console.Say("Access denied");
            console.Say(Copied[0]);
            return 1;
        }
        replacing = true;
    } else {
        to = hereHost + "/" + name;
        // Something DOS cannot see (a link above all) holds the name: it is
        // neither followed nor replaced.
        if (lstat(to.c_str(), &existing) == 0) {
            console.Say("Access denied");
            console.Say(Copied[0]);
            return 1;
        }
    }
    bool full = false;
    if (!CopyFile(from, st, to, replacing, &full)) {
        console.Say(full ? "Insufficient disk space" : "Access denied");
        console.Say(Copied[0]);
        return 1;
    }
    console.Say(Copied[1]);
    return 0;
}

uint16_t Delete(Machine& m, const std::string& name, const Console& console) {
    std::string host;
    struct stat st;
    if (m.Drives().Resolve(name, &host) != DosOk || stat(host.c_str(), &st) != 0) {
        console.Say("File not found");
        return 1;
    }
    // DOS keeps its hands off directories and read-only files here.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) || unlink(host.c_str()) != 0) {
        console.Say("Access denied");
        return 1;
    }
    return 0;
}

}  // namespace

bool IsCommandInterpreterName(const std::string& dosPath) {
    size_t cut = dosPath.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? dosPath : dosPath.substr(cut + 1);
    return Upper(name) == "COMMAND.COM";
}

uint16_t RunCommandInterpreter(Machine& machine, const std::string& commandLine) {
    std::string line = commandLine;
    bool toNul = false;
    size_t redirect = line.find('>');
    if (redirect != std::string::npos) {
        std::vector<std::string> target = SplitWords(line.substr(redirect + 1));
        std::string device = target.size() == 1 ? Upper(target[0]) : std::string();
        // Only the null device: messages have nowhere else to go here.
        if (device != "NUL" && device != "NUL:") {
            Console(false).Say("Bad command or file name");
            return 1;
        }
        toNul = true;
        line.erase(redirect);
    }
    Console console(toNul);
    std::vector<std::string> words = SplitWords(line);
    if (words.size() == 3 && Upper(words[0]) == "/C") {
        std::string command = Upper(words[1]);
        if (command == "COPY") return Copy(machine, words[2], "", console);
        if (command == "DEL" || command == "ERASE") return Delete(machine, words[2], console);
    }
    // A destination file, as the installer copies its own program; a
    // destination folder is not a form it gives.
    if (words.size() == 4 && Upper(words[0]) == "/C" && Upper(words[1]) == "COPY" &&
        words[3].back() != '\\' && words[3].back() != ':')
        return Copy(machine, words[2], words[3], console);
    console.Say("Bad command or file name");
    return 1;
}
