// Texts are UTF-8 in a description and code page 437 in the block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestral::prep {

// The code page 437 bytes of a UTF-8 text; nullopt, with a message naming
// the first character the code page cannot hold, when there is one.
std::optional<std::vector<uint8_t>> EncodeCp437(std::string_view utf8, std::string* error);

// Where the first byte that does not begin a valid UTF-8 sequence stands;
// npos when all of `text` is UTF-8.
size_t InvalidUtf8At(std::string_view text);

// The UTF-8 of code page 437 bytes, each byte as the glyph the screen shows
// for it, so that every byte comes back from EncodeCp437 as it was. Byte 00h
// has no glyph of its own and becomes U+0000.
std::string DecodeCp437(std::span<const uint8_t> bytes);

}  // namespace kestral::prep
