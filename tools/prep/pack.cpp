/*
 * Packs a folder in two stages: a listing that checks names, links and path lengths, then the
 * writing of the stub and ZIP. ListFolder has a Packer walk the tree depth first, filling one
 * PackedFolder with entries, sizes, directory counts and the newest stamp. WriteArchive needs that
 * listing and adds the ZIP result, while LeastArchiveSize works from the listing alone. Refusals
 * travel as Failure, which PackCommand turns into a message and status 1.
 */
#include "tools/prep/pack.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>

#include "tools/prep/dos_names.h"
#include "tools/prep/executable.h"
#include "tools/prep/failure.h"
#include "tools/prep/name_rules.h"
#include "tools/prep/replace_file.h"
#include "tools/prep/tool_files.h"

namespace kestral::prep {
namespace fs = std::filesystem;
namespace {

constexpr uint8_t ReadOnly = 0x01, Directory = 0x10;

struct Stat {
    mode_t Mode;
    int64_t Mtime;
    uint64_t Size;
};

Stat StatOf(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0)
        throw Failure(p.string() + ": cannot be read: " + std::strerror(errno));
    return {st.st_mode, static_cast<int64_t>(st.st_mtime), static_cast<uint64_t>(st.st_size)};
}

// Puts the date above the time so that two stamps compare as one number: date 1 with time 0 gives
// 65536, above date 0 with time 65535.
uint32_t Order(DosStamp s) {
    return (static_cast<uint32_t>(s.Date) << 16) | s.Time;
}

class Packer {
  public:
    Packer(const fs::path& folder, const std::string& dosTarget,
           const std::vector<std::string>& exclude, AttributeRules* attributes,
           PackedFolder& result)
        : folder_(Resolved(folder)),
          target_(dosTarget),
          exclude_(exclude),
          attributes_(attributes),
          result_(result) {}

    // `zipDir` is "" or ends in '/'.
    void Walk(const fs::path& dir, const std::string& zipDir) {
        // The folder is read whole before its entries are listed, so their order does not depend
        // on the host's.
        std::map<std::string, fs::path> children;  // sorted by DOS name
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) throw Failure(dir.string() + ": cannot be read: " + ec.message());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) throw Failure(dir.string() + ": cannot be read: " + ec.message());
            fs::path p = it->path();
            // Tested on the host's name before DosName sees it, since a name such as .gitignore
            // would otherwise stop the run. A folder left out counts once, whatever it holds.
            if (Excluded(p.filename().string())) {
                ++result_.Excluded;
                continue;
            }
            std::string why;
            std::string name = DosName(p.filename().string(), &why);
            if (!why.empty()) throw Failure(p.string() + ": " + why);
            // emplace keeps the first file under a name, so readme.txt beside README.TXT is
            // refused instead of one replacing the other.
            auto [at, fresh] = children.emplace(name, p);
            if (!fresh)
                throw Failure(p.string() + ": DOS names it " + name + ", as it names " +
                              at->second.filename().string() + " beside it");
        }
        // Recorded before the descent, so a parent stands ahead of its subfolders; "SUB/DEEPER/"
        // is kept as "SUB/DEEPER". Subfolders count among the entries, excluded names do not.
        result_.Directories.emplace_back(zipDir.empty() ? "" : zipDir.substr(0, zipDir.size() - 1),
                                         static_cast<uint32_t>(children.size()));
        for (auto& [name, p] : children) {
            std::string zipName = zipDir + name;
            CheckDepth(p, zipName);
            // Must come before StatOf, which follows links and would take the type and size of
            // something outside.
            CheckLink(p);
            Stat st = StatOf(p);
            ZipEntry e;
            e.Stamp = FileStamp(st.Mtime);
            bool hostReadOnly = !(attributes_ && attributes_->ReadOnlyGiven);
            // Read-only only when nobody may write: 0444 & 0222 is 0, while 0644 leaves 0200. The
            // mode is ignored once the attribute rules have ReadOnlyGiven set.
            if (hostReadOnly && (st.Mode & 0222) == 0) e.Attributes |= ReadOnly;
            if (S_ISDIR(st.Mode)) {
                e.Name = zipName + "/";
                e.Attributes |= Directory;
                // Pushed before the descent, so the folder stands ahead of its contents and an
                // empty one still gets an entry.
                result_.Entries.push_back(std::move(e));
                Walk(p, zipName + "/");
            } else if (S_ISREG(st.Mode)) {
                e.Name = zipName;
                if (attributes_) e.Attributes |= attributes_->BitsOf(zipName);
                e.Source = p;
                e.Length = st.Size;
                if (Order(e.Stamp) > Order(result_.Newest)) result_.Newest = e.Stamp;
                result_.FileSizes.push_back(e.Length);
                ++result_.Files;
                result_.Entries.push_back(std::move(e));
            } else {
                throw Failure(p.string() + ": neither a file nor a folder");
            }
        }
    }

  private:
    bool Excluded(const std::string& name) const {
        // Patterns see a single name, not a path, and with no flags `*` also matches a leading
        // dot. Case counts: "*.BAK" leaves notes.bak in.
        return std::any_of(exclude_.begin(), exclude_.end(), [&](const std::string& pattern) {
            return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        });
    }

    static fs::path Resolved(const fs::path& p) {
        std::error_code ec;
        fs::path real = fs::canonical(p, ec);
        if (ec) throw Failure(p.string() + ": cannot be read: " + ec.message());
        return real;
    }

    // A symbolic link may stand for a file or folder of the product, never
    // bring in one from elsewhere on the machine: what is packed is what the
    // product folder holds.
    void CheckLink(const fs::path& p) const {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return;
        fs::path real = Resolved(p);
        // Compares whole path components: for a folder /p/TWO, a link to /p/TWO2/A stops at TWO
        // against TWO2 and one to /p runs out early, so both are refused.
        auto [end, in] = std::mismatch(folder_.begin(), folder_.end(), real.begin(), real.end());
        if (end != folder_.end())
            throw Failure(p.string() + ": a symbolic link to " + real.string() +
                          ", outside the folder packed");
    }

    void CheckDepth(const fs::path& p, const std::string& zipName) {
        std::string full = target_;
        if (!full.empty() && full.back() != '\\') full += '\\';
        for (char c : zipName) full += c == '/' ? '\\' : c;
        if (full.size() > LongestDosPath)
            throw Failure(p.string() + ": unpacked as " + full + ", a path of " +
                          std::to_string(full.size()) + " characters; DOS handles " +
                          std::to_string(LongestDosPath));
    }

    fs::path folder_;  // the folder packed, its links resolved
    std::string target_;
    // A reference, like result_: both must outlive the Packer.
    const std::vector<std::string>& exclude_;
    AttributeRules* attributes_;
    PackedFolder& result_;
};

}  // namespace

