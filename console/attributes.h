// The console toolkit's own attribute bytes. They sit in the program image
// right behind the configuration block, where a preparation tool never
// writes; the image that holds both binds these names to them.
#pragma once

#include <cstdint>

struct ConsoleAttributes {
    uint8_t Choice;  // question boxes, choice lists, a field being edited
    uint8_t Spare1;
    uint8_t ErrorRestore;  // where an error box was, outside the target area
    uint8_t Spare[8];
};
static_assert(sizeof(ConsoleAttributes) == 11);

// The bytes as the program ships them.
constexpr ConsoleAttributes ShippedConsoleAttributes{
    0x70, 0x17, 0x30, {0x4F, 0x2F, 0x70, 0x0F, 0x1F, 0x1E, 0x70, 0x1E}};

extern uint8_t& ChoiceAttr;
extern uint8_t& ErrorRestoreAttr;
// The configured screen attribute, in which the error box restores the
// target area.
extern uint8_t& ScreenAttr;
