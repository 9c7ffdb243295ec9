// The words the enhanced keyboard BIOS (INT 16h function 10h) queues for
// keys held with Shift, Ctrl or Alt. Where two modifiers are held, Alt wins
// over Ctrl and Ctrl over Shift, as in the BIOS. 0 means the BIOS queues
// nothing for that combination.
#pragma once

#include <cstdint>

// As terminals number them: a modifier parameter is 1 + their sum.
constexpr unsigned ShiftModifier = 1;
constexpr unsigned AltModifier = 2;
constexpr unsigned CtrlModifier = 4;

enum class NamedKey : uint8_t {
    Up,
    Down,
    Right,
    Left,
    Home,
    End,
    Insert,
    Delete,
    PageUp,
    PageDown,
    Centre,  // keypad 5 with Num Lock off
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

uint16_t BiosWordForNamedKey(NamedKey key, unsigned modifiers);

// A key that produces a character: a Unicode code point as kitty and
// xterm's modifyOtherKeys report it, or a C0 control character as a
// terminal sends it for Ctrl with a letter or Enter, Tab, Backspace, Esc.
uint16_t BiosWordForCharKey(uint32_t codePoint, unsigned modifiers);