PackedFolder ListFolder(const fs::path& folder, const std::string& dosTarget,
                        const std::vector<std::string>& exclude, AttributeRules* attributes) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw Failure(folder.string() + ": " +
                      (fs::exists(folder, ec) ? "not a folder" : "no such folder"));
    PackedFolder result;
    DosStamp own = FileStamp(StatOf(folder).Mtime);
    Packer packer(folder, dosTarget, exclude, attributes, result);
    packer.Walk(folder, "");
    // Asked only after the walk, in which each packed file went through BitsOf; any text here
    // refuses the folder.
    std::string unmatched = attributes ? attributes->Unmatched() : "";
    if (!unmatched.empty()) throw Failure(folder.string() + ": " + unmatched);
    if (result.Files == 0) result.Newest = own;
    return result;
}

void WriteArchive(PackedFolder& packed, const std::vector<uint8_t>& stub, int fd,
                  const std::string& archiveName) {
    packed.Zip = WriteZip(fd, stub, packed.Entries, archiveName);
}

// Two bits for 258 bytes is 1032 bytes to one, and the division rounds down, so the sum stays a
// lower bound: a file A.TXT of 2,064 bytes adds 30 + 46 + 10 + 2 = 88.
uint64_t LeastArchiveSize(const PackedFolder& packed, size_t stub) {
    uint64_t bytes = stub + 22;  // the directory's end record
    for (const ZipEntry& e : packed.Entries) {
        // A local header and a directory record, each with the name; a
        // match of 258 bytes takes two bits at the least.
        bytes += 30 + 46 + 2 * e.Name.size() + e.Length / 1032;
    }
    return bytes;
}

int PackCommand(const fs::path& folder, const fs::path& output, const fs::path& stubPath,
                const std::string& dosTarget, const std::vector<std::string>& exclude,
                std::ostream& out, std::ostream& err) {
    try {
        std::basic_string<uint8_t> target(dosTarget.begin(), dosTarget.end());
        std::string fault = TargetFault(target);
        if (!fault.empty()) throw Failure("--target " + dosTarget + ": " + fault);
        std::vector<uint8_t> stub = ReadWholeFile(stubPath.empty() ? DefaultStub() : stubPath);
        // Target, stub and folder are checked before the output is touched, so a refusal up to
        // here leaves an older archive as it was. WriteArchive then sets packed.Zip through the
        // reference, for the summary below.
        PackedFolder packed = ListFolder(folder, dosTarget, exclude);
        ReplaceFileWith(output, 0644,
                        [&](int fd) { WriteArchive(packed, stub, fd, output.string()); });
        out << output.string() << ": " << packed.Files
            << (packed.Files == 1 ? " file, " : " files, ") << packed.Zip.Unpacked
            << " bytes packed into " << packed.Zip.Size;
        if (packed.Excluded) out << ", " << packed.Excluded << " left out by exclude";
        out << "\n";
        return 0;
    } catch (const Failure& f) {
        err << f.what() << "\n"
            << "kestral-prep: nothing written\n";
        return 1;
    }
}

}  // namespace kestral::prep
