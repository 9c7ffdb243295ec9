/*
 * Builds the report front to back in the caller's array, with one running index that the helpers
 * advance by reference and that ends as the length.
 */
#include "platform/shared/run_error_text.h"

namespace {

void Append(char* out, uint8_t& n, const char* text) {
    while (*text) out[n++] = *text++;
}

void AppendHex4(char* out, uint8_t& n, uint16_t value) {
    const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out[n++] = digits[(value >> shift) & 15];
}

}  // namespace

uint8_t FormatRunError(uint8_t code, uint16_t segment, uint16_t offset,
                       char (&out)[RunErrorTextCapacity]) {
    uint8_t n = 0;
    Append(out, n, "Runtime error ");
    // Three digits hold the largest byte, 255. They come out lowest first, so 203 is stored as 3,
    // 0, 2 and copied backwards.
    char digits[3];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + code % 10);
        code = static_cast<uint8_t>(code / 10);
    } while (code);
    while (count) out[n++] = digits[--count];
    Append(out, n, " at ");
    AppendHex4(out, n, segment);
    out[n++] = ':';
    AppendHex4(out, n, offset);
    out[n++] = '.';
    out[n] = 0;
    return n;
}
