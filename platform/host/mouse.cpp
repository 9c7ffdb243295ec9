// The mouse driver of the virtual PC, in virtual units of 8 per cell.
#include <algorithm>

#include "platform/host/vpc/machine.h"
#include "platform/platform.h"

uint16_t MouseVectorOffset() {
    return TheMachine().Settings().MousePresent ? 0x0130 : 0;
}

uint16_t MouseReset() {
    Machine& m = TheMachine();
    ++m.Mouse.Reads;
    if (!m.Settings().MousePresent) return 0;
    // The old count of reads is handed to the new state, so a reset puts the rest back to its
    // start values without losing the count.
    m.Mouse = Machine::MouseState{0, 320, 100, 8, 16, m.Mouse.Reads};
    return 0xFFFF;
}

void MouseStatus(uint16_t* buttons, uint16_t* x, uint16_t* y) {
    Machine& m = TheMachine();
    ++m.Mouse.Reads;
    // The machine gets its turn before the state is copied, so changes made in that turn are in
    // the answer.
    m.Service(PollKind::EmptyInput);
    *buttons = m.Mouse.Buttons;
    *x = static_cast<uint16_t>(m.Mouse.X);
    *y = static_cast<uint16_t>(m.Mouse.Y);
}

void MouseSetPosition(uint16_t x, uint16_t y) {
    Machine& m = TheMachine();
    ++m.Mouse.Reads;
    // The limit is the last unit of 80 columns of 8, so 700 becomes 639; 199 is the same for 25
    // rows.
    m.Mouse.X = std::min<int>(x, 639);
    m.Mouse.Y = std::min<int>(y, 199);
}

void MouseSetMickeys(uint16_t horizontal, uint16_t vertical) {
    Machine& m = TheMachine();
    ++m.Mouse.Reads;
    m.Mouse.MickeysX = horizontal;
    m.Mouse.MickeysY = vertical;
}
