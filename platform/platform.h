// The one door to the machine: the services the core takes from the BIOS,
// DOS and the mouse driver, at the level of those services. The core decides
// which service to call and how to read the answer; the host build answers
// from the virtual PC, the DOS build from the real firmware.
//
// Texts cross this door as plain bytes: an input is (chars, length), an
// output is a counted buffer (length byte first) with its capacity, so this
// layer needs nothing from above it.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- console
// The console output keeps a current attribute and a cursor; positions are
// 1-based, column 1..80 and row 1..25.

void SetTextAttr(uint8_t attr);
// A place outside the screen leaves the cursor where it is.
void GotoXY(uint8_t column, uint8_t row);
uint8_t WhereX();
uint8_t WhereY();
// All 25 rows blank in the current attribute, cursor to (1, 1).
void ClrScr();
// Blanks from the cursor to column 80 in the current attribute.
void ClrEol();
// Teletype output in the current attribute: 07h bell, 08h backspace (not
// past column 1), 0Ah line feed, 0Dh carriage return; after column 80 the
// text goes on at column 1 of the next row; below row 25 the screen scrolls.
void WriteChars(const uint8_t* chars, uint16_t count);

// INT 10h function 0Fh: BH, the active display page.
uint8_t BiosVideoPage();
// INT 10h function 03h: CH, CL scan lines; DH, DL row and column, 0-based.
void BiosReadCursor(uint8_t page, uint8_t* startLine, uint8_t* endLine, uint8_t* row,
                    uint8_t* column);
// INT 10h function 01h: CH, CL scan lines; bit 5 of CH hides the cursor.
void BiosSetCursorType(uint8_t page, uint8_t startLine, uint8_t endLine);

// --------------------------------------------------------------- keyboard

// Standard services: a keystroke is waiting; reading gives the character,
// or 0 and then the scan code on the next read.
bool ConKeyPressed();
uint8_t ConReadKey();
// INT 16h function 02h: the shift flags.
uint8_t BiosShiftFlags();
// INT 16h function 12h called with AL = al: the AL that comes back (a BIOS
// without the enhanced services leaves it unchanged).
uint8_t BiosEnhancedShiftFlags(uint8_t al);
// INT 16h function 10h: waits; AH scan code, AL character.
uint16_t BiosReadKeyEnhanced();
// INT 16h function 11h: a keystroke is waiting (zero flag clear), left queued.
bool BiosKeyWaitingEnhanced();

// ------------------------------------------------------------ mouse driver

// The offset word of interrupt vector 33h (0000:00CC); 0 means no driver.
uint16_t MouseVectorOffset();
// INT 33h function 00h: AX, nonzero when a driver answers.
uint16_t MouseReset();
// INT 33h function 03h: BX buttons, CX and DX position in virtual units.
void MouseStatus(uint16_t* buttons, uint16_t* x, uint16_t* y);
// INT 33h function 04h.
void MouseSetPosition(uint16_t x, uint16_t y);
// INT 33h function 0Fh: mickeys per 8 virtual units.
void MouseSetMickeys(uint16_t horizontal, uint16_t vertical);

// ------------------------------------------------------- timer and speaker

void Delay(uint16_t milliseconds);
void SpeakerOn(uint16_t hertz);
void SpeakerOff();
// Called by every wait loop on each empty pass: the host sleeps instead of
// spinning a core, the DOS build releases its time slice. Nothing
// observable changes.
void IdleHint();

// -------------------------------------------------------------------- DOS

// INT 21h function 30h: AL major, AH minor.
uint16_t DosVersion();
// The program's own file name as DOS 3.0 and later pass it.
void DosProgramName(uint8_t* out, uint8_t capacity);
// The value of an environment variable; empty when it is not set.
void DosGetEnv(const uint8_t* name, uint8_t nameLength, uint8_t* out, uint8_t capacity);
// Current directory of a drive (0 current, 1 = A): drive letter, colon,
// backslash and path, no trailing backslash except at a root; the root alone
// when it cannot be read.
void DosGetDir(uint8_t drive, uint8_t* out, uint8_t capacity);
// Selects the drive (15 when it does not change), then the directory when a
// path follows the colon. The DOS result code, 0 on success.
uint8_t DosChDir(const uint8_t* path, uint8_t length);
// Free bytes on a drive (0 current, 1 = A); -1 for an invalid drive.
int32_t DosDiskFree(uint8_t drive);
// Searches for the first entry matching a pattern (wildcards * and ?) with
// the search attribute (10h takes directories as well as files): 0 found,
// 18 no more entries, others for missing paths and drive errors.
uint8_t DosFindFirst(const uint8_t* pattern, uint8_t length, uint8_t attributes);
// One entry a search found, laid out as DOS's transfer area holds it; the
// search's own state comes first and goes with it to the next call, so
// searches of several directories may run at once, each in its own entry.
struct DosFound {
    uint8_t Search[21];
    uint8_t Attributes;
    uint8_t Time[2];  // little-endian, as DOS stamps a file
    uint8_t Date[2];
    uint8_t Size[4];
    char Name[13];  // zero-terminated
};
static_assert(sizeof(DosFound) == 43, "the transfer area's layout");
// The first entry matching a pattern, and the next ones of that search:
// 0, or 18 when no more match.
uint8_t DosFindEntry(const uint8_t* pattern, uint8_t length, uint8_t attributes, DosFound& found);
uint8_t DosFindNextEntry(DosFound& found);
// Removes an empty directory: 0, or DOS's refusal (5 for one not empty).
uint8_t DosRmDir(const uint8_t* path, uint8_t length);
// The attributes of exactly this name (10h directory, 08h volume label);
// the DOS result code, 0 when found.
uint8_t DosGetFileAttr(const uint8_t* name, uint8_t length, uint8_t* attributes);
// Creates one directory: 0, 3 (a directory above it is missing), 5 (the
// name exists) or another code.
uint8_t DosMkDir(const uint8_t* path, uint8_t length);

