/*
 * Decodes one UTF-8 sequence at a time: the lead byte gives the length, each further byte adds six
 * bits, and the finished code point is checked last.
 */
#include "platform/host/common/utf8.h"

Utf8Sequence ReadUtf8(const uint8_t* bytes, size_t count) {
    uint8_t lead = bytes[0];
    if (lead < 0x80) return {Utf8Sequence::Valid, lead, 1};
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4) return {Utf8Sequence::Invalid, 0, 1};
    uint32_t codePoint = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (i == count) return {Utf8Sequence::Incomplete, 0, count};
        if ((bytes[i] & 0xC0) != 0x80) return {Utf8Sequence::Invalid, 0, i};
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    }
    // Indexed by length, the smallest code point needing that many bytes: E0 80 80 decodes to 0,
    // below 0x800, so is refused.
    static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid = codePoint >= kShortest[length] && codePoint <= 0x10FFFF &&
                 (codePoint < 0xD800 || codePoint > 0xDFFF);
    return {valid ? Utf8Sequence::Valid : Utf8Sequence::Invalid, codePoint, length};
}
