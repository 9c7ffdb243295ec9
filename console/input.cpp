/*
 * Merges mouse and keyboard into one stream of key codes. GetKey idles until KeyOrMouseWaiting
 * reports something, then looks at the mouse before it reads the keyboard. Movement is measured as
 * the pointer's distance from a centre cell, so the pointer goes back there after each mouse key.
 * LastMouseKey carries the last direction over to the next call, and ExtendedKey tells callers how
 * to read the returned code.
 */
#include "console/input.h"

#include "platform/platform.h"
#include "text/text.h"

KeyCode LastKey = 0;
KeyCode LastMouseKey = 0;
bool MousePresent = false;
bool EnhancedKeyboard = false;

const uint16_t MouseKeyTable[11] = {
    0x000D, 0x001B, 0x01BB, 0x01BB, 0x01BB, 0x01BB, 0x01BB,  // buttons
    0x01C8, 0x01D0, 0x01CB, 0x01CD,                          // up, down, left, right
};

namespace {

constexpr int16_t kCentreColumn = 40;
constexpr int16_t kCentreRow = 13;

// Asks the same service that GetKey will read from.
bool KeystrokeWaiting() {
    return EnhancedKeyboard ? BiosKeyWaitingEnhanced() : ConKeyPressed();
}

// The index counts from 1; a button mask of 0 has no entry, so callers test for it first.
uint16_t MouseEntry(uint8_t index) {
    return MouseKeyTable[index - 1];
}

// The direction the mouse has moved from the centre cell, tested along the
// axis of the previous mouse key first, so a diagonal movement goes on the
// way it went. False when the mouse is in the centre.
bool MouseDirection(int16_t column, int16_t row, uint16_t* candidate) {
    // With the pointer at column 42, row 15, a previous Left or Right gives Right; after another
    // key the rows are tested first and it gives Down.
    bool sideways = LastMouseKey == static_cast<KeyCode>(MouseEntry(11)) ||
                    LastMouseKey == static_cast<KeyCode>(MouseEntry(10));
    const bool vertical[4] = {row > kCentreRow, row<kCentreRow, column> kCentreColumn,
                              column < kCentreColumn};
    const uint8_t verticalEntries[4] = {9, 8, 11, 10};
    const bool horizontal[4] = {column > kCentreColumn, column<kCentreColumn, row> kCentreRow,
                                row < kCentreRow};
    const uint8_t horizontalEntries[4] = {11, 10, 9, 8};
    for (int i = 0; i < 4; ++i) {
        if (sideways ? horizontal[i] : vertical[i]) {
            *candidate = MouseEntry(sideways ? horizontalEntries[i] : verticalEntries[i]);
            return true;
        }
    }
    return false;
}

}  // namespace

void ReadMouse(uint8_t& buttons, int16_t& column, int16_t& row) {
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    MouseStatus(&bx, &cx, &dx);
    buttons = static_cast<uint8_t>(bx & 7);
    // PlaceMouse(40, 13) sets 315 and 99; here (315 + 4) / 8 + 1 is 40 and (99 + 4) / 8 + 1 is 13,
    // so a pointer at rest reads as centred.
    column = static_cast<int16_t>((cx + 4) / 8 + 1);
    row = static_cast<int16_t>((dx + 4) / 8 + 1);
}

void PlaceMouse(int16_t column, int16_t row) {
    MouseSetPosition(static_cast<uint16_t>(8 * column - 5), static_cast<uint16_t>(8 * row - 5));
}

bool KeyOrMouseWaiting() {
    if (MousePresent) {
        uint8_t buttons = 0;
        int16_t column = 0;
        int16_t row = 0;
        ReadMouse(buttons, column, row);
        if (buttons != 0 || column != kCentreColumn || row != kCentreRow) return true;
    }
    return KeystrokeWaiting();
}

KeyCode GetKey() {
    while (!KeyOrMouseWaiting()) IdleHint();
    ExtendedKey = false;
    bool got = false;
    uint16_t candidate = 0;
    if (MousePresent) {
        // Read at least once: a click waiting beside a keystroke comes first.
        do {
            uint8_t buttons = 0;
            int16_t column = 0;
            int16_t row = 0;
            ReadMouse(buttons, column, row);
            if (buttons != 0) {
                // A second button pressed within 50 ms makes a chord.
                uint8_t first = buttons;
                Delay(50);
                ReadMouse(buttons, column, row);
                // A click already released by the second read keeps its first button mask.
                if (buttons == 0) buttons = first;
            }
            if (buttons != 0) {
                candidate = MouseEntry(buttons);
                got = true;
                // The key is delivered once every button is up again.
                uint8_t held = buttons;
                while (held != 0) {
                    ReadMouse(held, column, row);
                    if (held != 0) IdleHint();
                }
            } else {
                got = MouseDirection(column, row, &candidate);
                if (!got) IdleHint();
            }
        } while (!got && !KeystrokeWaiting());
    }
    if (got) {
        // Without this the same displacement would be reported as another key on the next call.
        PlaceMouse(kCentreColumn, kCentreRow);
        // Entry 0x01C8 gives key 0xC8 with ExtendedKey set; 0x000D gives 13 with it clear.
        KeyCode key = static_cast<KeyCode>(candidate & 0xFF);
        ExtendedKey = (candidate >> 8) != 0;
        LastMouseKey = key;
        return key;
    }
    if (EnhancedKeyboard) {
        uint16_t word = BiosReadKeyEnhanced();
        uint8_t al = static_cast<uint8_t>(word & 0xFF);
        uint8_t ah = static_cast<uint8_t>(word >> 8);
        // Both markers mean that the scan code counts: 0x48 in the high byte becomes 0xC8, KeyUp.
        if (al == 0 || al == 0xE0) {
            ExtendedKey = true;
            return static_cast<KeyCode>(ah | 0x80);
        }
        return al;
    }
    uint8_t c = ConReadKey();
    // A zero announces an extended key, whose scan code needs a second read.
    if (c == 0) {
        ExtendedKey = true;
        return static_cast<KeyCode>(ConReadKey() | 0x80);
    }
    return c;
}

// Reading through GetKey takes both bytes of an extended key, but a waiting mouse event is
// consumed first.
void FlushKeys() {
    while (ConKeyPressed()) GetKey();
}

// Waits in steps of 100 ms, at least one: 0.25 seconds takes three steps. A key ends the pause
// early and stays unread for the caller.
void TimedPause(double seconds) {
    int16_t steps = 0;
    do {
        Delay(100);
        ++steps;
        if (ConKeyPressed()) return;
    } while (static_cast<double>(steps) < seconds * 10.0);
}
