/*
 * Draws the installer's notes box, places the question below it and clears it again, all from one
 * line count n that must match across the calls, and handles key waits and program exit.
 */
#include "installer/screens.h"

#include "console/input.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/window.h"
#include "installer/config.h"
#include "platform/platform.h"

void ShowNotesBox(const CountedString<60>* lines, uint8_t n) {
    if (n == 0) return;
    const struct InstallConfig& c = InstallConfig;
    DrawBox(c.Colors.BoxAttr, 9, 7, 64, static_cast<uint8_t>(n + 2), true, true);
    for (uint8_t i = 1; i <= n; ++i)
        WriteAt(lines[i - 1], c.Colors.BoxAttr, 11, static_cast<uint8_t>(7 + i));
}

uint8_t QuestionRowAfterNotes(uint8_t n) {
    // Three notes fill rows 8 to 10 and put the question on row 14.
    return n == 0 ? 6 : static_cast<uint8_t>(n + 11);
}

void ClearNotesBox(uint8_t n) {
    if (n > 0) ClearBox(InstallConfig.Colors.ScreenAttr, 5, 7, 70, static_cast<uint8_t>(n + 2));
}

void WaitForKeyThenFooter() {
    // Keys typed ahead would otherwise end the wait at once.
    FlushKeys();
    GetKey();
    ShowMessage(InstallConfig.FooterLine, InstallConfig.Colors.MessageAttr);
}

void EndProgram(uint8_t status, const char* name) {
    ClearScreen(0x07);
    SetCursorShape(StartupCursor);
    TextView end = Lit(name);
    // Must precede DosHalt, which does not return.
    NoteRunEnd(end.Chars, end.Length);
    DosHalt(status);
}
