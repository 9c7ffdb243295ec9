// kestral-prep build: a description whose archives name their source
// folders, made into the diskettes of the product.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string_view>

namespace kestral::prep {

// A FAT16 hard disk of up to 512 MB, the largest common in DOS's day,
// has clusters of 8 KiB; a smaller disk has smaller ones, so the space
// asked for is enough on any of them.
constexpr uint32_t DefaultClusterSize = 8192;
constexpr std::string_view DefaultDiskette = "1.44M";

// Packs every archive, lays the installer and the archives on diskettes,
// fills the block (the archives and the space needed) into a copy of the
// installer and writes `output`/DISK1/ ... and DISK1.IMG ... in a new
// folder renamed into place. 0 done, 1 refused with nothing written.
int BuildCommand(const std::filesystem::path& description, const std::filesystem::path& output,
                 std::ostream& out, std::ostream& err);

}  // namespace kestral::prep
