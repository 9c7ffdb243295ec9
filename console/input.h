// Keyboard and mouse as one stream of key codes. An ordinary key gives its
// CP437 character; an extended key its scan code OR 80h with ExtendedKey
// set. The mouse stands in for keys: buttons for Enter, Esc and F1,
// movements for the arrow keys.
#pragma once

#include <cstdint>

using KeyCode = uint8_t;

constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyEsc = 27;
constexpr KeyCode KeySpace = 32;
constexpr KeyCode KeyF1 = 0xBB;
constexpr KeyCode KeyUp = 0xC8;
constexpr KeyCode KeyDown = 0xD0;
constexpr KeyCode KeyLeft = 0xCB;
constexpr KeyCode KeyRight = 0xCD;

// ExtendedKey lives with the text utilities, whose case conversions read it.
extern KeyCode LastKey;
extern KeyCode LastMouseKey;
extern bool MousePresent;
extern bool EnhancedKeyboard;

// Low byte the key code, high byte the value for ExtendedKey. Entries 1-7
// by button bits (bit 0 left, 1 right, 2 middle), 8-11 up, down, left,
// right.
extern const uint16_t MouseKeyTable[11];

KeyCode GetKey();
bool KeyOrMouseWaiting();
void FlushKeys();
void TimedPause(double seconds);
void ReadMouse(uint8_t& buttons, int16_t& column, int16_t& row);
void PlaceMouse(int16_t column, int16_t row);
