#include "platform/host/frontend/terminal/key_words.h"

#include "platform/host/common/cp437.h"
#include "platform/host/vpc/bios_keys.h"

namespace {

struct Words {
    uint16_t Plain, Shift, Ctrl, Alt;
};

// The cursor and editing keys are the grey ones (AL = 0E0h) except with Alt,
// where the BIOS gives AL = 0 for both sets.
constexpr Words kNamedKeyWords[] = {
    {0x48E0, 0x48E0, 0x8DE0, 0x9800},  // Up
    {0x50E0, 0x50E0, 0x91E0, 0xA000},  // Down
    {0x4DE0, 0x4DE0, 0x74E0, 0x9D00},  // Right
    {0x4BE0, 0x4BE0, 0x73E0, 0x9B00},  // Left
    {0x47E0, 0x47E0, 0x77E0, 0x9700},  // Home
    {0x4FE0, 0x4FE0, 0x75E0, 0x9F00},  // End
    {0x52E0, 0x52E0, 0x92E0, 0xA200},  // Insert
    {0x53E0, 0x53E0, 0x93E0, 0xA300},  // Delete
    {0x49E0, 0x49E0, 0x84E0, 0x9900},  // PageUp
    {0x51E0, 0x51E0, 0x76E0, 0xA100},  // PageDown
    {0x4C00, 0x4C00, 0x8F00, 0x0000},  // Centre
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};
static_assert(std::size(kNamedKeyWords) == static_cast<size_t>(NamedKey::F12) + 1);

uint16_t Pick(const Words& words, unsigned modifiers) {
    if (modifiers & AltModifier) return words.Alt;
    if (modifiers & CtrlModifier) return words.Ctrl;
    if (modifiers & ShiftModifier) return words.Shift;
    return words.Plain;
}

// kitty reports a shifted key by its unshifted character; so does xterm for
// some layouts. The US layout's pairs.
char Shifted(char c) {
    constexpr const char* kPlain = "`1234567890-=[]\\;',./";
    constexpr const char* kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    for (int i = 0; kPlain[i] != 0; ++i)
        if (kPlain[i] == c) return kShifted[i];
    return c;
}

uint8_t ScanOf(char c) {
    return static_cast<uint8_t>(BiosWordForChar(static_cast<uint8_t>(c)) >> 8);
}

uint16_t AltWord(char c) {
    if (c == ' ') return 0x3920;
    uint8_t scan = ScanOf(c);
    // The top row's Alt codes sit apart, at 78h-83h.
    if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<uint8_t>(scan + 0x76);
    return static_cast<uint16_t>(scan << 8);
}

uint16_t CtrlWord(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>((ScanOf(c) << 8) | (c - '@'));
    switch (c) {
        case '@':
        case '2':
        case ' ':
            return 0x0300;
        case '[':
        case '{':
            return 0x1A1B;
        case '\\':
        case '|':
            return 0x2B1C;
        case ']':
        case '}':
            return 0x1B1D;
        case '^':
        case '6':
            return 0x071E;
        case '_':
        case '-':
            return 0x0C1F;
        default:
            return 0;
    }
}

}  // namespace

uint16_t BiosWordForNamedKey(NamedKey key, unsigned modifiers) {
    return Pick(kNamedKeyWords[static_cast<size_t>(key)], modifiers);
}

uint16_t BiosWordForCharKey(uint32_t codePoint, unsigned modifiers) {
    switch (codePoint) {
        case 0x0D:
            return Pick({0x1C0D, 0x1C0D, 0x1C0A, 0x1C00}, modifiers);
        case 0x0A:
            return Pick({0x1C0A, 0x1C0A, 0x1C0A, 0x1C00}, modifiers);
        case 0x09:
            return Pick({0x0F09, 0x0F00, 0x9400, 0xA500}, modifiers);
        case 0x08:
        case 0x7F:
            return Pick({0x0E08, 0x0E08, 0x0E7F, 0x0E00}, modifiers);
        case 0x1B:
            return Pick({0x011B, 0x011B, 0x011B, 0x0100}, modifiers);
        default:
            break;
    }
    if (codePoint < 0x20) {
        // The C0 character a terminal sends for Ctrl with '@' to '_'.
        char c = static_cast<char>(codePoint + 0x40);
        return (modifiers & AltModifier) ? AltWord(c) : CtrlWord(c);
    }
    if (codePoint < 0x7F) {
        char c = static_cast<char>(codePoint);
        if (modifiers & ShiftModifier) c = Shifted(c);
        if (modifiers & AltModifier) return AltWord(c);
        if (modifiers & CtrlModifier) return CtrlWord(c);
        return BiosWordForChar(static_cast<uint8_t>(c));
    }
    int c = Cp437FromUnicode(codePoint);
    // The glyphs of 01h-1Fh would reach the program as control keys.
    if (c < 0x20) return 0;
    return BiosWordForChar(static_cast<uint8_t>(c));
}
