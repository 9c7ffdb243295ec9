/*
 * Finds the program's path and directory, then sets the globals the console code relies on:
 * keyboard type, cursor shapes and mouse presence. ConsoleStartup runs these steps once each and
 * should come before the first GetKey or ToggleInsertMode, which read those globals. The path is
 * made absolute by hand from DOS's current directories.
 */
#include "console/startup.h"

#include "console/input.h"
#include "console/screen.h"
#include "platform/platform.h"
#include "text/text.h"

CountedString<79> ProgramPath;
CountedString<67> ProgramDir;

namespace {

// The current directory of the current drive, as DOS words it.
Text255 CurrentDir() {
    Text255 dir;
    DosGetDir(0, dir.Raw(), 255);
    return dir;
}

// A program name made a full upper-case path: drive and directory from the
// root added, "." and ".." resolved.
Text255 FullProgramPath(TextView name) {
    // Upper case comes first because the drive number is computed from the letter: 'C' - 'A' + 1
    // is 3.
    Text255 path = UpperText(name);
    Text255 full;
    if (path.Length() >= 2 && path.At(2) == ':') {
        full = TextView{path.Chars, 2};
        // A drive without a root is relative to that drive's own directory: "C:PROG.EXE" with
        // "C:\WORK" current there gives "C:\WORK\PROG.EXE".
        if (path.Length() < 3 || path.At(3) != '\\') {
            Text255 dir;
            uint8_t drive = static_cast<uint8_t>(path.At(1) - 'A' + 1);
            DosGetDir(drive, dir.Raw(), 255);
            full = dir;
            if (full.At(full.Length()) != '\\') full += '\\';
            full += TextView{path.Chars + 2, static_cast<uint8_t>(path.Length() - 2)};
        } else {
            full += TextView{path.Chars + 2, static_cast<uint8_t>(path.Length() - 2)};
        }
    } else if (path.Length() >= 1 && path.At(1) == '\\') {
        // A rooted name needs just the drive, the first two characters.
        full = TextView{CurrentDir().Chars, 2};
        full += path;
    } else {
        full = CurrentDir();
        if (full.At(full.Length()) != '\\') full += '\\';
        full += path;
    }
    // Resolve "." and ".." part by part behind "X:\".
    Text255 out = MakeText(TextView{full.Chars, 3});
    // Positions count from 1, so 4 is the first character behind "X:\".
    uint8_t i = 4;
    while (i <= full.Length()) {
        uint8_t end = i;
        while (end <= full.Length() && full.At(end) != '\\') ++end;
        uint8_t n = static_cast<uint8_t>(end - i);
        TextView part{full.Chars + i - 1, n};
        if (n == 0 || (n == 1 && part[0] == '.')) {
            // nothing
        } else if (n == 2 && part[0] == '.' && part[1] == '.') {
            uint8_t len = out.Length();
            // ".." cuts back to the previous backslash and keeps it: "C:\A\B" becomes "C:\A\". The
            // root's three characters stay, so a surplus ".." has no effect.
            if (len > 3) {
                --len;
                while (len > 3 && out.At(len) != '\\') --len;
                out.SetLength(len);
            }
        } else {
            // The root and a path cut by ".." already end in a backslash.
            if (out.At(out.Length()) != '\\') out += '\\';
            out += part;
        }
        i = static_cast<uint8_t>(end + 1);
        // With end at 255 the cast above makes i 0, so this test has to end the walk, not the
        // loop's condition.
        if (end >= full.Length()) break;
    }
    return out;
}

void FindProgramPath() {
    uint16_t version = DosVersion();
    // The low byte is the major version; DOS passes a program its own name from version 3 on.
    if ((version & 0xFF) >= 3) {
        Text255 name;
        DosProgramName(name.Raw(), 255);
        ProgramPath = FullProgramPath(name);
    } else {
        Text255 path = CurrentDir();
        path += Lit("\\UNKNOWN.EXE");
        ProgramPath = path;
        // A root gives "C:\\UNKNOWN.EXE": the doubled backslash goes.
        uint8_t n = ProgramPath.Length();
        uint8_t doubled = 0;
        for (uint8_t i = 1; i < n && doubled == 0; ++i)
            if (ProgramPath.At(i) == '\\' && ProgramPath.At(static_cast<uint8_t>(i + 1)) == '\\')
                doubled = i;
        // "C:\\UNKNOWN.EXE" has 15 characters; those from the fourth on move down one place and 14
        // remain.
        if (doubled == 3) {
            for (uint8_t i = 3; i < n; ++i)
                ProgramPath.Put(i, ProgramPath.At(static_cast<uint8_t>(i + 1)));
            ProgramPath.SetLength(static_cast<uint8_t>(n - 1));
        }
    }
    // The directory is everything up to and including the last backslash.
    ProgramDir = TextView{ProgramPath.Chars, LastCharPos(ProgramPath, '\\')};
}

// The complement goes in, which differs from flags in every bit. If the call merely hands its
// argument back, the comparison fails and the keyboard counts as a plain one.
bool DetectEnhancedKeyboard() {
    uint8_t flags = BiosShiftFlags();
    return BiosEnhancedShiftFlags(static_cast<uint8_t>(flags ^ 0xFF)) == flags;
}

// The driver is called only when its interrupt vector has a nonzero offset.
bool DetectMouse() {
    if (MouseVectorOffset() == 0) return false;
    return MouseReset() != 0;
}

}  // namespace

void ConsoleStartup() {
    FindProgramPath();
    EnhancedKeyboard = DetectEnhancedKeyboard();
    InsertMode = false;
    // The other three shapes are copies of this one, so it has to be read before they are set.
    ReadCursorState(StartupCursor);
    NormalCursor = StartupCursor;
    InsertCursor = StartupCursor;
    InsertCursor.StartLine = 0;
    HiddenCursor = StartupCursor;
    HiddenCursor.StartLine = static_cast<uint8_t>(HiddenCursor.StartLine | 0x30);
    MousePresent = DetectMouse();
    if (MousePresent) {
        MouseSetMickeys(40, 40);
        // Starting in the centre keeps KeyOrMouseWaiting from taking the pointer's initial place
        // for a movement.
        PlaceMouse(40, 13);
    }
}
