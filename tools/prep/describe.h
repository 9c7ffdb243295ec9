// A block written out as a description, as init and show print it: every
// key present and explained, so that applying it gives the same block back.
#pragma once

#include <string>
#include <string_view>

#include "tools/prep/block.h"

namespace kestral::prep {

// `heading` opens the file as a comment, one line per line of it.
std::string DescribeBlock(const Block& block, std::string_view heading);

}  // namespace kestral::prep
