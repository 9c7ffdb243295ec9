/*
 * Beeps, shows the text centred in a three-row framed box from row 19, waits for a key and then
 * clears the box together with its shadow.
 */
#include "console/error_box.h"

#include "console/attributes.h"
#include "console/input.h"
#include "console/screen.h"
#include "text/text.h"

void ErrorBox(TextView text, TextView area) {
    constexpr uint8_t kBoxAttr = 0x4E;
    Beep(0);
    uint8_t length = text.Length;
    // A text of 20 characters gives left 29 and width 22.
    uint8_t left = static_cast<uint8_t>((78 - length) / 2);
    uint8_t width = static_cast<uint8_t>(length + 2);
    DrawBox(kBoxAttr, left, 19, width, 3, true, true);
    WriteAt(text, kBoxAttr, static_cast<uint8_t>(left + 1), 20);
    // No type-ahead is flushed: a key already waiting dismisses the box.
    GetKey();
    uint8_t restore = TextEquals(UpperText(area), Lit("TARGET")) ? ScreenAttr : ErrorRestoreAttr;
    ClearBox(restore, left, 19, width, 3);
}
