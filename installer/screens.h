// The screens every step of the run shares: the notes box above a question
// and the wait for a key that brings the footer back.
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
// Every wait for a key: pending keys discarded, one key read, the footer
// shown again.
void WaitForKeyThenFooter();
// The program's end: the screen cleared to DOS's, the cursor as found, the
// end's name noted and the status given to DOS.
[[noreturn]] void EndProgram(uint8_t status, const char* name);
