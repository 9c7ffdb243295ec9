// The platform door answered by the virtual PC.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/host/machine.h"
#include "platform/platform.h"

namespace {

std::string FromBytes(const uint8_t* chars, uint8_t length) {
    return std::string(reinterpret_cast<const char*>(chars), length);
}

// Writes a counted string: the length in out[0], the characters after it and no closing zero. The
// caller's buffer must hold capacity + 1 bytes. Longer text is cut: "C:\DOS" with a capacity of 4
// gives 4 and then "C:\D".
void ToCounted(const std::string& text, uint8_t* out, uint8_t capacity) {
    // The smaller value is taken before narrowing to a byte; 300 characters with a capacity of 255
    // give 255, where narrowing first would give 44.
    uint8_t n = static_cast<uint8_t>(std::min<size_t>(text.size(), capacity));
    out[0] = n;
    std::copy(text.begin(), text.begin() + n, out + 1);
}

}  // namespace

// ---------------------------------------------------------------- console

void SetTextAttr(uint8_t attr) {
    TheMachine().TextAttr = attr;
}
uint8_t GetTextAttr() {
    return TheMachine().TextAttr;
}

void GotoXY(uint8_t column, uint8_t row) {
    // Columns and rows count from 1 here and from 0 in the screen image. A position off the screen
    // is ignored and the cursor stays where it was.
    if (column < 1 || column > ScreenImage::Columns || row < 1 || row > ScreenImage::Rows) return;
    ScreenImage& s = TheMachine().Screen;
    s.CursorColumn = static_cast<uint8_t>(column - 1);
    s.CursorRow = static_cast<uint8_t>(row - 1);
}

uint8_t WhereX() {
    return static_cast<uint8_t>(TheMachine().Screen.CursorColumn + 1);
}
uint8_t WhereY() {
    return static_cast<uint8_t>(TheMachine().Screen.CursorRow + 1);
}
void ClrScr() {
    TheMachine().ClearScreen();
}
void ClrEol() {
    TheMachine().ClearToEndOfRow();
}

void WriteChars(const uint8_t* chars, uint16_t count) {
    Machine& m = TheMachine();
    for (uint16_t i = 0; i < count; ++i) m.WriteTeletype(chars[i]);
}

// There is one text page, number 0, which is why the cursor services below leave their page
// argument unnamed and unused.
uint8_t BiosVideoPage() {
    return 0;
}

// Row and column go out as stored, counted from 0, unlike WhereX and WhereY, which add 1.
void BiosReadCursor(uint8_t, uint8_t* startLine, uint8_t* endLine, uint8_t* row, uint8_t* column) {
    const ScreenImage& s = TheMachine().Screen;
    *startLine = s.CursorStart;
    *endLine = s.CursorEnd;
    *row = s.CursorRow;
    *column = s.CursorColumn;
}

void BiosSetCursorType(uint8_t, uint8_t startLine, uint8_t endLine) {
    ScreenImage& s = TheMachine().Screen;
    s.CursorStart = startLine;
    s.CursorEnd = endLine;
}

// --------------------------------------------------------------- keyboard

bool ConKeyPressed() {
    Machine& m = TheMachine();
    // The second half of a key that ConReadKey has split counts as a key too, or a program that
    // polls before each read would miss it. PendingScan is negative when nothing is held back.
    return m.PendingScan >= 0 || m.KeyWaiting();
}

uint8_t ConReadKey() {
    Machine& m = TheMachine();
    // A held-back scan code goes out before a new key is taken, so the two bytes of one key stay
    // together. It is cleared first, so it is delivered once.
    if (m.PendingScan >= 0) {
        uint8_t scan = static_cast<uint8_t>(m.PendingScan);
        m.PendingScan = -1;
        return scan;
    }
    m.WaitForKey();
    uint16_t word = m.PopKey();
    // The character is the low byte and the scan code the high one. Cursor up, 48E0h, returns 0
    // from this call and 48h from the next.
    uint8_t ch = static_cast<uint8_t>(word & 0xFF);
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    // The standard service hands the grey keys of an enhanced keyboard over
    // as their keypad twins: 0 then the scan code. A typed character 0E0h
    // (scan code 0) stays a character.
    if (ch == 0xE0 && scan != 0) ch = 0;
    // A scan code of 0 is held back as well, and the test for >= 0 above still delivers it, so a 0
    // is followed by a second byte in every case.
    if (ch == 0) m.PendingScan = scan;
    return ch;
}

