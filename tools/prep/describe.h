// A block written out as a description, as init and show print it: every
// key present and explained, so that applying it gives the same block back.
#pragma once

#include <string>
#include <string_view>

#include "tools/prep/block.h"

namespace kestral::prep {

// How the block is written out: as it stands, for show, whose output
// applied again gives the same bytes; or as init's starting point for a
// product, which must build as it stands.
enum class DescribeAs {
    AsItStands,
    // Every text still at a shipped sample text that names the sample
    // product gets a comment saying so; each archive in use gets the
    // source folder build packs it from, an entry not in use and the bytes
    // the installer never reads are left out, and a [build] table ends it.
    AsTemplate,
};

// `heading` opens the file as a comment, one line per line of it.
std::string DescribeBlock(const Block& block, std::string_view heading,
                          DescribeAs how = DescribeAs::AsItStands);

}  // namespace kestral::prep
