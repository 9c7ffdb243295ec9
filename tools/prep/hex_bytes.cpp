/*
 * Turns bytes into upper-case hex and hex text back into bytes; ParseHexBytes reads what HexBytes
 * writes and accepts lower-case digits as well.
 */
#include "tools/prep/hex_bytes.h"

namespace kestral::prep {
namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HexBytes(std::span<const uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += Digits[b >> 4];
        text += Digits[b & 0x0F];
    }
    return text;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text, std::string* error) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    // Blanks are gone by now, so "0 x5A" loses its prefix too. Empty text gives an empty result,
    // not an error.
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.erase(0, 2);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int high = Digit(digits[i]);
        // An odd last digit has no partner and is refused: "5A4" fails at the 4 instead of being
        // padded.
        int low = i + 1 < digits.size() ? Digit(digits[i + 1]) : -1;
        if (high < 0 || low < 0) {
            *error = std::string(1, '"').append(text) + "\" is not bytes in hex, two digits each";
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace kestral::prep
