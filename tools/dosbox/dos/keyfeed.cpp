// The key feeder: runs a program under DOS and types keys into it as a
// person would, each once the program has been waiting for a keystroke a
// while. Two ways to tell it what to do:
//
//   KEYFEED program-name key-word...    (words in hex, AH scan code, AL char)
//     keeps the screen as it stood at each key (C:\SCREENn.BIN, the 4,000
//     bytes of the text page), and at the end; the word FFFF is no key: in
//     its place the feeder raises INT 23h, as DOS does when it meets a
//     Ctrl-Break. At the end C:\RETURN.TXT holds the program's return word,
//     the cursor's scan lines and the paragraphs of memory the feeder holds,
//     in hex;
//   KEYFEED @X:\ACTIONS.BIN program-name
//     runs the actions kestral-dosbox wrote (keys, breaks, waits, expects,
//     dumps, diskette swaps) and reports on X:, the drive of the action file:
//     SCREENn.BIN for dump n, END.BIN for the last screen, RESULT.TXT for
//     "exit N" or "fail LINE WHY", REQUEST.TXT to ask for a diskette swap,
//     which the host answers in ACK.TXT.
//
// Everything it does happens inside the program's own tests for a key: the
// program's work is never interrupted elsewhere. Running actions, it takes
// a program that tests for a key to be waiting for the user only once it
// neither draws nor pauses between its tests (the BIOS wait, INT 15h
// function 86h, which the feeder watches), as a person acts once the
// screen is ready: a key typed while the program still draws would go to
// the look that clears the keyboard before its prompt.
#include <cstdint>

#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/vectors.h"
#include "platform/platform.h"
#include "platform/shared/asked_diskette.h"

extern "C" {
void kf_int16();
void kf_int15();
extern uint16_t kf_old[2];
extern uint16_t kf_old15[2];
// Set by each BIOS wait, cleared by the next test that saw it.
extern volatile uint8_t kf_paused;
}

namespace {

// Tests for a keystroke that found none, in a row with no pause and no
// change on the screen between them, before the next key is typed: more
// than a wait loop takes in a moment, fewer than a prompt waits.
constexpr uint16_t kPatience = 40;
// BIOS ticks, 18.2 a second.
constexpr uint16_t kTicksPerSecond = 18;
// A program that looks for a key only between pauses (a diskette prompt
// looks every 3 seconds) is waiting too once this long has passed since
// the last input or change on the screen and it has looked twice.
constexpr uint16_t kQuietTicks = 5 * kTicksPerSecond + 1;
// An expect gives up after a minute.
constexpr uint16_t kExpectTicks = 60 * kTicksPerSecond + 11;
// With every action done, a program still waiting for input this long
// after the last input or change on the screen has run the script out.
constexpr uint16_t kRunOutTicks = 10 * kTicksPerSecond + 2;

char toolDrive = 'C';

uint16_t Offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

uint16_t Ticks() {
    return FarPeekWord(0x40, 0x6C);
}

bool WriteFile(const char* name, const void* data, uint16_t size) {
    Registers create{0x3C00, 0, 0, Offset(name), 0, 0, false};
    Int21(create);
    if (create.Carry) return false;
    Registers write{0x4000, create.AX, size, Offset(data), 0, 0, false};
    Int21(write);
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);
    return !write.Carry && write.AX == size;
}

// Up to `size` bytes of a file; how many, or -1 when it cannot be opened.
int32_t ReadFile(const char* name, void* data, uint16_t size) {
    Registers open{0x3D00, 0, 0, Offset(name), 0, 0, false};
    Int21(open);
    if (open.Carry) return -1;
    Registers read{0x3F00, open.AX, size, Offset(data), 0, 0, false};
    Int21(read);
    Registers close{0x3E00, open.AX, 0, 0, 0, 0, false};
    Int21(close);
    return read.Carry ? -1 : read.AX;
}

