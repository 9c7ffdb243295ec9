// kestral-prep build: a description whose archives name their source
// folders, made into the diskettes of the product.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestral::prep {

// A FAT16 hard disk of up to 512 MB, the largest common in DOS's day,
// has clusters of 8 KiB; a smaller disk has smaller ones, so the space
// asked for is enough on any of them.
constexpr uint32_t DefaultClusterSize = 8192;
constexpr std::string_view DefaultDiskette = "1.44M";

// What the command line says over the description's [build] table, for a
// build of another size or with other programs without editing the file.
// Each is checked by the command line, so a value here is a valid one.
struct BuildOverrides {
    bool Strict = false;                         // a warning refuses the build, as check --strict
    std::string Diskette;                        // empty: the description's
    int64_t ClusterSize = 0;                     // 0: the description's
    std::filesystem::path Installer, Extractor;  // empty: the description's
    std::optional<std::vector<std::string>> Exclude;
};

// Packs every archive, lays the installer and the archives on diskettes,
// fills the block (the archives and the space needed) into a copy of the
// installer and writes `output`/DISK1/ ... and DISK1.IMG ... in a new
// folder renamed into place. 0 done, 1 refused with nothing written.
int BuildCommand(const std::filesystem::path& description, const std::filesystem::path& output,
                 const BuildOverrides& overrides, std::ostream& out, std::ostream& err);

// Why `value` is no cluster size; empty for one.
std::string ClusterSizeFault(int64_t value);

}  // namespace kestral::prep
