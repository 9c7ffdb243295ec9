// A description file read and turned into its block.
#pragma once

#include <filesystem>
#include <optional>

#include "tools/prep/block.h"
#include "tools/prep/problems.h"

namespace kestral::prep {

// nullopt when the file is not TOML or describes no valid block; the
// faults are in `problems`. Throws Failure when it cannot be read.
std::optional<Block> ReadDescription(const std::filesystem::path& path, Problems& problems);

}  // namespace kestral::prep
