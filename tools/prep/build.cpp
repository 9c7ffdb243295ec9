#include "tools/prep/build.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include <toml++/toml.h>

#include "platform/host/common/fat_volume.h"
#include "tools/prep/archive_layout.h"
#include "tools/prep/block.h"
#include "tools/prep/compose.h"
#include "tools/prep/disk_extras.h"
#include "tools/prep/diskette_plan.h"
#include "tools/prep/dos_names.h"
#include "tools/prep/executable.h"
#include "tools/prep/failure.h"
#include "tools/prep/fat12_image.h"
#include "tools/prep/layout.h"
#include "tools/prep/name_rules.h"
#include "tools/prep/pack.h"
#include "tools/prep/pending_removal.h"
#include "tools/prep/problems.h"
#include "tools/prep/scratch_file.h"
#include "tools/prep/tool_files.h"

namespace kestral::prep {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t MostSpaceNeeded = 99'999'999;  // the field's 8 places

struct Settings {
    DisketteFormat Format;
    fs::path Installer, Stub;  // empty: the ones beside kestral-prep
    uint32_t Cluster = DefaultClusterSize;
    std::vector<std::string> Exclude = DefaultExclude;
    DisketteExtras Extras;
};

struct Archive {
    std::string File, SubDir;  // as the block holds them, blanks removed
    fs::path Source;
    bool Asked = false;  // a question comes first, which may be declined
    AttributeRules Attributes;
    PackedFolder Packed;
    uint64_t Size = 0;  // the least it can take until it is packed
    std::unique_ptr<ScratchFile> Scratch;
};

// Reports a fault at the line and column where the node stands in the description.
void Fault(Problems& p, const toml::node& n, const std::string& field, const std::string& why) {
    p.Add(n.source().begin.line, n.source().begin.column, field, why);
}

std::optional<Settings> ReadSettings(const toml::table& d, const fs::path& base, Problems& p) {
    Settings s;
    std::string why;
    auto format = FindFormat(DefaultDiskette, &why);
    s.Format = *format;
    const toml::node* node = d.get("build");
    if (!node) return s;
    const toml::table* build = node->as_table();
    if (!build) {
        Fault(p, *node, "build", "expected a table");
        return std::nullopt;
    }
    bool ok = true;
    for (auto&& [key, entry] : *build) {
        // Clang 14 lets no lambda capture a structured binding.
        const toml::node& value = entry;
        std::string field = "build." + std::string(key.str());
        auto bad = [&](const std::string& message) {
            Fault(p, value, field, message);
            ok = false;
        };
        if (key == "diskette") {
            std::optional<DisketteFormat> f;
            if (auto text = value.as_string())
                f = FindFormat(text->get(), &why);
            else if (auto count = value.as_integer())
                f = FormatOfBytes(count->get(), &why);
            else
                why = "expected a capacity such as \"360K\" or a byte count";
            if (f)
                s.Format = *f;
            else
                bad(why);
        } else if (key == "installer" || key == "extractor") {
            auto text = value.as_string();
            if (!text || text->get().empty()) {
                bad("expected the path of a file, relative to the description's folder");
                continue;
            }
            (key == "installer" ? s.Installer : s.Stub) = base / text->get();
        } else if (key == "cluster_size") {
            auto n = value.as_integer();
            std::string fault = ClusterSizeFault(n ? n->get() : 0);
            if (!fault.empty())
                bad(fault);
            else
                s.Cluster = static_cast<uint32_t>(n->get());
        } else if (key == "exclude") {
            const toml::array* list = value.as_array();
            bool strings = list && std::all_of(list->begin(), list->end(), [](const auto& e) {
                               return e.as_string() && !e.as_string()->get().empty();
                           });
            if (!strings) {
                bad("expected a list of name patterns, such as [\"*~\", \".*\"]");
                continue;
            }
            s.Exclude.clear();
            for (const auto& e : *list) s.Exclude.push_back(e.as_string()->get());
        } else if (IsDisketteKey(key.str())) {
            // The composer reports these faults, as check does.
            Problems told;
            if (!ReadDisketteKey(key.str(), value, base, s.Extras, told)) ok = false;
        } else {
            p.Add(key.source().begin.line, key.source().begin.column, field,
                  "no such key in [build]; its keys are diskette, installer, cluster_size, "
                  "extractor, exclude, label, labels and files");
            ok = false;
        }
    }
    if (!ok) return std::nullopt;
    return s;
}

// Reads a counted string, a length byte and then the text, and drops each blank, inner ones
// included. It serves file names, directories and the test for a question; "A B " comes out as
// "AB".
std::string TextAt(const Block& block, size_t at) {
    std::string text;
    for (uint8_t i = 1; i <= block[at]; ++i)
        if (block[at + i] != ' ') text += static_cast<char>(block[at + i]);
    return text;
}

// Reads the same kind of counted string but cuts blanks at the ends only, so that a product name
// keeps those between its words.
std::string TrimmedTextAt(const Block& block, size_t at) {
    std::string text(block.begin() + static_cast<long>(at) + 1,
                     block.begin() + static_cast<long>(at) + 1 + block[at]);
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The product's name as a volume label can hold it, with the diskette's
// number behind it: "KESTRAL D 1".
std::string Label(const std::string& product, size_t disk) {
    std::string number = std::to_string(disk);
    std::string base;
    for (char c : product) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_')
            base += c;
    }
    // A volume label has 11 characters, of which the number and the blank before it are set aside
    // first. "Kestral Demo" is cut to 9 for diskette 1, giving "KESTRAL D 1", and to 8 for
    // diskette 10, where the blank left at the end is trimmed and "KESTRAL 10" results. A name
    // with no usable character gives "DISK1".
    base = base.substr(0, 11 - number.size() - 1);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!base.empty() && base.front() == ' ') base.erase(0, 1);
    return base.empty() ? "DISK" + number : base + " " + number;
}

