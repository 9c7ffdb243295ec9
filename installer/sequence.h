// The installation from start to exit, and the screens that frame it.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

// Draws the lines of a notes box at column 9, row 7, n lines high; nothing
// when n is 0. A question that follows goes on row n + 11 (row 6 for n 0).
void ShowNotesBox(const CountedString<60>* lines, uint8_t n);
// The row of the question that follows a notes box of n lines.
uint8_t QuestionRowAfterNotes(uint8_t n);
// Blanks a notes box of n lines and its shadow; nothing when n is 0.
void ClearNotesBox(uint8_t n);

void InitRun();
void ShowTitleBar();
void ShowWelcome();
// False when the target drive lacks the space; the message was shown.
bool CheckFreeSpace();
void ShowClosingMessage();

// How a run ends. The exit status, the same in both homes so that a batch
// file or a CI job can tell: 0 the installation ran to its end, 1 the user
// gave it up, 2 it could not be done. A fatal-error stop ends with its
// error code and a Ctrl-Break with 255, past this list.
enum RunEnd : uint8_t {
    EndCompleted,            // 0
    EndCancelledAtTarget,    // 1
    EndCancelledAtDiskSwap,  // 1
    EndBadArchiveDir,        // 2 from here on
    EndNotEnoughSpace,
    EndArchiveFailed,
    EndNoArchives,
    EndStartupFileFailed,
};
// Restores the start directory, the screen and the cursor, and ends the
// program with the status of that end; its name goes to the machine's log.
[[noreturn]] void Shutdown(RunEnd end);

// The program's entry: runs the installation and ends the program.
[[noreturn]] void RunInstallation();
// Every wait for a key: pending keys discarded, one key read, the footer
// shown again.
void WaitForKeyThenFooter();
