#include "fieldedit/picture.h"

#include "text/text.h"

namespace {

constexpr CharSet CharRange(uint8_t first, uint8_t last) {
    CharSet set{};
    for (uint16_t c = first; c <= last; ++c)
        set.Bits[c >> 3] = static_cast<uint8_t>(set.Bits[c >> 3] | (1u << (c & 7)));
    return set;
}

constexpr CharSet CharList(const char* chars) {
    CharSet set{};
    for (; *chars != 0; ++chars) {
        uint8_t c = static_cast<uint8_t>(*chars);
        set.Bits[c >> 3] = static_cast<uint8_t>(set.Bits[c >> 3] | (1u << (c & 7)));
    }
    return set;
}

constexpr CharSet operator|(CharSet a, CharSet b) {
    for (uint8_t i = 0; i < 32; ++i) a.Bits[i] = static_cast<uint8_t>(a.Bits[i] | b.Bits[i]);
    return a;
}

// Code page 437 keeps its accented letters, and the signs among them, here.
constexpr CharSet NationalLetters = CharRange(0x80, 0xA7);

constexpr uint16_t kTooManyRepeats = 256;

}  // namespace

constexpr CharSet PictureChars = CharList("#ABLSUXZ");
constexpr CharSet NumericChars = CharList(" -.0123456789");
constexpr CharSet LetterChars =
    CharList(" .") | CharRange('A', 'Z') | CharRange('a', 'z') | NationalLetters;
constexpr CharSet WordChars =
    CharRange('0', '9') | CharRange('A', 'Z') | CharRange('a', 'z') | NationalLetters;
constexpr CharSet WordSeparators = CharList(" $()*,-./:[\\]");
constexpr CharSet DigitChars = CharRange('0', '9');
// F5 (BFh) is missing on purpose: it clears the field.
constexpr CharSet ExitKeys = CharList("\r\x1B") | CharRange(0xBB, 0xBE) |     // F1-F4
                             CharRange(0xC0, 0xC4) |                          // F6-F10
                             CharRange(0xC8, 0xC9) | CharRange(0xD0, 0xD1) |  // Up PgUp Down PgDn
                             CharRange(0xD4, 0xF1) |  // Shift-, Ctrl-, Alt-F1 to F10
                             CharRange(0xF5, 0xF7) |  // Ctrl-End, Ctrl-PgDn, Ctrl-Home
                             CharRange(0x84, 0x84);   // Ctrl-PgUp

Text255 ExpandPicture(TextView picture) {
    Text255 result;
    result.Clear();
    bool bad = false;
    uint8_t i = 0;
    while (i < picture.Length) {
        if (!DigitChars.Has(picture[i])) {
            result += picture[i++];
            continue;
        }
        // Counted on only as far as 256: any larger count is as bad.
        uint16_t count = 0;
        while (i < picture.Length && DigitChars.Has(picture[i])) {
            count = static_cast<uint16_t>(count * 10 + (picture[i++] - '0'));
            if (count >= kTooManyRepeats) {
                count = kTooManyRepeats;
                bad = true;
            }
        }
        // A count at the very end has nothing to repeat and adds nothing.
        if (i < picture.Length) {
            for (uint16_t n = 0; n < count; ++n) result += picture[i];
            ++i;
        }
    }
    if (bad) return MakeText(Lit("BAD PIC"));
    return TrimRight(result);
}