// Every file unpacked, in whole clusters, every directory made with its
// entries, and the largest archive beside them: the installer copies each
// archive into its target directory and unpacks it there before it erases
// the copy.
uint64_t SpaceNeeded(const std::string& target, const std::vector<Archive>& archives,
                     uint64_t cluster) {
    std::map<std::string, uint64_t> entries;  // directory -> entries besides . and ..
    auto chain = [&](const std::string& dir) {
        // Each level below the root, its next level counted as an entry.
        for (size_t at = dir.find('\\', 3); at != std::string::npos; at = dir.find('\\', at + 1))
            entries[dir.substr(0, at)] += 1;
        if (dir.size() > 3) entries[dir];
    };
    uint64_t bytes = 0, largest = 0;
    for (const Archive& a : archives) {
        std::string base = target;
        if (!a.SubDir.empty()) base += (base.back() == '\\' ? "" : "\\") + a.SubDir;
        chain(base);
        for (auto& [rel, count] : a.Packed.Directories) {
            std::string dir = rel.empty() ? base : base + (base.back() == '\\' ? "" : "\\") + rel;
            for (char& c : dir)
                if (c == '/') c = '\\';
            if (dir.size() > 3) entries[dir] += count;
        }
        for (uint64_t size : a.Packed.FileSizes) bytes += RoundUp(size, cluster);
        largest = std::max(largest, RoundUp(a.Size, cluster));
    }
    for (auto& [dir, count] : entries) bytes += RoundUp((count + 2) * 32, cluster);
    return bytes + largest;
}

// Unpacks the bit fields of a DOS date and time. DOS counts years from 1980 and tm from 1900,
// hence the 80; tm's months start at 0; and DOS keeps seconds halved. Date 0x5821 is year 44,
// month 1, day 1, so 1 January 2024. timegm takes the fields as UTC, which keeps the host's time
// zone out of the result.
int64_t UnixTime(DosStamp s) {
    std::tm tm{};
    tm.tm_year = (s.Date >> 9) + 80;
    tm.tm_mon = ((s.Date >> 5) & 0x0F) - 1;
    tm.tm_mday = s.Date & 0x1F;
    tm.tm_hour = s.Time >> 11;
    tm.tm_min = (s.Time >> 5) & 0x3F;
    tm.tm_sec = (s.Time & 0x1F) * 2;
    return timegm(&tm);
}

// Writes a file that must not exist yet; O_EXCL makes an existing one a failure. A negative mtime
// leaves the time of writing on the file. The mode is narrowed by the process's umask, as with any
// open.
void WriteNew(const fs::path& path, const std::vector<uint8_t>& bytes, int64_t mtime,
              mode_t mode = 0644) {
    auto fail = [&] {
        throw Failure(path.string() + ": cannot be written: " + std::strerror(errno));
    };
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail();
    size_t done = 0;
    // write may take fewer bytes than it is given, so the loop goes on from where it stopped, and
    // a call interrupted by a signal is simply repeated.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, and fail builds its message from it, so the cause of the
            // failed write is kept across the call.
            int e = errno;
            close(fd);
            errno = e;
            fail();
        }
        done += static_cast<size_t>(n);
    }
    // Some write errors show up only when the data is flushed or the file closed, so both results
    // count.
    if (fsync(fd) != 0 || close(fd) != 0) fail();
    if (mtime >= 0) {
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

// Accepts "DISK1", "DISK12" and "DISK12.IMG", but not "DISK", "DISK.IMG" or "DISK1.img": at least
// one digit, then nothing or the exact suffix. CheckReplaceable relies on this to decide what may
// be replaced, so it has to agree with the names Builder::Write makes.
bool IsDiskName(const std::string& name) {
    if (name.size() < 5 || name.compare(0, 4, "DISK") != 0) return false;
    size_t digits = 4;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == 4) return false;
    return digits == name.size() || name.substr(digits) == ".IMG";
}

