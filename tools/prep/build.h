// kestral-prep build: a description whose archives name their source
// folders, made into the diskettes of the product.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace kestral::prep {

// Packs every archive, lays the installer and the archives on diskettes,
// fills the block (the archives and the space needed) into a copy of the
// installer and writes `output`/DISK1/ ... and DISK1.IMG ... in a new
// folder renamed into place. 0 done, 1 refused with nothing written.
int BuildCommand(const std::filesystem::path& description, const std::filesystem::path& output,
                 std::ostream& out, std::ostream& err);

}  // namespace kestral::prep
