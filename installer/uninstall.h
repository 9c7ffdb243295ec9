// The uninstaller: the installer's own program, copied into the target
// under the name the block gives it, that reads the record beside it and
// takes the installation back.
#pragma once

// The copy written into the target and named in the record.
void WriteUninstaller();
// True when the program runs under the uninstaller's name.
bool StartedAsUninstaller();
// Asks, removes what the record names and is still as installed, and ends
// the program: 0 removed, 1 declined, 2 no record or one it cannot use.
[[noreturn]] void RunUninstaller();
// At a run's end other than its completion, under undo_on_failure: what
// the record says this run made is taken back, and the user told; the
// exit status stays the run's.
void TakeBackRun();
