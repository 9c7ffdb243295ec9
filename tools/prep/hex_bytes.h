// Bytes written as hex digits, for what a description keeps but nobody
// reads: "5A4B53", blanks between the digits allowed, an optional "0x".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestral::prep {

std::string HexBytes(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text, std::string* error);

}  // namespace kestral::prep
