// What a valid description may still get wrong: sample texts of the shipped
// defaults left in, two archives of one name, texts the installer never
// shows. Each is a warning, not a fault: the block is sound, but likely not
// what the product means to ship.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tools/prep/block.h"
#include "tools/prep/problems.h"

namespace kestral::prep {

// What the text at `offset`, a counted string of `capacity`, names of the
// shipped sample product ("the sample product Quillory"), when it is still
// the shipped sample text; empty otherwise.
std::string SampleNames(const Block& block, uint16_t offset, uint8_t capacity);

// Adds the warnings about `block` to `problems`. `lines` holds the line of
// every key and table the description gave, by its dotted name
// ("welcome", "welcome.2", "archives.1.file", "restart").
void WarnAbout(const Block& block, const std::map<std::string, uint32_t>& lines,
               Problems& problems);

}  // namespace kestral::prep
