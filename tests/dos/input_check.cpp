// Runs under DOS: start-up detection and GetKey on the PC's own keyboard
// BIOS, with keystrokes stored in its buffer as if typed (INT 16h 05h),
// and the breaks among them raised as INT 23h.
#include "console/input.h"
#include "console/screen.h"
#include "console/startup.h"
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/vectors.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "text/text.h"

extern "C" {
void count_breaks();
extern uint16_t count_breaks_seen;
}

namespace {

void Type(uint16_t word) {
    Registers r{0x0500, 0, word, 0, 0, 0, false};
    Int16(r);
}

}  // namespace

using namespace dos_check;

extern "C" int main() {
    ConsoleStartup();
    // DOS passes the program's own name; DOSBox runs it as C:\CHECK.COM.
    Check("program path", TextEquals(ProgramPath, Lit("C:\\CHECK.COM")), 1);
    Check("program directory", TextEquals(ProgramDir, Lit("C:\\")), 1);
    Check("enhanced keyboard", EnhancedKeyboard, 1);
    Check("mouse driver", MousePresent, 1);
    Check("hidden cursor", HiddenCursor.StartLine & 0x30, 0x30);
    Check("insert cursor from line 0", InsertCursor.StartLine, 0);
    struct {
        const char* name;
        uint16_t word;
        int key;
        int extended;
    } keys[] = {{"Enter", 0x1C0D, 13, 0},       {"a", 0x1E61, 'a', 0},
                {"grey Up", 0x48E0, 0xC8, 1},   {"F1", 0x3B00, 0xBB, 1},
                {"Ctrl-Left", 0x73E0, 0xF3, 1}, {"Esc", 0x011B, 27, 0}};
    for (const auto& k : keys) {
        Type(k.word);
        KeyCode key = GetKey();
        Check(k.name, key, k.key);
        Check("extended", ExtendedKey, k.extended);
    }
    Type(0x1E61);
    Type(0x3062);
    FlushKeys();
    Check("flushed", ConKeyPressed(), 0);

    // A break in the buffer is no key: the handler is called, the BIOS's
    // note of a Ctrl-Break cleared, and the key after it is the one read,
    // through the standard services and the enhanced ones alike.
    uint16_t dos23[2];
    GetVector(0x23, dos23);
    SetVector(0x23, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&count_breaks)),
              CodeSegment());
    struct {
        const char* name;
        uint16_t word;
        bool enhanced;
    } breaks[] = {{"Ctrl-Break", 0x0000, true},
                  {"Ctrl-C", 0x2E03, true},
                  {"character 03h, no scan code", 0x0003, true},
                  {"Ctrl-Break, standard", 0x0000, false},
                  {"Ctrl-C, standard", 0x2E03, false}};
    for (const auto& b : breaks) {
        EnhancedKeyboard = b.enhanced;
        count_breaks_seen = 0;
        FarPoke(0x40, 0x71, 0x80);
        Type(b.word);
        Type(0x1E61);
        KeyCode key = GetKey();
        Check(b.name, count_breaks_seen, 1);
        Check("the key after it", key, 'a');
        Check("the break flag cleared", FarPeek(0x40, 0x71) & 0x80, 0);
    }
    // And a break met while the buffer is only looked at.
    count_breaks_seen = 0;
    Type(0x0000);
    Check("nothing waits after a break", ConKeyPressed(), 0);
    Check("the break raised", count_breaks_seen, 1);
    SetVector(0x23, dos23[0], dos23[1]);
    return Done();
}
