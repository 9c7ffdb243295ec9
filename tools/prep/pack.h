// A folder packed into one self-extracting archive: the extractor stub,
// then a ZIP of everything below the folder under DOS names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/prep/zip_writer.h"

namespace kestral::prep {

struct PackedFolder {
    std::vector<ZipEntry> Entries;  // in the archive's order
    ZipResult Zip;                  // once written
    std::vector<uint64_t> FileSizes;
    // Each directory the archive makes, "" for the one it unpacks into,
    // with the number of entries it gets.
    std::vector<std::pair<std::string, uint32_t>> Directories;
    DosStamp Newest;  // of the newest file; the folder's own without files
    uint32_t Files = 0;
    uint32_t Excluded = 0;  // files and folders left out by a pattern
};

// The names left out of an archive unless told otherwise: an editor's
// backups, and the host's hidden files and folders (.git, .gitignore,
// .DS_Store), which no DOS name can hold anyway.
inline const std::vector<std::string> DefaultExclude = {"*~", ".*"};

// Lists `folder`, whose files will unpack below `dosTarget` (a full DOS
// directory such as C:\PRODUCT\DATA), reading no file yet; a file or
// folder whose host name matches a pattern of `exclude` (shell wildcards,
// as fnmatch reads them) is left out, a folder with all below it. Throws
// Failure naming the host file for a name DOS cannot take, a path longer
// than DOS handles, a symbolic link that leads out of `folder`, or a
// folder that cannot be read.
PackedFolder ListFolder(const std::filesystem::path& folder, const std::string& dosTarget,
                        const std::vector<std::string>& exclude = DefaultExclude);

// Writes the archive of a listed folder to `fd` (new, empty, open for
// reading and writing) and sets its Zip. Throws Failure naming a file that
// cannot be read, or `archiveName` when the archive cannot be written.
void WriteArchive(PackedFolder& packed, const std::vector<uint8_t>& stub, int fd,
                  const std::string& archiveName);

// The fewest bytes the archive of a listed folder can take: the stub, the
// headers, and each file's data deflated as far as deflate can go.
uint64_t LeastArchiveSize(const PackedFolder& packed, size_t stub);

// kestral-prep pack: `stub` empty for the extractor found beside this
// tool. 0 done, 1 refused.
int PackCommand(const std::filesystem::path& folder, const std::filesystem::path& output,
                const std::filesystem::path& stub, const std::string& dosTarget,
                const std::vector<std::string>& exclude, std::ostream& out, std::ostream& err);

}  // namespace kestral::prep