void PutHex(uint16_t value, uint8_t* out) {
    for (int i = 3; i >= 0; --i) {
        uint8_t d = static_cast<uint8_t>(value & 15);
        out[i] = static_cast<uint8_t>(d < 10 ? '0' + d : 'A' + d - 10);
        value = static_cast<uint16_t>(value >> 4);
    }
}

// "X:\NAME" on the tool drive.
void ToolPath(char* out, const char* name) {
    out[0] = toolDrive;
    out[1] = ':';
    out[2] = '\\';
    uint8_t i = 0;
    while (name[i]) {
        out[3 + i] = name[i];
        ++i;
    }
    out[3 + i] = 0;
}

uint8_t page[4000];

void SavePage(const char* name) {
    for (uint16_t i = 0; i < 4000; ++i) page[i] = FarPeek(0xB800, i);
    char path[20];
    ToolPath(path, name);
    WriteFile(path, page, 4000);
}

void SaveScreen(uint8_t n) {
    // SCREEN0.BIN .. SCREEN9.BIN, then SCREENA.BIN for 10 and on.
    char name[] = "SCREEN0.BIN";
    name[6] = static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10);
    SavePage(name);
}

// Decimal digits of `v` at `out`; how many.
uint8_t Digits(char* out, uint16_t v) {
    char buffer[6];
    uint8_t n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + v % 10);
        v = static_cast<uint16_t>(v / 10);
    } while (v);
    for (uint8_t i = 0; i < n; ++i) out[i] = buffer[n - 1 - i];
    return n;
}

void Report(const char* word, uint16_t number, const char* why) {
    char text[40];
    uint8_t n = 0;
    while (*word) text[n++] = *word++;
    text[n++] = ' ';
    n = static_cast<uint8_t>(n + Digits(text + n, number));
    if (why) {
        text[n++] = ' ';
        while (*why && n < 36) text[n++] = *why++;
    }
    text[n++] = '\r';
    text[n++] = '\n';
    char path[20];
    ToolPath(path, "RESULT.TXT");
    WriteFile(path, text, n);
}

// --- The key words of the command line --------------------------------

uint16_t keys[32];
uint8_t keyCount = 0;
uint8_t nextKey = 0;

uint16_t Hex(const uint8_t* p, uint8_t n) {
    uint16_t v = 0;
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        v = static_cast<uint16_t>(v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10));
    }
    return v;
}

// --- The actions of kestral-dosbox ------------------------------------
//
// One record an action: its kind, its script line (a word), the length of
// what follows (a word), then that: 'K' key words, 'W' a word of ticks,
// 'E' code page 437 text, 'D' a dump number, 'I' a drive letter, a
// diskette number (FFh: the one the prompt on the screen asks for) and the
// drive's count of diskettes, 'B' nothing (a Ctrl-Break). A zero kind ends
// the list.

bool scripted = false;
uint8_t actions[12288];
uint16_t at = 0;       // the next action's record
uint16_t typed = 0;    // its key words typed so far
bool started = false;  // the next action has begun: `since` holds when
uint16_t since = 0;
uint16_t empty = 0;         // empty tests since the last input, change or pause
uint16_t looks = 0;         // empty tests since the last input or change
uint16_t lastActivity = 0;  // when the last input or change happened
uint32_t pageSum = 0;       // the screen at the previous test
uint16_t swaps = 0;
bool failed = false;
// The diskette in each diskette drive, as the host put it there at the
// start or at a swap asked for; and the drive of `insert X asked always`.
uint8_t inDrive[2] = {1, 1};
uint8_t standingDrive = 0;
uint8_t standingCount = 0;

// The diskette the prompt on the screen asks for in `drive`; 0 for none.
int Asked(uint8_t drive) {
    return AskedDiskette(
        [](uint8_t row, uint8_t column) {
            return static_cast<char>(
                FarPeek(0xB800, static_cast<uint16_t>(row * 160 + column * 2)));
        },
        static_cast<char>(drive));
}