uint8_t BiosShiftFlags() {
    return TheMachine().ShiftFlags;
}

uint8_t BiosEnhancedShiftFlags(uint8_t al) {
    Machine& m = TheMachine();
    // Without an enhanced keyboard the caller's AL comes back unchanged, as from a service that is
    // not there.
    return m.Settings().EnhancedKeyboard ? m.ShiftFlags : al;
}

uint16_t BiosReadKeyEnhanced() {
    Machine& m = TheMachine();
    // The whole word is returned at once, so PendingScan is neither read nor set; a scan code
    // ConReadKey has held back stays there for its next call.
    m.WaitForKey();
    return m.PopKey();
}

bool BiosKeyWaitingEnhanced() {
    return TheMachine().KeyWaiting();
}

// ------------------------------------------------------------ mouse driver

uint16_t MouseVectorOffset() {
    return TheMachine().Settings().MousePresent ? 0x0130 : 0;
}

uint16_t MouseReset() {
    Machine& m = TheMachine();
    // The call is counted before the check for a mouse, so a reset that finds none is counted too.
    ++m.Mouse.Reads;
    if (!m.Settings().MousePresent) return 0;
    // The right-hand side is built from the old state first, which is how the count of reads
    // outlives the reset.
    m.Mouse = Machine::MouseState{0, 320, 100, 8, 16, m.Mouse.Reads};
    return 0xFFFF;
}

void MouseStatus(uint16_t* buttons, uint16_t* x, uint16_t* y) {
    Machine& m = TheMachine();
    ++m.Mouse.Reads;
    // This turn must come before the copies below, or the caller would get the state from before
    // it.
    m.Service(PollKind::EmptyInput);
    *buttons = m.Mouse.Buttons;
    *x = static_cast<uint16_t>(m.Mouse.X);
    *y = static_cast<uint16_t>(m.Mouse.Y);
}

void MouseSetPosition(uint16_t x, uint16_t y) {
    Machine& m = TheMachine();
    ++m.Mouse.Reads;
    // Only the upper end needs a limit, as the arguments are unsigned. The position stays within
    // 80 x 25 cells of 8 units, 0 to 639 and 0 to 199.
    m.Mouse.X = std::min<int>(x, 639);
    m.Mouse.Y = std::min<int>(y, 199);
}

void MouseSetMickeys(uint16_t horizontal, uint16_t vertical) {
    Machine& m = TheMachine();
    ++m.Mouse.Reads;
    m.Mouse.MickeysX = horizontal;
    m.Mouse.MickeysY = vertical;
}

// ------------------------------------------------------- timer and speaker

void Delay(uint16_t milliseconds) {
    TheMachine().Sleep(milliseconds);
}
void SpeakerOn(uint16_t hertz) {
    TheMachine().SpeakerOn(hertz);
}
void SpeakerOff() {
    TheMachine().SpeakerOff();
}
void IdleHint() {
    TheMachine().Idle();
}

// -------------------------------------------------------------------- DOS

uint16_t DosVersion() {
    const MachineSettings& s = TheMachine().Settings();
    // The major number is the low byte and the minor the high one, as DOS returns them in AL and
    // AH: 3.30 gives 1E03h.
    return static_cast<uint16_t>(s.DosMajor | (s.DosMinor << 8));
}

void DosProgramName(uint8_t* out, uint8_t capacity) {
    ToCounted(TheMachine().Settings().ProgramPath, out, capacity);
}

void DosGetEnv(const uint8_t* name, uint8_t nameLength, uint8_t* out, uint8_t capacity) {
    std::string key = FromBytes(name, nameLength);
    // The name is looked up in upper case, so "path" and "PATH" ask for the same entry. The cast
    // to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto& env = TheMachine().Settings().Environment;
    auto it = env.find(key);
    // An unknown variable gives a count of 0, the same as one set to nothing; the caller cannot
    // tell them apart.
    ToCounted(it == env.end() ? std::string() : it->second, out, capacity);
}

