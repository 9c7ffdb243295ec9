/*
 * Turns characters and key names into the words a PC keyboard BIOS would queue, scan code high and
 * character low. A name is tried as a single character first, then in a table of named keys, and
 * last as a function key whose code is worked out from its number. The tables are constant and no
 * state is kept between calls.
 */
#include "platform/host/vpc/bios_keys.h"

#include <cstring>

namespace {

// Scan codes of the US layout for 20h..7Eh.
constexpr uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  // space ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0-7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A-G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P-W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a-g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p-w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

struct KeyNameWord {
    const char* Name;
    uint16_t Word;
};

// Names must match exactly, case and hyphen included.
constexpr KeyNameWord kKeyNameWords[] = {
    {"Enter", 0x1C0D},     {"Esc", 0x011B},        {"Tab", 0x0F09},       {"Shift-Tab", 0x0F00},
    {"Backspace", 0x0E08}, {"Space", 0x3920},      {"Up", 0x48E0},        {"Down", 0x50E0},
    {"Left", 0x4BE0},      {"Right", 0x4DE0},      {"Home", 0x47E0},      {"End", 0x4FE0},
    {"PgUp", 0x49E0},      {"PgDn", 0x51E0},       {"Ins", 0x52E0},       {"Del", 0x53E0},
    {"Ctrl-Left", 0x73E0}, {"Ctrl-Right", 0x74E0}, {"Ctrl-Home", 0x77E0}, {"Ctrl-End", 0x75E0},
    {"Ctrl-PgUp", 0x84E0}, {"Ctrl-PgDn", 0x76E0},
};

// F1..F10 scan codes start at 3Bh; with Shift at 54h, Ctrl 5Eh, Alt 68h.
// F11 and F12 have codes of their own.
bool FunctionKey(const std::string& name, uint16_t* word) {
    static const struct {
        const char* Prefix;
        uint8_t Base;
        uint8_t F11;
    } kinds[] = {
        {"F", 0x3B, 0x85}, {"Shift-F", 0x54, 0x87}, {"Ctrl-F", 0x5E, 0x89}, {"Alt-F", 0x68, 0x8B}};
    for (const auto& kind : kinds) {
        size_t n = std::strlen(kind.Prefix);
        // A name that is only the prefix is passed over, so there is at least one digit to look at
        // below.
        if (name.size() <= n || name.compare(0, n, kind.Prefix) != 0) continue;
        std::string digits = name.substr(n);
        // Two digits at most and no leading zero: "F01" and "F100" are refused.
        if (digits.size() > 2 || digits[0] == '0') return false;
        int number = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + (c - '0');
        }
        // "Shift-F3" gives 54h + 2, so 5600h, and "F12" gives 85h + 1, so 8600h; the character
        // byte stays 0.
        if (number >= 1 && number <= 10)
            *word = static_cast<uint16_t>((kind.Base + number - 1) << 8);
        else if (number == 11 || number == 12)
            *word = static_cast<uint16_t>((kind.F11 + number - 11) << 8);
        else
            return false;
        return true;
    }
    return false;
}

}  // namespace

uint16_t BiosWordForChar(uint8_t c) {
    // 'A' is 41h, so entry 21h of the table gives 1Eh and the word is 1E41h.
    if (c >= 0x20 && c <= 0x7E) return static_cast<uint16_t>((kPrintableScan[c - 0x20] << 8) | c);
    // Control characters get scan code 0 as well: 0Dh gives 000Dh, while the name "Enter" gives
    // 1C0Dh.
    return c;
}

bool BiosWordForName(const std::string& name, uint16_t* word) {
    // The space is left out here and has to be named "Space". A lone "F" is the letter, not an
    // unfinished function key.
    if (name.size() == 1 && name[0] > 0x20 && name[0] <= 0x7E) {
        *word = BiosWordForChar(static_cast<uint8_t>(name[0]));
        return true;
    }
    for (const auto& key : kKeyNameWords) {
        if (name == key.Name) {
            *word = key.Word;
            return true;
        }
    }
    return FunctionKey(name, word);
}
