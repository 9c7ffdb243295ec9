// A fixed-size block inside a program file, found by the text of its
// opening marker, which follows the marker's length byte, with the closing
// marker at its own offset behind it. The preparation tool fills the block
// it finds this way and the host installer takes the block of the program
// it stands for the same way, so both agree on which bytes are the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Where the markers stand in the block: each a length byte, then its text.
// The texts are given, not spelled here, so that a program that looks for
// its own marker does not carry the marker's text a second time.
struct BlockLayout {
    std::string_view OpeningText;
    size_t OpeningAt;
    std::string_view ClosingText;
    size_t ClosingAt;
    size_t Size;
};

enum class BlockSearch : uint8_t {
    Found,      // Base is the block's first byte
    None,       // the opening text does not occur
    Several,    // it occurs more than once (Hits lists every place)
    NoLength,   // the text at Hits[0] has no length byte of its own before it, or
                // stands too near the file's start for the block
    PastEnd,    // the block at Base runs past the end of the file
    NoClosing,  // the closing marker is not at its place in the block at Base
};

struct BlockLocation {
    BlockSearch Result = BlockSearch::None;
    size_t Base = 0;
    std::vector<size_t> Hits;  // each place the opening text stands
};

BlockLocation LocateMarkedBlock(std::span<const uint8_t> file, const BlockLayout& layout);