// The output folder as `build` leaves it: gone, or holding only the
// diskettes and images an earlier build wrote. Anything else there is the
// user's, and is never replaced: a folder DISKn/ holds only the files its
// image DISKn.IMG lists, since build writes each diskette twice, and
// without the image its files cannot be told from the user's.
void CheckReplaceable(const fs::path& output) {
    std::error_code ec;
    auto status = fs::symlink_status(output, ec);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status)) throw Failure(output.string() + ": exists and is not a folder");
    std::vector<std::string> foreign;
    std::vector<std::string> disks;
    for (const auto& entry : fs::directory_iterator(output, ec)) {
        std::string name = entry.path().filename().string();
        auto kind = fs::symlink_status(entry.path(), ec);
        bool image = name.ends_with(".IMG");
        if (IsDiskName(name) && (image ? fs::is_regular_file(kind) : fs::is_directory(kind))) {
            if (!image) disks.push_back(name);
        } else {
            foreign.push_back(name + (fs::is_directory(kind) ? "/" : ""));
        }
    }
    if (ec) throw Failure(output.string() + ": cannot be read: " + ec.message());
    std::sort(foreign.begin(), foreign.end());
    auto refuse = [&](const std::vector<std::string>& names, const std::string& why) {
        std::string list;
        for (size_t i = 0; i < names.size(); ++i)
            list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        throw Failure(output.string() + ": holds " + list + why);
    };
    if (!foreign.empty())
        refuse(foreign,
               ", which build did not write; build replaces only a folder of DISKn/ and "
               "DISKn.IMG, so move them out first");
    std::sort(disks.begin(), disks.end());
    for (const std::string& disk : disks) {
        FatVolume volume;
        std::string why;
        std::set<std::string> written;
        bool known = ReadFatImage((output / (disk + ".IMG")).string(), 0, &volume, &why);
        for (const FatEntry& e : volume.Root)
            if (known && !e.Directory) written.insert(e.Name);
        for (const auto& entry : fs::directory_iterator(output / disk, ec)) {
            std::string name = entry.path().filename().string();
            if (!fs::is_regular_file(fs::symlink_status(entry.path(), ec)) || !written.count(name))
                foreign.push_back(
                    disk + "/" + name +
                    (fs::is_directory(fs::symlink_status(entry.path(), ec)) ? "/" : ""));
        }
        if (ec) throw Failure((output / disk).string() + ": cannot be read: " + ec.message());
        if (foreign.empty()) continue;
        std::sort(foreign.begin(), foreign.end());
        refuse(foreign, known ? ", which build did not write (" + disk +
                                    ".IMG lists what it wrote there); move them out first"
                              : ", which build cannot tell from yours without " + disk +
                                    ".IMG, the list of what it wrote there; move them out "
                                    "first, or remove the folder");
    }
}

// The name of a staging folder beside `output` ("." + its name + "." and six
// characters from mkdtemp), and of an old output moved aside (".old" more).
bool IsStagingName(const std::string& name, const std::string& output) {
    std::string lead = "." + output + ".";
    if (!name.starts_with(lead)) return false;
    std::string rest = name.substr(lead.size());
    if (rest.ends_with(".old")) rest.resize(rest.size() - 4);
    return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// A staging folder left by a build that was killed outright (SIGKILL, a
// power cut), where no handler ran: each is locked while its build runs,
// so one that can be locked has no build behind it any more.
void RemoveAbandonedStaging(const fs::path& parent, const std::string& output) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        std::string name = entry.path().filename().string();
        if (!IsStagingName(name, output) || !fs::is_directory(fs::symlink_status(entry.path(), ec)))
            continue;
        int fd = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(entry.path(), ec);
        close(fd);
    }
}

