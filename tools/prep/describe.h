// A block written out as a description, as init and show print it: every
// key present and explained, so that applying it gives the same block back.
#pragma once

#include <string>
#include <string_view>

#include "tools/prep/block.h"

namespace kestral::prep {

// `heading` opens the file as a comment, one line per line of it. With
// `markSamples`, every text still at a shipped sample text that names the
// sample product gets a comment saying so.
std::string DescribeBlock(const Block& block, std::string_view heading, bool markSamples = false);

}  // namespace kestral::prep
