// PC text attributes as a description writes them: by their colours
// ("bright white on blue", "blinking yellow on red") or as a hex byte
// ("0x1F"). Bits 0-3 are the foreground, 4-6 the background, 7 blinking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestral::prep {

std::string AttributeName(uint8_t attr);
std::string AttributeHex(uint8_t attr);

// Either form, in any case; nullopt with a message when it is neither.
std::optional<uint8_t> ParseAttribute(std::string_view text, std::string* error);

}  // namespace kestral::prep
