// The installation from start to exit.
#pragma once

#include <cstdint>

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
