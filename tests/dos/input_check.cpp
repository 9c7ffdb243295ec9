// Runs under DOS: start-up detection and GetKey on the PC's own keyboard
// BIOS, with keystrokes stored in its buffer as if typed (INT 16h 05h).
#include "console/input.h"
#include "console/screen.h"
#include "console/startup.h"
#include "platform/dos/bios.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "text/text.h"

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
    return Done();
}