// A new folder beside the output, removed unless it has been renamed into
// place: by this object, or by the signal handler when an ending signal
// comes first.
class Staging {
  public:
    explicit Staging(const fs::path& output) {
        fs::path parent = output.parent_path().empty() ? fs::path(".") : output.parent_path();
        std::error_code ec;
        fs::create_directories(parent, ec);
        RemoveAbandonedStaging(parent, output.filename().string());
        std::string name = (parent / ("." + output.filename().string() + ".XXXXXX")).string();
        SignalsHeld held;
        if (!mkdtemp(name.data()))
            throw Failure(output.string() +
                          ": cannot make a folder beside it: " + std::strerror(errno));
        path_ = name;
        if (!SetPending(path_, true)) {
            rmdir(name.c_str());
            path_.clear();
            throw Failure(output.string() +
                          ": cannot make a folder beside it: " + std::strerror(ENAMETOOLONG));
        }
        // Held as long as this build runs, so that another build does not
        // take the folder for an abandoned one.
        lock_ = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock_ >= 0) flock(lock_, LOCK_EX);
        // mkdtemp's 0700 would otherwise stand on the folder put in place.
        mode_t mask = umask(0);
        umask(mask);
        chmod(name.c_str(), 0777 & ~mask);
    }
    ~Staging() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
        SignalsHeld held;
        ClearPending();
        if (lock_ >= 0) close(lock_);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& Path() const { return path_; }

    void MoveInto(const fs::path& output) {
        std::error_code ec;
        SignalsHeld held;
        if (!fs::exists(fs::symlink_status(output, ec))) {
            if (rename(path_.c_str(), output.c_str()) != 0) Fail(output);
            path_.clear();
            ClearPending();
            return;
        }
        // One step swaps the new folder in and the old one out, which then
        // goes with this object, or with the handler: the pending name now
        // holds the old output.
        if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output.c_str(), RENAME_EXCHANGE) == 0)
            return;
        fs::path old = path_.string() + ".old";
        if (rename(output.c_str(), old.c_str()) != 0) Fail(output);
        if (rename(path_.c_str(), output.c_str()) != 0) {
            int e = errno;
            rename(old.c_str(), output.c_str());
            errno = e;
            Fail(output);
        }
        path_ = old;
        SetPending(path_, true);
    }

  private:
    [[noreturn]] static void Fail(const fs::path& output) {
        throw Failure(output.string() + ": cannot be put in place: " + std::strerror(errno));
    }
    fs::path path_;
    int lock_ = -1;
};

// A record kept beside the product: the uninstaller, a copy of the
// installer's program; the record, a line of at most about 100 bytes for
// each file and folder unpacked, and room for the start-up files' changes;
// and a cluster for the two entries they add to the target directory.
uint64_t RecordSpace(const std::vector<Archive>& archives, uint64_t program, uint64_t cluster) {
    uint64_t entries = 0;
    for (const Archive& a : archives) entries += a.Packed.Files + a.Packed.Directories.size();
    return RoundUp(program, cluster) + RoundUp(4096 + 100 * entries, cluster) + cluster;
}

