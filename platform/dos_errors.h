// DOS's result codes as the INT 21h services give them back (AX with the
// carry set), named once for both homes and the core. Freestanding.
#pragma once

#include <cstdint>

enum DosError : uint8_t {
    DosOk = 0,
    DosInvalidFunction = 1,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosNotEnoughMemory = 8,
    DosBadFormat = 11,
    DosInvalidDrive = 15,
    DosNotSameDevice = 17,
    DosNoMoreFiles = 18,
    DosWriteFault = 29,
    DosReadFault = 30,
    // A critical error (no diskette, drive not ready, write protection)
    // never asks the user: the request fails with this plus the
    // critical-error number.
    DosCriticalErrorBase = 150,
    DosWriteProtected = DosCriticalErrorBase + 0,
    DosDriveNotReady = DosCriticalErrorBase + 2,
};