uint8_t Kind() {
    return actions[at];
}
uint16_t RecordWord(uint16_t offset) {
    return static_cast<uint16_t>(actions[at + offset] | (actions[at + offset + 1] << 8));
}
uint16_t Line() {
    return RecordWord(1);
}
uint16_t Length() {
    return RecordWord(3);
}
const uint8_t* Payload() {
    return actions + at + 5;
}

void NextAction() {
    at = static_cast<uint16_t>(at + 5 + Length());
    typed = 0;
    started = false;
}

// An input action is done: the next one waits until the program is ready
// again.
void InputDone(uint16_t now) {
    NextAction();
    empty = 0;
    looks = 0;
    lastActivity = now;
}

// A Fletcher sum of the text page and the cursor's place, cheap enough for
// every test: a change slips through only when it leaves both halves of
// the sum as they were, which one drawn text or box does not.
uint32_t ScreenSum() {
    uint16_t a = FarPeekWord(0x40, 0x50);
    uint16_t b = a;
    asm volatile(
        "pushw %%es\n\t"
        "movw $0xB800, %%bx\n\t"
        "movw %%bx, %%es\n\t"
        "xorw %%bx, %%bx\n"
        "1:\n\t"
        "addw %%es:(%%bx), %0\n\t"
        "addw %0, %1\n\t"
        "addw $2, %%bx\n\t"
        "cmpw $4000, %%bx\n\t"
        "jb 1b\n\t"
        "popw %%es"
        : "+r"(a), "+r"(b)
        :
        : "bx", "memory", "cc");
    return static_cast<uint32_t>(b) << 16 | a;
}

// Counts one empty test. A program that drew since its last test, or
// paused, is still at work: the tests in a row start again. A pause is no
// work on the screen, though, so the quiet rule goes on counting.
void CountEmptyTest(uint16_t now) {
    uint32_t sum = ScreenSum();
    if (sum != pageSum) {
        pageSum = sum;
        empty = 0;
        looks = 0;
        lastActivity = now;
    }
    if (kf_paused) {
        kf_paused = 0;
        empty = 0;
    }
    ++empty;
    ++looks;
}

// What the BIOS does for Ctrl-Break: the buffer emptied, the word 0000h put
// in it, its break flag set and INT 1Bh called, where DOS notes the break.
// The program in front meets the word at its next look at the keyboard.
void TypeBreak() {
    asm volatile("cli" : : : "memory");
    FarPoke(0x40, 0x1A, FarPeek(0x40, 0x1C));
    FarPoke(0x40, 0x1B, FarPeek(0x40, 0x1D));
    asm volatile("sti" : : : "memory");
    Registers type{0x0500, 0, 0x0000, 0, 0, 0, false};
    Int16(type);
    FarPoke(0x40, 0x71, static_cast<uint8_t>(FarPeek(0x40, 0x71) | 0x80));
    asm volatile("int $0x1B" : : : "memory", "cc");
}

void Fail(const char* why) {
    failed = true;
    SavePage("END.BIN");
    Report("fail", Kind() ? Line() : 0, why);
}

// A text is looked for within one row; a zero byte shows as a blank.
bool ShowsText(const uint8_t* text, uint16_t length) {
    if (length == 0 || length > 80) return false;
    for (uint8_t row = 0; row < 25; ++row) {
        uint16_t base = static_cast<uint16_t>(row * 160);
        for (uint8_t column = 0; column + length <= 80; ++column) {
            uint16_t i = 0;
            while (i < length) {
                uint8_t c = FarPeek(0xB800, static_cast<uint16_t>(base + (column + i) * 2));
                if ((c == 0 ? ' ' : c) != text[i]) break;
                ++i;
            }
            if (i == length) return true;
        }
    }
    return false;
}