// A table of 32-bit words in memory of its own, beyond the program's
// data: taken from DOS (INT 21h function 48h) on the first call and
// cleared, so that a run that never uses it leaves that memory to the
// archives. False when DOS has not the memory.
bool DosTableReserve(uint16_t words);
uint32_t DosTableGet(uint16_t index);
void DosTablePut(uint16_t index, uint32_t value);

// Critical errors (no diskette, drive not ready, write protection) never ask
// the user: the request fails with 150 + the critical-error number.

// ------------------------------------------------- programs and INT 21h

// The registers of one INT 21h call, as a hook on the vector sees them.
// Data is DS:DX, the text of functions 09h and 40h.
struct DosCall {
    uint16_t AX;
    uint16_t BX;
    uint16_t CX;
    uint16_t DX;
    const uint8_t* Data;
    bool Carry;
};
// An INT 21h handler. The DOS build reaches it through a trampoline that
// builds the DosCall from the registers on the hook's own stack.
using DosVector = void (*)(DosCall& call);

// INT 21h functions 35h and 25h for vector 21h; replaced outright.
DosVector DosGetIntVec21();
void DosSetIntVec21(DosVector vector);
// Calls a handler as an interrupt is called: the prior one of a hook.
void DosChainCall(DosVector vector, DosCall& call);
// INT 21h function 4B00h: runs a program file (full name, no search along
// PATH) with a command line and the parent's environment, and returns
// after it ended: the start request's error code, 0 when it ran.
uint8_t DosExec(const uint8_t* path, uint8_t pathLength, const uint8_t* commandLine,
                uint8_t commandLength);
// INT 21h function 4Dh: the last child's return word, termination type in
// the high byte, exit code in the low byte.
uint16_t DosChildReturnWord();

// -------------------------------------------------------------- text files
// A file is known by a small handle. Every operation gives the DOS result
// code (0 success); what the caller does not examine it guards.

uint8_t DosOpenText(const uint8_t* name, uint8_t length, uint8_t* handle);
// Creates the file, or truncates it when it is there.
uint8_t DosCreateText(const uint8_t* name, uint8_t length, uint8_t* handle);
// Opens a file that is there to write after what it holds.
uint8_t DosAppendText(const uint8_t* name, uint8_t length, uint8_t* handle);
// Reads one line into a counted buffer; the rest of a longer line is
// skipped. CR LF and LF both end a line.
uint8_t DosReadLine(uint8_t handle, uint8_t* out, uint8_t capacity);
// Whether the file is at its end; a Ctrl-Z counts as the end.
uint8_t DosAtEof(uint8_t handle, bool* atEnd);
// The file's next bytes as they stand, a Ctrl-Z as any other byte, in the
// buffer the file reads through: valid until the next call on the handle;
// *count 0 at the file's end.
uint8_t DosReadBlock(uint8_t handle, const uint8_t** bytes, uint16_t* count);
// Writes the line and CR LF.
uint8_t DosWriteLine(uint8_t handle, const uint8_t* chars, uint8_t length);
uint8_t DosCloseText(uint8_t handle);
uint8_t DosDelete(const uint8_t* name, uint8_t length);
// Renames a closed file.
uint8_t DosRename(const uint8_t* from, uint8_t fromLength, const uint8_t* to, uint8_t toLength);

// Restarts the computer as after power-on: the far jump to FFFF:0000.
[[noreturn]] void RestartComputer();

// The exit-procedure chain: each procedure, when run, puts back the one
// registered before it. Every end of the program runs the chain.
using ExitProcedure = void (*)();
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// Why the run is ending, one word, just before the end: the host's log
// keeps it beside the exit code; DOS has nowhere to put it.
void NoteRunEnd(const uint8_t* reason, uint8_t length);
// Ends the program with an exit code, after the exit procedures ran.
[[noreturn]] void DosHalt(uint8_t code);
// The fatal-error stop: the exit procedures run, "Runtime error <code> at
// <location>." is written, and the program ends with the code.
[[noreturn]] void DosRunError(uint8_t code);
