/*
 * Converts text between UTF-8 and code page 437 one character at a time. The encoder and the
 * validity check walk their input through the same decoder, which moves the index only past a
 * sequence it accepts, so after a failure the index still stands on the lead byte. Zero bypasses
 * the glyph functions in both directions, and so survives a round trip.
 */
#include "tools/prep/cp437_text.h"

#include <cstdio>

#include "platform/host/common/cp437.h"

namespace kestral::prep {
namespace {

// One code point from the front of `s`; false on a malformed sequence.
bool NextCodePoint(std::string_view s, size_t* i, uint32_t* cp) {
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
    uint32_t lead = b(*i);
    // The high bits of the lead byte give the length: C3h >> 5 is 6, so two bytes. A stray
    // continuation byte such as 80h matches no row and gives 0.
    size_t n = lead < 0x80         ? 1
               : (lead >> 5) == 6  ? 2
               : (lead >> 4) == 14 ? 3
               : (lead >> 3) == 30 ? 4
                                   : 0;
    if (n == 0 || *i + n > s.size()) return false;
    // Drops the length bits. C3h A9h leaves 3 here, and the loop makes it 3 << 6 | 29h = E9h.
    uint32_t value = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(*i + k) & 0xC0) != 0x80) return false;
        value = (value << 6) | (b(*i + k) & 0x3F);
    }
    *i += n;
    *cp = value;
    return true;
}

std::string Describe(uint32_t cp, std::string_view glyph) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    // A control character would garble the message; its code says enough.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return std::string(code) + " (a control character)";
    return std::string(1, '\'').append(glyph).append("' (").append(code).append(")");
}

}  // namespace

size_t InvalidUtf8At(std::string_view text) {
    size_t i = 0;
    uint32_t cp = 0;
    while (i < text.size())
        if (!NextCodePoint(text, &i, &cp)) return i;
    return std::string_view::npos;
}

std::optional<std::vector<uint8_t>> EncodeCp437(std::string_view utf8, std::string* error) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t start = i;
        uint32_t cp = 0;
        if (!NextCodePoint(utf8, &i, &cp)) {
            *error = "the text is not valid UTF-8";
            return std::nullopt;
        }
        int c = cp == 0 ? 0 : Cp437FromUnicode(cp);
        // Each character gives one byte, so bytes.size() + 1 is the character's position counted
        // from 1, not its byte offset.
        if (c < 0) {
            *error = "character " + std::to_string(bytes.size() + 1) + ", " +
                     Describe(cp, utf8.substr(start, i - start)) +
                     ", has no place in code page 437";
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

std::string DecodeCp437(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t c : bytes) {
        if (c == 0)
            text += '\0';
        else
            text += Cp437Glyph(c);
    }
    return text;
}

}  // namespace kestral::prep
