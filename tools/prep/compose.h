// A description turned into the block it gives. What the description leaves
// out keeps its shipped value; a text, list or the archives given replace
// the whole field, the bytes behind a text's length included.
#pragma once

#include <optional>

#include <toml++/toml.h>

#include "tools/prep/block.h"
#include "tools/prep/problems.h"

namespace kestral::prep {

// nullopt when anything is wrong; every fault found is in `problems`.
std::optional<Block> ComposeBlock(const toml::table& description, Problems& problems);

}  // namespace kestral::prep
