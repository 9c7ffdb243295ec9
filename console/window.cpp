#include "console/window.h"

#include "console/screen.h"
#include "text/text.h"

void ShowMessage(TextView text, uint8_t attr) {
    Text255 line = TrimRight(TrimLeft(text));
    line = CenterText(line, 78);
    // A 79th character would land in column 80 of row 25 and scroll the
    // whole screen; the line holds 78.
    if (line.Length() > 78) line.SetLength(78);
    WriteAt(line, attr, 2, 25);
}

void OpenWindow(WindowSpec window, bool framed, bool shadow) {
    DrawBox(window.Attr, window.Left, window.Top, window.Width, window.Height, framed, shadow);
}

void WriteInWindow(WindowSpec window, TextView text, uint8_t attr, uint8_t column, uint8_t row) {
    WriteAt(text, attr == 0 ? window.Attr : attr, static_cast<uint8_t>(window.Left + column),
            static_cast<uint8_t>(window.Top + row));
}

void CloseWindow(WindowSpec window, uint8_t attr) {
    ClearBox(attr, window.Left, window.Top, window.Width, window.Height);
}
