/*
 * Translates between CP437 bytes and Unicode. One glyph table serves both ways: a byte indexes it
 * directly, and at compile time its UTF-8 strings are decoded and sorted, together with a few
 * aliases, into a reverse table for binary search. Two code points that collide stop the build.
 */
#include "platform/host/common/cp437.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kGlyphs[256] = {
    " ", "☺", "☻",  "♥",      "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼", "►",  "◄",
    "↕", "‼", "¶",  "§",      "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",
    "$", "%", "&",  "'",      "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4",  "5",
    "6", "7", "8",  "9",      ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F",  "G",
    "H", "I", "J",  "K",      "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",  "Y",
    "Z", "[", "\\", "]",      "^", "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",  "k",
    "l", "m", "n",  "o",      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}",
    "~", "⌂", "Ç",  "ü",      "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä",  "Å",
    "É", "æ", "Æ",  "ô",      "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",  "í",
    "ó", "ú", "ñ",  "Ñ",      "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓",  "│",
    "┤", "╡", "╢",  "╖",      "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─",  "┼",
    "╞", "╟", "╚",  "╔",      "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓",  "╫",
    "╪", "┘", "┌",  "█",      "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ",  "Θ",
    "Ω", "δ", "∞",  "φ",      "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·",  "√",
    "ⁿ", "²", "■",  "\u00A0",
};

struct Mapping {
    uint32_t CodePoint;
    uint8_t Byte;
    constexpr bool operator<(const Mapping& other) const { return CodePoint < other.CodePoint; }
};

// Letters that fonts and keyboards give under a second name: the Greek
// letters the code page's designers let stand for the German sharp s, the
// micro sign and the ohm sign.
constexpr Mapping kAliases[] = {
    {0x03B2, 0xE1},  // β
    {0x03BC, 0xE6},  // μ
    {0x2126, 0xEA},  // Ω
    {0x2205, 0xED},  // ∅
    {0x2208, 0xEE},  // ∈
};

// Reads one UTF-8 character of one to three bytes, which covers the table; a four-byte character
// would not fit these cases. For é, C3h A9h, the two-byte case gives (03h << 6) | 29h = E9h.
constexpr uint32_t DecodeGlyph(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
    if (s.size() == 1) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

constexpr size_t kMapped = 256 - 1 + std::size(kAliases);  // 00h is no one's glyph

constexpr std::array<Mapping, kMapped> BuildReverse() {
    std::array<Mapping, kMapped> map{};
    size_t n = 0;
    // Starts at 1 because 00h and 20h both show a blank, and a space has to come back as 20h.
    for (int c = 1; c < 256; ++c) map[n++] = {DecodeGlyph(kGlyphs[c]), static_cast<uint8_t>(c)};
    for (const Mapping& alias : kAliases) map[n++] = alias;
    // The binary search in Cp437FromUnicode and the comparison of neighbours in AllDistinct both
    // rely on this order.
    std::sort(map.begin(), map.end());
    return map;
}

constexpr std::array<Mapping, kMapped> kReverse = BuildReverse();

constexpr bool AllDistinct() {
    for (size_t i = 1; i < kReverse.size(); ++i)
        if (kReverse[i - 1].CodePoint == kReverse[i].CodePoint) return false;
    return true;
}
static_assert(AllDistinct(), "two CP437 bytes claim one code point");
// Checks one two-byte and one three-byte glyph, which also catches a table shifted by an entry
// missing before them.
static_assert(DecodeGlyph(kGlyphs[0x82]) == 0xE9 && DecodeGlyph(kGlyphs[0xC4]) == 0x2500);

}  // namespace

std::string_view Cp437Glyph(uint8_t c) {
    return kGlyphs[c];
}

// The 0 in the probe has no effect, as Mapping compares code points only. Aliases work one way: β
// gives E1h, but Cp437Glyph shows E1h as ß. Control codes such as U+000D give -1.
int Cp437FromUnicode(uint32_t codePoint) {
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), Mapping{codePoint, 0});
    if (it == kReverse.end() || it->CodePoint != codePoint) return -1;
    return it->Byte;
}
