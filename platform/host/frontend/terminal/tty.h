// The user's terminal as a device: raw mode in and out, and the promise to
// leave it as it was found on every way out, signals included.
#pragma once

#include <string>

namespace tty {

// Checks that standard input and output are a terminal of at least 80 x 25;
// otherwise false with the reason.
bool Usable(std::string* why);
// Raw mode, and `enter` written; `leave` is kept to be written on the way
// out, whichever way that is.
void Enter(const std::string& enter, const std::string& leave);
// Writes the leave sequence, drains input left in flight and restores the
// modes. Safe to call more than once.
void Leave();
// Signals that ask the program to end are noted here, for the machine to
// act on; 0 when none arrived.
int PendingSignal();
// Readable when a signal has come since the last DrainWake: a wait in
// poll watches it beside the terminal. -1 before Enter.
int WakeFd();
void DrainWake();
// The terminal's size in cells; false when it cannot be told.
bool Size(int* columns, int* rows);
// True once after the terminal changed its size: what it shows may have
// moved, so the screen is drawn anew.
bool Resized();
void WriteAll(const std::string& bytes);

}  // namespace tty
