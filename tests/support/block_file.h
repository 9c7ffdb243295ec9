// The configuration block in a built installer file, found by the text of
// its opening marker, which follows the marker's length byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestral::e2e {

// Where the opening marker's text stands in the block.
size_t OpeningMarkerTextOffset();
// Every place the opening marker's text stands in the file.
std::vector<size_t> OpeningMarkerTexts(const std::vector<uint8_t>& file);
// Where the block starts: the first marker's text less its offset. Throws
// std::runtime_error when the file holds no block.
size_t BlockStart(const std::vector<uint8_t>& file);

}  // namespace kestral::e2e
