/*
 * Translates a BIOS keystroke word into the QEMU key names to press together, modifier first.
 * PcKeysForWord splits the word into scan code and character and tries the grey keys, the function
 * keys, Shift-Tab and the main block in that order. The order matters because the scan code ranges
 * of the first two overlap, and a miss in one has to fall through to the next.
 */
#include "tools/qemu/pc_keys.h"

#include <cstdio>
#include <cstring>

namespace {

// The keys of scan codes 01h..39h of a US keyboard, by QEMU's names.
const char* const kScanKeys[0x3A] = {
    nullptr,
    "esc",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    "0",
    "minus",
    "equal",
    "backspace",
    "tab",
    "q",
    "w",
    "e",
    "r",
    "t",
    "y",
    "u",
    "i",
    "o",
    "p",
    "bracket_left",
    "bracket_right",
    "ret",
    nullptr,
    "a",
    "s",
    "d",
    "f",
    "g",
    "h",
    "j",
    "k",
    "l",
    "semicolon",
    "apostrophe",
    "grave_accent",
    nullptr,
    "backslash",
    "z",
    "x",
    "c",
    "v",
    "b",
    "n",
    "m",
    "comma",
    "dot",
    "slash",
    nullptr,
    nullptr,
    nullptr,
    "spc",
};

// The grey keys of an enhanced keyboard, alone and with Ctrl.
struct GreyKey {
    // The BIOS scan code, which for these keys changes with Ctrl: Left is 4Bh alone and 73h with
    // Ctrl. The code alone thus tells whether Ctrl is pressed.
    uint8_t Scan;
    const char* Key;
    bool Ctrl;
};
constexpr GreyKey kGreyKeys[] = {
    {0x47, "home", false},   {0x48, "up", false},     {0x49, "pgup", false}, {0x4B, "left", false},
    {0x4D, "right", false},  {0x4F, "end", false},    {0x50, "down", false}, {0x51, "pgdn", false},
    {0x52, "insert", false}, {0x53, "delete", false}, {0x73, "left", true},  {0x74, "right", true},
    {0x75, "end", true},     {0x76, "pgdn", true},    {0x77, "home", true},  {0x84, "pgup", true},
};

// Characters a US keyboard gives with Shift.
bool Shifted(uint8_t c) {
    // strchr also finds the terminating zero, so a zero character would count as shifted. The
    // caller asks only about 20h to 7Eh.
    return (c >= 'A' && c <= 'Z') || std::strchr("!@#$%^&*()_+{}|:\"<>?~", c) != nullptr;
}

bool FunctionKey(uint8_t scan, std::vector<std::string>* keys) {
    static const struct {
        // The scan codes of F1 and F11 under one modifier. F1 to F10 follow each other from Base,
        // while F11 and F12 are a separate pair.
        uint8_t Base, F11;
        const char* Modifier;
    } kinds[] = {
        {0x3B, 0x85, nullptr}, {0x54, 0x87, "shift"}, {0x5E, 0x89, "ctrl"}, {0x68, 0x8B, "alt"}};
    for (const auto& kind : kinds) {
        int n = 0;
        // Scan code 5Fh lies in the Ctrl row at 5Eh and gives n = 2, so "ctrl", "f2". 8Ch is one
        // past the Alt row's F11 and gives n = 12.
        if (scan >= kind.Base && scan < kind.Base + 10)
            n = scan - kind.Base + 1;
        else if (scan == kind.F11 || scan == kind.F11 + 1)
            n = 11 + scan - kind.F11;
        if (n == 0) continue;
        if (kind.Modifier) keys->push_back(kind.Modifier);
        keys->push_back(std::string("f").append(std::to_string(n)));
        return true;
    }
    return false;
}

}  // namespace

bool PcKeysForWord(uint16_t word, std::vector<std::string>* keys, std::string* why) {
    keys->clear();
    auto scan = static_cast<uint8_t>(word >> 8);
    auto c = static_cast<uint8_t>(word & 0xFF);
    // Grey keys arrive with the character E0h or 0. Shift-F1, 5400h, also gets in here, matches no
    // entry and goes on to FunctionKey.
    if (c == 0xE0 || (c == 0 && scan >= 0x47)) {
        for (const auto& g : kGreyKeys)
            if (g.Scan == scan) {
                if (g.Ctrl) keys->push_back("ctrl");
                keys->push_back(g.Key);
                return true;
            }
    }
    if (c == 0 && FunctionKey(scan, keys)) return true;
    if (c == 0 && scan == 0x0F) {
        *keys = {"shift", "tab"};
        return true;
    }
    // A zero character is accepted only for the space bar, so 1E00h is refused although its scan
    // code has a key.
    if (scan > 0 && scan < 0x3A && kScanKeys[scan] && (c != 0 || scan == 0x39)) {
        // 1E41h is scan code 1Eh with 'A' and becomes "shift", "a". Enter and Esc have characters
        // below 20h and get no Shift.
        if (c >= 0x20 && c < 0x7F && Shifted(c)) keys->push_back("shift");
        keys->push_back(kScanKeys[scan]);
        return true;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", word);
    *why = std::string("no key of a US keyboard types the keystroke ") + hex +
           " (national characters are typed with Alt and the keypad, which QEMU cannot hold)";
    return false;
}
