// Keystrokes as a person types them on the PC's keyboard: a BIOS word of a
// script (AH scan code, AL character) as the keys QEMU presses together,
// in QEMU's names ("shift", "a").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False, with `why`, for a word no key of a US keyboard gives (a national
// character, which a person types with Alt and the keypad).
bool PcKeysForWord(uint16_t word, std::vector<std::string>* keys, std::string* why);
