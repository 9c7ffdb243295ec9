#include "installer/uninstall.h"

#include "console/choice.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/window.h"
#include "fsutil/path_utils.h"
#include "fsutil/text_file.h"
#include "installer/config.h"
#include "installer/record.h"
#include "installer/screens.h"
#include "installer/startup_files.h"
#include "installer/state.h"
#include "installer/target.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

// Files the user changed since the installation: kept, and the first few
// named on the screen below a heading.
constexpr uint8_t NamedKept = 6;
CountedString<60> keptLines[LineSlots];
uint16_t keptCount;
RelPath madeFrom;
bool changesConfig, changesAutoexec;

// On the message line until a key is pressed.
void Tell(TextView message) {
    ShowMessage(message, InstallConfig.Colors.MessageAttr);
    WaitForKeyThenFooter();
}

[[noreturn]] void Refuse(const char* message) {
    Tell(Lit(message));
    EndProgram(2, "removal-refused");
}

// Equal but for the case of letters.
bool SameText(TextView a, TextView b) {
    if (a.Length != b.Length) return false;
    for (uint8_t i = 0; i < a.Length; ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

// A path below the target as only an installation can have written it:
// names of at most 8 and 3 characters that DOS takes, none a device, no
// drive, no way up, nothing from the root.
bool PathBelow(TextView path) {
    uint8_t start = 0, dot = 0xFF;
    if (path.Length == 0 || path.Length > 79) return false;
    for (uint8_t i = 0; i <= path.Length; ++i) {
        uint8_t c = i < path.Length ? path[i] : '\\';
        if (c == '\\') {
            uint8_t base = static_cast<uint8_t>((dot == 0xFF ? i : dot) - start);
            uint8_t extension = dot == 0xFF ? 0 : static_cast<uint8_t>(i - dot - 1);
            if (base == 0 || base > 8 || extension > 3 || (dot != 0xFF && extension == 0))
                return false;
            if (IsDeviceName(path.Chars + start, base)) return false;
            start = static_cast<uint8_t>(i + 1);
            dot = 0xFF;
        } else if (c == '.') {
            if (dot != 0xFF) return false;
            dot = i;
        } else if (c <= ' ' || CharPos(Lit("\"*+,/:;<=>?[]|"), c) != 0) {
            return false;
        }
    }
    return true;
}

// "FILE path size date time crc": the length of "FILE path", 0 when the
// line is not one.
uint8_t FilePathEnd(const Text255& line) {
    uint8_t end = 5;
    while (end < line.Length() && line.Chars[end] != ' ') ++end;
    return end < line.Length() ? end : 0;
}

// The tags a record's lines begin with, in the order ReadRecord tells them.
const char* const Tags[] = {"PRODUCT ", "TARGET ",     "MADE ",         "DIR ",
                            "FILE ",    "CONFIG.SYS ", "AUTOEXEC.BAT ", "UNTRACKED"};

// The number of the line's tag, 8 for none; `rest` what follows it.
uint8_t TagOf(const Text255& line, TextView& rest) {
    for (uint8_t t = 0; t < 8; ++t) {
        TextView tag = Lit(Tags[t]);
        if (line.Length() < tag.Length) continue;
        bool same = true;
        for (uint8_t i = 0; i < tag.Length && same; ++i) same = line.Chars[i] == tag[i];
        if (!same) continue;
        rest = TextView{line.Chars + tag.Length, static_cast<uint8_t>(line.Length() - tag.Length)};
        return t;
    }
    return 8;
}

// Reads the whole record and takes its entries in afresh; false at the first line
// an installation of this program would not have written, a record of
// another target or one too large to follow.
bool ReadRecord(TextView path) {
    // Nothing of an earlier reading counts.
    ForgetDigests();
    changesConfig = changesAutoexec = false;
    keptCount = 0;
    madeFrom.Clear();
    TextFile file;
    if (OpenTextFile(file, path) != 0) return false;
    Text255 line;
    bool valid = !TextFileEnded(file);
    if (valid) {
        ReadTextLine(file, line);
        valid = TextEquals(line, Lit(RecordVersionLine));
    }
    bool targetSeen = false;
    TextView target = RecordTarget();
    while (valid && !TextFileEnded(file)) {
        ReadTextLine(file, line);
        TextView rest{line.Chars, 0};
        uint8_t end = FilePathEnd(line);
        switch (TagOf(line, rest)) {
            case 0:
                break;
            case 1:
                valid = SameText(rest, target);
                targetSeen = true;
                break;
            case 2:
                // The target itself or a folder above it.
                madeFrom = rest;
                valid = rest.Length >= 3 && rest.Length <= target.Length &&
                        SameText(rest, TextView{target.Chars, rest.Length}) &&
                        (rest.Length == target.Length || target[rest.Length] == '\\');
                break;
            case 3:
                valid = PathBelow(rest);
                DigestHeld(line, true);
                break;
            case 4:
                valid = end != 0 && PathBelow(TextView{rest.Chars, static_cast<uint8_t>(end - 5)});
                DigestHeld(line, true);
                DigestHeld(TextView{line.Chars, end}, true);
                break;
            case 5:
                changesConfig = true;
                break;
            case 6:
                changesAutoexec = true;
                break;
            case 7:
                valid = rest.Length == 0;
                break;
            default:
                valid = false;
        }
        if (DigestCount() == MostDigests) valid = false;
    }
    CloseTextFile(file);
    return valid && targetSeen;
}

// Each file still as installed (size, date, time and CRC-32) goes, a file
// the user changed stays; a folder the installation made goes once empty.
// Nothing is touched that the walk through the target does not find there,
// and only a file the record names is read for its CRC.
void RemoveEntry(const RelPath& rel, const DosFound& found) {
    Text255 line = EntryLine(rel, found);
    Text255 path = TargetPath(rel);
    if ((found.Attributes & 0x10) != 0) {
        if (DigestHeld(line, false)) DosRmDir(path.Chars, path.Length());
        return;
    }
    if (!DigestHeld(TextView{line.Chars, FilePathEnd(line)}, false)) return;
    AppendCrc(line, path);
    if (DigestHeld(line, false) && DosDelete(path.Chars, path.Length()) == 0) return;
    if (keptCount < NamedKept) keptLines[keptCount + 1] = rel;
    ++keptCount;
}

// Takes out what the record read names: the start-up files' lines, then
// the files and folders, the record once nothing is kept, and the folders
// the installation made above them. True when a start-up file could not be
// written.
bool RemoveRecorded(const Text255& record) {
    bool failed = changesConfig && !UndoStartupFile(true, record);
    if (changesAutoexec && !UndoStartupFile(false, record)) failed = true;
    // Out of the target, which is to go.
    uint8_t root[3] = {RecordTarget()[0], ':', '\\'};
    DosChDir(root, 3);
    WalkTarget(RemoveEntry, true);
    if (keptCount == 0) DeleteFile(record);
    Text255 dir = MakeText(RecordTarget());
    while (madeFrom.Length() > 0 && dir.Length() >= madeFrom.Length() &&
           DosRmDir(dir.Chars, dir.Length()) == 0)
        dir.SetLength(static_cast<uint8_t>(LastCharPos(dir, '\\') - 1));
    return failed;
}

}  // namespace

void TakeBackRun() {
    if (!UndoesOnFailure() || !RecordBegun()) return;
    const struct InstallConfig& c = InstallConfig;
    ShowMessage(Lit("Taking back the installation ..."), c.Colors.MessageAttr);
    Text255 record = TargetPath(Lit(RecordName));
    bool failed = !ReadRecord(record) || RemoveRecorded(record) || keptCount > 0;
    Tell(failed ? Lit("Installation partly taken back - Press any key")
                : Lit("Installation taken back - Press any key"));
}

void WriteUninstaller() {
    if (!KeepsRecord()) return;
    Text255 command = MakeText(Lit("/C copy "));
    command += ProgramPath;
    command += ' ';
    command += TargetPath(StripBlanks(UninstallerName()));
    command += Lit(" > Nul");
    DosExec(InstallState.CommandInterpreter.Chars, InstallState.CommandInterpreter.Length(),
            command.Chars, command.Length());
    RecordChanges();
}

bool StartedAsUninstaller() {
    if (!KeepsRecord()) return false;
    uint8_t dir = ProgramDir.Length();
    TextView own{ProgramPath.Chars + dir, static_cast<uint8_t>(ProgramPath.Length() - dir)};
    return SameText(own, StripBlanks(UninstallerName()));
}

void RunUninstaller() {
    const struct InstallConfig& c = InstallConfig;
    SetRecordTarget(ProgramDir);
    Text255 record = TargetPath(Lit(RecordName));
    if (!FileExists(record)) Refuse("No installation record here - nothing removed");
    if (!ReadRecord(record))
        Refuse("The installation record is damaged or not this one's - nothing removed");
    Text255 text = MakeText(Lit("Remove "));
    Text255 product = ProductNameText();
    text += product;
    text += Lit(" from ");
    text += RecordTarget();
    text += '?';
    if (!AskYesNo(text, 'N', 12, c.Colors.ScreenAttr)) {
        Tell(Lit("Nothing removed - Press any key"));
        EndProgram(1, "removal-declined");
    }
    bool failed = RemoveRecorded(record);
    if (keptCount > 0) {
        keptLines[0] = Lit("Changed since the installation, and kept:");
        uint8_t n = static_cast<uint8_t>(keptCount < NamedKept ? keptCount + 1 : NamedKept + 1);
        if (keptCount > NamedKept) keptLines[n++] = Lit("and more");
        ShowNotesBox(keptLines, n);
    }
    text = product;
    text += Lit(" removed - Press any key");
    Tell(text);
    EndProgram(failed ? 2 : 0, failed ? "removal-startup-file-failed" : "removed");
}