// Asks the host for diskette `diskette` in `drive` and waits until it says
// the drive holds it. DOS sees nothing meanwhile: the program is inside its
// test for a key.
void SwapDiskette(uint8_t drive, uint8_t diskette) {
    ++swaps;
    if (drive >= 'A' && drive <= 'B') inDrive[drive - 'A'] = diskette;
    char text[16];
    uint8_t n = Digits(text, swaps);
    text[n++] = ' ';
    text[n++] = static_cast<char>(drive);
    text[n++] = ' ';
    n = static_cast<uint8_t>(n + Digits(text + n, diskette));
    text[n++] = '\r';
    text[n++] = '\n';
    char request[20];
    char ack[20];
    ToolPath(request, "REQUEST.TXT");
    ToolPath(ack, "ACK.TXT");
    WriteFile(request, text, n);
    uint8_t answer[8];
    uint8_t expected = Digits(text, swaps);
    while (true) {
        int32_t got = ReadFile(ack, answer, sizeof answer);
        if (got >= expected) {
            uint8_t i = 0;
            while (i < expected && answer[i] == static_cast<uint8_t>(text[i])) ++i;
            if (i == expected && (got == expected || answer[i] < '0' || answer[i] > '9')) return;
        }
        IdleHint();
    }
}

void RunActions() {
    uint16_t now = Ticks();
    CountEmptyTest(now);
    bool ready = empty >= kPatience ||
                 (looks >= 2 && static_cast<uint16_t>(now - lastActivity) >= kQuietTicks);
    // The standing order acts as an input action does, at a prompt that
    // asks for a diskette not yet in.
    if (ready && standingDrive && !failed) {
        int asked = Asked(standingDrive);
        if (asked > standingCount) return Fail("asked-more");
        if (asked > 0 && asked != inDrive[standingDrive - 'A']) {
            SwapDiskette(standingDrive, static_cast<uint8_t>(asked));
            // Input, but no action of the script's: the one waiting stays,
            // its time counted afresh, as the program has moved on.
            empty = 0;
            looks = 0;
            lastActivity = Ticks();
            started = false;
            return;
        }
    }
    while (!failed && Kind()) {
        if (!started) {
            started = true;
            since = now;
        }
        uint16_t elapsed = static_cast<uint16_t>(now - since);
        switch (Kind()) {
            case 'E':
                if (ShowsText(Payload(), Length())) {
                    NextAction();
                    continue;
                }
                if (elapsed >= kExpectTicks) Fail("expect");
                return;
            case 'D':
                SaveScreen(Payload()[0]);
                NextAction();
                continue;
            case 'W':
                if (elapsed < RecordWord(5)) return;
                NextAction();
                continue;
            case 'K': {
                // Once begun, the rest of the keys go in as the buffer takes
                // them, as fast as the host's queue would hand them over.
                if (!ready && typed == 0) return;
                uint16_t count = static_cast<uint16_t>(Length() / 2);
                while (typed < count) {
                    Registers type{0x0500, 0, RecordWord(static_cast<uint16_t>(5 + typed * 2)),
                                   0,      0, 0,
                                   false};
                    Int16(type);
                    if (Low(type.AX) != 0) return;  // the buffer is full
                    ++typed;
                }
                InputDone(now);
                return;
            }
            case 'B':
                if (!ready) return;
                TypeBreak();
                InputDone(now);
                return;
            case 'I': {
                if (!ready) return;
                uint8_t diskette = Payload()[1];
                if (diskette == 0xFF) {
                    if (Payload()[3]) {
                        // A standing order, for every prompt from now on.
                        standingDrive = Payload()[0];
                        standingCount = Payload()[2];
                        NextAction();
                        continue;
                    }
                    int asked = Asked(Payload()[0]);
                    if (asked == 0) return Fail("asked");
                    if (asked > Payload()[2]) return Fail("asked-more");
                    diskette = static_cast<uint8_t>(asked);
                }
                SwapDiskette(Payload()[0], diskette);
                InputDone(Ticks());
                return;
            }
            default:
                Fail("action");
                return;
        }
    }
    if (!failed && ready && static_cast<uint16_t>(now - lastActivity) >= kRunOutTicks)
        Fail("ran-out");
}

