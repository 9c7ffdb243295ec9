/*
 * Trims, searches, lays out and re-cases counted texts read through views, so the source stays
 * untouched. The trims only find the bounds and leave the copying to Slice, while CenterText is
 * two passes of PadText. UpperChar and LowerChar depend on the shared ExtendedKey, which UpperText
 * clears before it goes to the table directly.
 */
#include "text/text.h"

bool ExtendedKey = false;

namespace {

constexpr uint8_t Blank = 32;

// Widths and counts beyond what a text holds count as a full text, so that
// padding on the left can never push the text itself out of the result.
uint8_t ClampToText(int16_t n) {
    if (n <= 0) return 0;
    return n > 255 ? uint8_t{255} : static_cast<uint8_t>(n);
}

// The caller keeps from + count within the text's length; nothing is checked here.
Text255 Slice(TextView text, uint8_t from, uint8_t count) {
    Text255 result;
    AssignText(result.Raw(), 255, TextView{text.Chars + from, count});
    return result;
}

}  // namespace

bool IsBlank(TextView text) {
    for (uint8_t i = 0; i < text.Length; ++i) {
        if (text[i] != Blank) return false;
    }
    return true;
}

Text255 TrimRight(TextView text) {
    uint8_t n = text.Length;
    while (n > 0 && text[static_cast<uint8_t>(n - 1)] == Blank) --n;
    return Slice(text, 0, n);
}

Text255 TrimLeft(TextView text) {
    uint8_t i = 0;
    while (i < text.Length && text[i] == Blank) ++i;
    // For an all-blank text i equals the length, so the count is 0 and the result empty.
    return Slice(text, i, static_cast<uint8_t>(text.Length - i));
}

Text255 StripBlanks(TextView text) {
    Text255 result;
    // Appending reads the length byte, which a new Text255 leaves unset.
    result.Clear();
    for (uint8_t i = 0; i < text.Length; ++i) {
        if (text[i] != Blank) result += text[i];
    }
    return result;
}

uint8_t CharPos(TextView text, uint8_t c) {
    for (uint8_t i = 0; i < text.Length; ++i)
        if (text[i] == c) return static_cast<uint8_t>(i + 1);
    return 0;
}

uint8_t LastCharPos(TextView text, uint8_t c) {
    // Counting i one above the index makes it the position to return and lets the unsigned loop
    // stop at 0.
    for (uint8_t i = text.Length; i > 0; --i)
        if (text[static_cast<uint8_t>(i - 1)] == c) return i;
    return 0;
}

void RepeatChar(Text255& target, int16_t count, uint8_t c) {
    uint8_t n = ClampToText(count);
    for (uint8_t i = 0; i < n; ++i) target.Chars[i] = c;
    target.SetLength(n);
}

Text255 PadText(TextView text, int16_t width, bool padRight) {
    uint8_t w = ClampToText(width);
    Text255 result;
    if (text.Length >= w) {
        result = text;
    } else if (padRight) {
        result = text;
        while (result.Length() < w) result += Blank;
    } else {
        // The text is shorter than w here, so blanks and text together make exactly w and nothing
        // is cut.
        RepeatChar(result, static_cast<int16_t>(w - text.Length), Blank);
        result += text;
    }
    return result;
}

Text255 CenterText(TextView text, int16_t width) {
    uint8_t w = ClampToText(width);
    if (text.Length >= w) return MakeText(text);
    // Three characters in width 10 give half = 3: padded right to 7, then left to 10, they get 3
    // blanks before and 4 after.
    uint8_t half = static_cast<uint8_t>((w - text.Length) / 2);
    return PadText(PadText(text, static_cast<int16_t>(w - half), true), w, false);
}

uint8_t UpperChar(uint8_t c) {
    return ExtendedKey ? c : UpperTable[c];
}

uint8_t LowerChar(uint8_t c) {
    return ExtendedKey ? c : LowerTable[c];
}

Text255 UpperText(TextView text) {
    // A text is characters, never scan codes, whatever key came last.
    ExtendedKey = false;
    Text255 result;
    result.Clear();
    for (uint8_t i = 0; i < text.Length; ++i) result += UpperTable[text[i]];
    return result;
}