void DosGetDir(uint8_t drive, uint8_t* out, uint8_t capacity) {
    DosDrives& drives = TheMachine().Drives();
    // Drive 0 stands for the current drive and is replaced by its number before the directory is
    // asked for.
    int d = drive == 0 ? drives.CurrentDrive() : drive;
    ToCounted(drives.CurrentDirText(d), out, capacity);
}

uint8_t DosChDir(const uint8_t* path, uint8_t length) {
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    return m.Drives().ChangeDir(FromBytes(path, length));
}

int32_t DosDiskFree(uint8_t drive) {
    Machine& m = TheMachine();
    // Drive 0 is the current drive, as DOS counts.
    if (drive == 0) drive = static_cast<uint8_t>(m.Drives().CurrentDrive());
    // A figure from the settings wins, but only while the drive is mapped; in every other case the
    // drives answer for themselves.
    auto it = m.Settings().FreeSpace.find(drive);
    if (it != m.Settings().FreeSpace.end() && m.Drives().Mapped(drive)) return it->second;
    return m.Drives().FreeBytes(drive);
}

namespace {

// A look at a drive changes nothing: a program that keeps looking (for a
// diskette to go or to come) is waiting, and scripted runs may act then, as
// on an empty keyboard poll.
void AfterLook(Machine& m) {
    m.Service(PollKind::EmptyInput);
}

}  // namespace

uint8_t DosFindFirst(const uint8_t* pattern, uint8_t length, uint8_t attributes) {
    Machine& m = TheMachine();
    std::string text = FromBytes(pattern, length);
    // The look is taken before the machine's turn, so whatever a script changes in that turn shows
    // at the next look and not in this result.
    uint8_t rc = m.Drives().FindFirst(text, attributes);
    AfterLook(m);
    return rc;
}

uint8_t DosGetFileAttr(const uint8_t* name, uint8_t length, uint8_t* attributes) {
    Machine& m = TheMachine();
    std::string text = FromBytes(name, length);
    // The order is that of DosFindFirst: the result is fixed first, then the machine gets its
    // turn.
    uint8_t rc = m.Drives().GetFileAttr(text, attributes);
    AfterLook(m);
    return rc;
}

uint8_t DosMkDir(const uint8_t* path, uint8_t length) {
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    std::string text = FromBytes(path, length);
    uint8_t rc = m.Drives().MakeDir(text);
    // The result code is logged too, so a refused attempt leaves its line as well; success reads
    // "mkdir C:\X 0".
    m.Log().Add("mkdir " + text + " " + std::to_string(rc));
    return rc;
}

ExitProcedure GetExitProc() {
    return TheMachine().ExitProc;
}
void SetExitProc(ExitProcedure procedure) {
    TheMachine().ExitProc = procedure;
}

void NoteRunEnd(const uint8_t* reason, uint8_t length) {
    TheMachine().Log().Add("end " + FromBytes(reason, length));
}

void DosHalt(uint8_t code) {
    TheMachine().Halt(StopKind::Exit, code);
}

// The linker defines this symbol at the start of the program image; only its address is used,
// never its contents.
extern "C" const char __executable_start;

// Inlining must stay off: the return address has to be the place that called this function, and
// inlined it would be that of the enclosing function's caller.
__attribute__((noinline)) void DosRunError(uint8_t code) {
    Machine& m = TheMachine();
    // The location is the caller's place in the program image, written as
    // segment and offset the way a DOS user would read it.
    auto offset = reinterpret_cast<uintptr_t>(__builtin_return_address(0)) -
                  reinterpret_cast<uintptr_t>(&__executable_start);
    // The longest text, "Runtime error 255 at FFFF:FFFF.", takes 32 bytes with its closing zero.
    // The segment is simply the upper 16 bits of the offset: 12345h is shown as 0001:2345.
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %u at %04X:%04X.", code,
                  static_cast<unsigned>((offset >> 16) & 0xFFFF),
                  static_cast<unsigned>(offset & 0xFFFF));
    // The exit procedures run first, as the stop's own order is; the report
    // follows on a fresh line.
    m.RunExitProcedures();
    m.WriteTeletype(13);
    m.WriteTeletype(10);
    for (const char* p = text; *p; ++p) m.WriteTeletype(static_cast<uint8_t>(*p));
    // The message and the log line are set down before Halt, which comes last.
    m.StopMessage = text;
    m.Log().Add(std::string("runerror ") + std::to_string(code));
    m.Halt(StopKind::RunError, code);
}