bool LoadActions(const uint8_t* name, uint8_t length) {
    char path[80];
    uint8_t n = length > 79 ? 79 : length;
    for (uint8_t i = 0; i < n; ++i) path[i] = static_cast<char>(name[i]);
    path[n] = 0;
    if (n >= 2 && path[1] == ':') toolDrive = path[0];
    int32_t got = ReadFile(path, actions, sizeof actions - 1);
    if (got < 0) return false;
    actions[got] = 0;
    return true;
}

}  // namespace

extern "C" void kf_on_empty() {
    if (scripted) {
        RunActions();
        return;
    }
    if (++empty < kPatience || nextKey >= keyCount) return;
    empty = 0;
    SaveScreen(nextKey);
    uint16_t key = keys[nextKey++];
    if (key == 0xFFFF) {
        asm volatile("int $0x23" : : : "memory", "cc");
        return;
    }
    Registers type{0x0500, 0, key, 0, 0, 0, false};
    Int16(type);
}

extern "C" int main() {
    // The command tail at 80h of the PSP: the program, then the keys; or
    // the action file, then the program.
    uint8_t tail[128];
    for (uint16_t i = 0; i < 128; ++i)
        tail[i] = FarPeek(PspSegment(), static_cast<uint16_t>(0x80 + i));
    uint8_t length = tail[0] > 126 ? 126 : tail[0];
    const uint8_t* p = tail + 1;
    const uint8_t* end = p + length;
    while (p < end && *p == ' ') ++p;
    if (p < end && *p == '@') {
        ++p;
        const uint8_t* name = p;
        while (p < end && *p != ' ') ++p;
        if (!LoadActions(name, static_cast<uint8_t>(p - name))) return 250;
        scripted = true;
        lastActivity = Ticks();
        while (p < end && *p == ' ') ++p;
    }
    uint8_t program[64];
    uint8_t n = 0;
    while (p < end && *p != ' ' && n < 63) program[n++] = *p++;
    while (!scripted && p < end && keyCount < 32) {
        while (p < end && *p == ' ') ++p;
        if (end - p >= 4) keys[keyCount++] = Hex(p, 4);
        p += 4;
    }
    GetVector(0x16, kf_old);
    GetVector(0x15, kf_old15);
    SetVector(0x16, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kf_int16)), CodeSegment());
    SetVector(0x15, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kf_int15)), CodeSegment());
    uint8_t rc = DosExec(program, n, nullptr, 0);
    SetVector(0x15, kf_old15[0], kf_old15[1]);
    SetVector(0x16, kf_old[0], kf_old[1]);
    uint16_t word = DosChildReturnWord();
    if (!scripted) {
        SaveScreen(nextKey);
        Registers cursor{0x0300, 0, 0, 0, 0, 0, false};
        Int10(cursor);
        // And the paragraphs the feeder itself holds (its block, its copy
        // of the environment, their two control blocks), which a PC without
        // it would have free for the program and its children.
        uint16_t own = FarPeekWord(static_cast<uint16_t>(PspSegment() - 1), 3);
        uint16_t env = FarPeekWord(static_cast<uint16_t>(EnvironmentSegment() - 1), 3);
        uint8_t line[16] = {0, 0, 0, 0, ' ', 0, 0, 0, 0, ' ', 0, 0, 0, 0, '\r', '\n'};
        PutHex(word, line);
        PutHex(cursor.CX, line + 5);
        PutHex(static_cast<uint16_t>(own + env + 2), line + 10);
        WriteFile("C:\\RETURN.TXT", line, sizeof line);
        return rc ? 200 + rc : static_cast<uint8_t>(word);
    }
    if (failed) return 0;
    if (rc) {
        SavePage("END.BIN");
        Report("noexec", rc, nullptr);
        return 0;
    }
    if (Kind() == 'E') {
        Fail("ended");
        return 0;
    }
    SavePage("END.BIN");
    Report("exit", Low(word), nullptr);
    return 0;
}
