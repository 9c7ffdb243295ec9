// Keystrokes as the keyboard BIOS queues them: AH the scan code, AL the
// character (0 for keys without one, 0E0h for the grey keys of an enhanced
// keyboard, which is what a terminal's cursor and editing keys are).
#pragma once

#include <cstdint>
#include <string>

// The word for a typed CP437 character on a US layout; national characters
// and graphics get scan code 0, as typed with Alt and the keypad.
uint16_t BiosWordForChar(uint8_t c);
// The word for a key named as scripts name it ("Enter", "F1", "Ctrl-Left",
// "Alt-F3", a single printable character ...). False for an unknown name.
bool BiosWordForName(const std::string& name, uint16_t* word);