// A comma goes before each digit that has a multiple of three digits left, itself included, the
// first digit excepted: 1234567 becomes "1,234,567".
std::string Thousands(uint64_t n) {
    std::string digits = std::to_string(n), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

class Builder {
  public:
    Builder(const fs::path& description, const fs::path& output, const BuildOverrides& overrides,
            std::ostream& out, std::ostream& err)
        : description_(description), output_(output), overrides_(overrides), out_(out), err_(err) {}

    int Run() {
        // Before any packing, which takes a while on a large product; and
        // again when the diskettes are written.
        CheckReplaceable(output_);
        std::optional<toml::table> d = Parse();
        if (!d) return Refused();
        Problems problems;
        fs::path base = description_.parent_path();
        auto settings = ReadSettings(*d, base, problems);
        if (settings) Override(*settings);
        std::vector<Archive> archives = ReadSources(*d, base, problems);
        // The block is composed once before packing, so that a fault in
        // the description shows before any work is done: space_needed
        // included, which build replaces but check would refuse.
        auto first = ComposeBlock(*d, problems);
        err_ << problems.Report(description_.string())
             << problems.WarningReport(description_.string());
        if (!problems.Empty() || !settings || !first) return Refused();
        if (overrides_.Strict && problems.WarningCount() > 0) {
            err_ << description_.string() << ": refused under --strict: " << problems.WarningCount()
                 << (problems.WarningCount() == 1 ? " warning" : " warnings") << "\n";
            return Refused();
        }
        if (archives.empty()) {
            err_ << description_.string() << ": no [[archives]] to build\n";
            return Refused();
        }

        fs::path installerPath =
            settings->Installer.empty() ? DefaultInstaller() : settings->Installer;
        std::vector<uint8_t> installer = ReadWholeFile(installerPath);
        struct stat st {};
        if (stat(installerPath.c_str(), &st) == 0) installerMode_ = st.st_mode & 0777;
        size_t blockAt = LocateBlock(installer, installerPath.string());
        std::string why;
        std::string installerName = DosName(installerPath.filename().string(), &why);
        if (!why.empty())
            throw Failure(installerPath.string() + ": " + why +
                          "; the installer keeps its file name on the diskette");
        fs::path stubPath = settings->Stub.empty() ? DefaultStub() : settings->Stub;
        std::vector<uint8_t> stub = ReadWholeFile(stubPath);

        std::string target = TextAt(*first, offsetof(struct InstallConfig, DefaultTarget));
        std::set<std::string> names = {installerName};
        // The program started under the uninstaller's name takes the
        // installation back, so the installer on the diskette must not
        // bear it.
        if (KeepsRecord(first->data()) &&
            DosName(TextAt(*first, UninstallerNameAt), &why) == installerName)
            throw Failure(description_.string() + ": uninstall.name: " + installerName +
                          " is the installer's own name on the diskette");
        why.clear();
        for (size_t k = 0; k < archives.size(); ++k) {
            Archive& a = archives[k];
            size_t entry = ArchivesOffset() + ArchiveSize * k;
            a.SubDir = TextAt(*first, entry + 13);
            a.Asked = !TextAt(*first, entry + 54).empty();
            std::string field =
                description_.string() + ": archives." + std::to_string(k + 1) + ".file: ";
            std::string name = DosName(TextAt(*first, entry), &why);
            if (!why.empty())
                throw Failure(field + "build puts every archive on a diskette: give it a name");
            a.File = name;
            if (!names.insert(name).second)
                throw Failure(field + name +
                              " stands on the diskettes twice; the installer finds each archive "
                              "by its name");
            std::string dosTarget = target;
            if (!a.SubDir.empty()) dosTarget += (dosTarget.back() == '\\' ? "" : "\\") + a.SubDir;
            // The installer copies the archive there before it runs it.
            std::string copy = dosTarget + (dosTarget.back() == '\\' ? "" : "\\") + name;
            if (copy.size() > LongestDosPath)
                throw Failure(field + "copied to " + copy + ", a path of " +
                              std::to_string(copy.size()) + " characters; DOS handles " +
                              std::to_string(LongestDosPath));
            a.Packed = ListFolder(a.Source, dosTarget, settings->Exclude, &a.Attributes);
            a.Size = LeastArchiveSize(a.Packed, stub.size());
        }
        // What the listing alone shows is refused before any packing,
        // which takes a while on a large product: the archives at the least
        // they can take.
        PlannedFile installerFile{installerName, installerPath.string(), installer.size()};
        Fits(archives, target, *settings, *first, installerFile, stub.size(), true);

        fs::path scratchIn = output_.parent_path().empty() ? fs::path(".") : output_.parent_path();
        std::error_code ec;
        fs::create_directories(scratchIn, ec);
        // The loose files kept for the first diskette take their room there
        // before the archives are laid.
        ArchiveLayout layout(settings->Format, stub,
                             installer.size() + LooseRoomOnFirst(settings->Extras, *settings),
                             scratchIn);
        std::vector<Archive> laid;
        // For each archive laid, the [[archives]] entry it follows, or npos
        // for one of the description's own.
        std::vector<size_t> following;
        for (size_t k = 0; k < archives.size(); ++k) {
            Archive& a = archives[k];
            std::string field =
                description_.string() + ": archives." + std::to_string(k + 1) + ".file: ";
            std::vector<LaidArchive> parts = layout.Add(a.File, a.Packed.Entries);
            a.Packed.Entries.clear();
            uint64_t bytes = 0;
            uint64_t unpacked = 0;
            for (const LaidArchive& part : parts) {
                bytes += part.Zip.Size;
                unpacked += part.Zip.Unpacked;
            }
            out_ << "Packed " << a.File << " from " << a.Source.string() << ": " << a.Packed.Files
                 << (a.Packed.Files == 1 ? " file, " : " files, ") << Thousands(unpacked)
                 << " bytes into " << Thousands(bytes);
            if (parts.size() > 1) {
                out_ << " in " << parts.size() << " archives (";
                for (size_t i = 0; i < parts.size(); ++i)
                    out_ << (i == 0 ? "" : ", ") << parts[i].File;
                out_ << ")";
            }
            if (a.Packed.Excluded) out_ << " (" << a.Packed.Excluded << " left out by exclude)";
            out_ << std::endl;
            // The following archives count no file of their own: the first
            // stands for the entry's files and folders.
            for (size_t i = 0; i < parts.size(); ++i) {
                Archive next;
                if (i == 0) next = std::move(a);
                next.File = parts[i].File;
                next.SubDir = laid.empty() || i == 0 ? next.SubDir : laid.back().SubDir;
                next.Asked = i == 0 ? next.Asked : laid.back().Asked;
                if (i > 0) next.Packed.Newest = laid.back().Packed.Newest;
                next.Packed.Zip = parts[i].Zip;
                next.Size = parts[i].Zip.Size;
                next.Scratch = std::move(parts[i].Scratch);
                // A name a later entry gives its own archive is that
                // entry's fault, as when the entries are read in turn.
                auto later =
                    std::find_if(archives.begin() + static_cast<long>(k) + 1, archives.end(),
                                 [&](const Archive& b) { return b.File == next.File; });
                if (i > 0 && later != archives.end())
                    throw Failure(description_.string() + ": archives." +
                                  std::to_string(later - archives.begin() + 1) +
                                  ".file: " + next.File +
                                  " stands on the diskettes twice; the installer finds each "
                                  "archive by its name");
                if (i > 0 && !names.insert(next.File).second)
                    throw Failure(field + next.File + ", a following archive of " + parts[0].File +
                                  ", stands on the diskettes twice; give the entries other names");
                following.push_back(i > 0 ? k : std::string::npos);
                laid.push_back(std::move(next));
            }
        }
        archives = std::move(laid);
        if (!ExtendArchives(*d, following, archives, first->data())) return Refused();

        uint64_t needed =
            Fits(archives, target, *settings, *first, installerFile, stub.size(), false);
        d->insert_or_assign("space_needed", static_cast<int64_t>(needed));
        auto block = ComposeBlock(*d, problems);
        err_ << problems.Report(description_.string());
        if (!block) return Refused();
        std::copy(block->begin(), block->end(), installer.begin() + static_cast<long>(blockAt));
        LocateBlock(installer, installerName + " (as it would be written)");

        std::vector<PlannedFile> planned = Planned(archives, installerFile);
        // The archives' bytes are read back one diskette at a time.
        std::vector<DiskFile> files = {{installerName, installer, StampOf(installerPath)}};
        for (Archive& a : archives) files.push_back({a.File, {}, a.Packed.Newest});
        AddLoose(settings->Extras, names, planned, files);
        std::vector<PlannedDiskette> plan = PlanDiskettes(settings->Format, planned);
        if (WarnOfSkippedDiskettes(plan, archives, files) && overrides_.Strict) {
            err_ << description_.string() << ": refused under --strict: a diskette warning\n";
            return Refused();
        }
        Write(plan, files, archives, settings->Format,
              TrimmedTextAt(*block, offsetof(struct InstallConfig, ProductName)), settings->Extras);
        Report(plan, files, needed, settings->Cluster);
        return 0;
    }

  private:
    // The installer, then the archives.
    static std::vector<PlannedFile> Planned(const std::vector<Archive>& archives,
                                            const PlannedFile& installer) {
        std::vector<PlannedFile> planned = {installer};
        for (const Archive& a : archives) planned.push_back({a.File, a.Source.string(), a.Size});
        return planned;
    }

    // Throws Failure for a product that needs more than space_needed
    // holds; with `least`, the archives at the least they can take, also
    // for an installer no diskette holds, or archives more than the
    // installer's entries can hold on diskettes of the format. The space
    // needed otherwise.
    uint64_t Fits(const std::vector<Archive>& archives, const std::string& target,
                  const Settings& settings, const Block& block, const PlannedFile& installer,
                  uint64_t stub, bool least) const {
        uint64_t needed = SpaceNeeded(target, archives, settings.Cluster);
        if (KeepsRecord(block.data()))
            needed += RecordSpace(archives, installer.Size, settings.Cluster);
        if (needed > MostSpaceNeeded)
            throw Failure(description_.string() + ": the product needs " +
                          (least ? "at least " : "") + Thousands(needed) +
                          " bytes on the target disk, more than space_needed's 8 places hold");
        if (!least) return needed;
        PlanDiskettes(settings.Format, {installer});
        // Each archive holds the stub and its directory's end besides what
        // it takes of the entry's files.
        const uint64_t cluster = settings.Format.ClusterBytes();
        const uint64_t capacity = uint64_t{settings.Format.Clusters()} * cluster;
        const uint64_t own = stub + 22;
        uint64_t content = 0;
        for (const Archive& a : archives) content += a.Size - own;
        const uint64_t room = ArchiveRoom(block.data()) * (capacity - std::min(capacity, own));
        if (content > room)
            throw Failure(description_.string() + ": the product's archives take at least " +
                          Thousands(content + archives.size() * own) + " bytes, more than the " +
                          std::to_string(ArchiveRoom(block.data())) +
                          " archives the installer's entries hold on " + settings.Format.Name +
                          " diskettes; give it larger diskettes (build.diskette)");
        return needed;
    }

    // The description's [[archives]] with an entry for each following
    // archive of an entry laid over several diskettes, behind it: its file
    // name, and the subdir and question of the entry it follows.
    bool ExtendArchives(toml::table& d, const std::vector<size_t>& following,
                        const std::vector<Archive>& archives, const uint8_t* block) {
        if (archives.size() > ArchiveRoom(block)) {
            err_ << description_.string() << ": the product is laid out as " << archives.size()
                 << " archives, more than the installer's " << ArchiveRoom(block)
                 << " entries hold; give it larger diskettes (build.diskette)\n";
            return false;
        }
        toml::array* list = d.get_as<toml::array>("archives");
        toml::array extended;
        for (size_t i = 0; i < archives.size(); ++i) {
            if (following[i] == std::string::npos) {
                extended.push_back(*list->get(i - Followers(following, i))->as_table());
                continue;
            }
            toml::table entry = *list->get(following[i])->as_table();
            entry.insert_or_assign("file", archives[i].File);
            extended.push_back(std::move(entry));
        }
        *list = std::move(extended);
        return true;
    }

    static size_t Followers(const std::vector<size_t>& following, size_t before) {
        return static_cast<size_t>(std::count_if(following.begin(),
                                                 following.begin() + static_cast<long>(before),
                                                 [](size_t k) { return k != std::string::npos; }));
    }

    // The one way out for a description that is turned down: the reasons have been printed
    // already, so this adds the closing line and gives the exit status.
    int Refused() {
        err_ << "kestral-prep: nothing written\n";
        return 1;
    }

    std::optional<toml::table> Parse() {
        std::vector<uint8_t> bytes = ReadWholeFile(description_);
        std::string text(bytes.begin(), bytes.end());
        try {
            return toml::parse(std::string_view(text), std::string_view(description_.string()));
        } catch (const toml::parse_error& e) {
            // A syntax error is put in a Problems of its own, so it is printed in the same form as
            // the other faults.
            Problems p;
            p.Add(e.source().begin.line, e.source().begin.column, "",
                  "not TOML: " + std::string(e.description()));
            err_ << p.Report(description_.string());
            return std::nullopt;
        }
    }

    std::vector<Archive> ReadSources(const toml::table& d, const fs::path& base, Problems& p) {
        std::vector<Archive> archives;
        const toml::array* list = d.get_as<toml::array>("archives");
        if (!list) return archives;
        for (size_t k = 0; k < list->size(); ++k) {
            const toml::table* entry = list->get(k)->as_table();
            if (!entry) continue;  // the composer reports it
            std::string field = "archives." + std::to_string(k + 1) + ".source";
            const toml::node* source = entry->get("source");
            Archive a;
            if (!source)
                Fault(p, *entry, field, "build packs each archive from a folder: give its source");
            else if (!source->as_string() || source->as_string()->get().empty())
                Fault(p, *source, field,
                      "expected the path of a folder, relative to the description's folder");
            else
                a.Source = base / source->as_string()->get();
            for (auto&& [key, value] : *entry) {
                // The composer reports these faults, as check does.
                Problems told;
                if (IsAttributeKey(key.str()))
                    ReadAttributeKey(
                        key.str(), value,
                        "archives." + std::to_string(k + 1) + "." + std::string(key.str()),
                        a.Attributes, told);
            }
            archives.push_back(std::move(a));
        }
        return archives;
    }

    // The installer counts the diskettes it asks for, one more at each
    // prompt, and waits for the next archive's file. When every archive of
    // a diskette is declined, the next archive lies a diskette further on
    // than the number the prompt shows.
    bool WarnOfSkippedDiskettes(const std::vector<PlannedDiskette>& plan,
                                const std::vector<Archive>& archives,
                                const std::vector<DiskFile>& files) {
        bool warned = false;
        for (size_t n = 1; n + 1 < plan.size(); ++n) {
            bool allAsked = true;
            std::string names;
            for (size_t i : plan[n].Files) {
                if (i > archives.size()) continue;  // a loose file
                allAsked = allAsked && archives[i - 1].Asked;
                names += (names.empty() ? "" : ", ") + files[i].Name;
            }
            if (!allAsked) continue;
            err_ << "kestral-prep: warning: DISK" << n + 1 << " holds only archives asked about ("
                 << names << "); when all are declined, the installer asks for diskette " << n + 1
                 << " but waits for " << files[plan[n + 1].Files[0]].Name << " of diskette "
                 << n + 2 << "\n";
            warned = true;
        }
        return warned;
    }

    // The command line over the description; its paths are the user's,
    // taken from where the tool runs.
    void Override(Settings& s) const {
        std::string why;
        if (!overrides_.Diskette.empty()) s.Format = *FindFormat(overrides_.Diskette, &why);
        if (overrides_.ClusterSize) s.Cluster = static_cast<uint32_t>(overrides_.ClusterSize);
        if (!overrides_.Installer.empty()) s.Installer = overrides_.Installer;
        if (!overrides_.Extractor.empty()) s.Stub = overrides_.Extractor;
        if (overrides_.Exclude) s.Exclude = *overrides_.Exclude;
    }

    // A file that cannot be examined gets an all-zero stamp and does not stop the build.
    static DosStamp StampOf(const fs::path& p) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0) return DosStamp{};
        return FileStamp(st.st_mtime);
    }

    // The room the loose files kept for the first diskette take there, in
    // whole clusters; one that cannot be read is refused later.
    static uint64_t LooseRoomOnFirst(const DisketteExtras& extras, const Settings& settings) {
        uint64_t cluster = settings.Format.ClusterBytes(), room = 0;
        for (const LooseFile& f : extras.Loose) {
            std::error_code ec;
            uint64_t size = f.Diskette == 1 ? fs::file_size(f.Source, ec) : 0;
            if (!ec) room += RoundUp(size, cluster);
        }
        return room;
    }

    // The loose files, laid on their diskettes after the archives of
    // each; a name the installer looks for on a diskette is never one.
    void AddLoose(const DisketteExtras& extras, const std::set<std::string>& names,
                  std::vector<PlannedFile>& planned, std::vector<DiskFile>& files) {
        std::set<std::pair<size_t, std::string>> placed;
        for (const LooseFile& f : extras.Loose) {
            std::string field = description_.string() + ": " + f.Field + ": ";
            if (names.count(f.Name))
                throw Failure(field + f.Name +
                              " is the name of the installer or an archive, which the installer "
                              "looks for on every diskette");
            if (!placed.insert({f.Diskette, f.Name}).second)
                throw Failure(field + f.Name + " stands on diskette " +
                              (f.Diskette == LastDiskette ? std::string("last")
                                                          : std::to_string(f.Diskette)) +
                              " twice");
            std::error_code ec;
            if (!fs::is_regular_file(f.Source, ec))
                throw Failure(f.Source.string() + ": " +
                              (fs::exists(f.Source, ec) ? "not a file" : "no such file") + " (" +
                              f.Field + ")");
            std::vector<uint8_t> data = ReadWholeFile(f.Source);
            planned.push_back({f.Name, f.Source.string(), data.size(), f.Diskette});
            files.push_back({f.Name, std::move(data), StampOf(f.Source)});
        }
    }

    void Write(const std::vector<PlannedDiskette>& plan, const std::vector<DiskFile>& files,
               const std::vector<Archive>& archives, const DisketteFormat& format,
               const std::string& product, const DisketteExtras& extras) {
        CheckReplaceable(output_);
        SignalCleanup cleanup;
        Staging staging(output_);
        for (size_t n = 0; n < plan.size(); ++n) {
            std::string disk = "DISK" + std::to_string(n + 1);
            fs::path folder = staging.Path() / disk;
            std::error_code ec;
            if (!fs::create_directory(folder, ec))
                throw Failure(folder.string() + ": cannot be made: " + ec.message());
            std::vector<DiskFile> on;
            for (size_t i : plan[n].Files) {
                on.push_back(files[i]);
                // A loose file's bytes are at hand already.
                if (i > 0 && i <= archives.size()) {
                    const Archive& a = archives[i - 1];
                    on.back().Data = a.Scratch->Read(a.Size, a.File);
                }
                // The installer keeps its permission bits, so that a host
                // build given as the installer still runs from the folder.
                WriteNew(folder / files[i].Name, on.back().Data, UnixTime(files[i].Stamp),
                         i == 0 ? installerMode_ : 0644);
            }
            WriteNew(staging.Path() / (disk + ".IMG"),
                     Fat12Image(format, extras.LabelOf(n + 1, Label(product, n + 1)), on), -1);
            StopPoint("diskette");
        }
        staging.MoveInto(output_);
        StopPoint("swapped");
    }

    void Report(const std::vector<PlannedDiskette>& plan, const std::vector<DiskFile>& files,
                uint64_t needed, uint32_t cluster) {
        char line[160];
        std::snprintf(line, sizeof line, "%-9s %-40s %12s %12s\n", "Diskette", "Files",
                      "Bytes used", "Bytes free");
        out_ << line;
        for (size_t n = 0; n < plan.size(); ++n) {
            std::string names;
            for (size_t i : plan[n].Files) names += (names.empty() ? "" : " ") + files[i].Name;
            std::snprintf(line, sizeof line, "%-9s %-40s %12s %12s\n",
                          ("DISK" + std::to_string(n + 1)).c_str(), names.c_str(),
                          Thousands(plan[n].Used).c_str(), Thousands(plan[n].Free).c_str());
            out_ << line;
        }
        out_ << "Space needed on the target disk: " << Thousands(needed) << " bytes (clusters of "
             << cluster << ")\n"
             << output_.string() << ": " << plan.size()
             << (plan.size() == 1 ? " diskette" : " diskettes") << " written\n";
    }

    fs::path description_, output_;
    const BuildOverrides& overrides_;
    mode_t installerMode_ = 0755;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace

std::string ClusterSizeFault(int64_t v) {
    if (v < 512 || v > 65536 || (v & (v - 1)) != 0)
        return "a cluster size is a power of two from 512 to 65536";
    return "";
}

int BuildCommand(const fs::path& description, const fs::path& output,
                 const BuildOverrides& overrides, std::ostream& out, std::ostream& err) {
    // "dist/" names the folder "dist": the staging folder goes beside it,
    // never into it.
    fs::path folder = output;
    while (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
    try {
        return Builder(description, folder, overrides, out, err).Run();
    } catch (const Failure& f) {
        err << f.what() << "\n"
            << "kestral-prep: nothing written\n";
        return 1;
    }
}

}  // namespace kestral::prep
