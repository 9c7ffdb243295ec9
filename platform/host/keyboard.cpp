// The keyboard services of the virtual PC: the standard read with its
// pending scan code, and the enhanced BIOS functions.
#include "platform/host/vpc/machine.h"
#include "platform/platform.h"

bool ConKeyPressed() {
    Machine& m = TheMachine();
    return m.PendingScan >= 0 || m.KeyWaiting();
}

uint8_t ConReadKey() {
    Machine& m = TheMachine();
    if (m.PendingScan >= 0) {
        uint8_t scan = static_cast<uint8_t>(m.PendingScan);
        m.PendingScan = -1;
        return scan;
    }
    m.WaitForKey();
    uint16_t word = m.PopKey();
    uint8_t ch = static_cast<uint8_t>(word & 0xFF);
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    // The standard service hands the grey keys of an enhanced keyboard over
    // as their keypad twins: 0 then the scan code. A typed character 0E0h
    // (scan code 0) stays a character.
    if (ch == 0xE0 && scan != 0) ch = 0;
    if (ch == 0) m.PendingScan = scan;
    return ch;
}

uint8_t BiosShiftFlags() {
    return TheMachine().ShiftFlags;
}

uint8_t BiosEnhancedShiftFlags(uint8_t al) {
    Machine& m = TheMachine();
    return m.Settings().EnhancedKeyboard ? m.ShiftFlags : al;
}

uint16_t BiosReadKeyEnhanced() {
    Machine& m = TheMachine();
    m.WaitForKey();
    return m.PopKey();
}

bool BiosKeyWaitingEnhanced() {
    return TheMachine().KeyWaiting();
}
