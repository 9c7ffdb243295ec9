#include "installer/uninstall.h"

#include "console/choice.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/window.h"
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

// The digests of the record's entries: each file's whole line and its
// "FILE path" alone, each folder's line.
constexpr uint16_t DigestSlots = 2048;
constexpr uint16_t MostDigests = 1536;
uint32_t digests[DigestSlots];
uint16_t digestCount;

bool Holds(uint32_t digest, bool add) {
    if (digest == 0) digest = 1;
    uint16_t at = static_cast<uint16_t>(digest & (DigestSlots - 1));
    while (digests[at] != 0) {
        if (digests[at] == digest) return true;
        at = static_cast<uint16_t>((at + 1) & (DigestSlots - 1));
    }
    if (add && digestCount < MostDigests) {
        digests[at] = digest;
        ++digestCount;
    }
    return false;
}

Text255 ProductName() {
    return TrimRight(TrimLeft(InstallConfig.ProductName));
}

// Files the user changed since the installation: kept, and the first few
// named on the screen.
constexpr uint8_t NamedKept = 6;
CountedString<60> keptLines[LineSlots];
uint16_t keptCount;
RelPath madeFrom;
bool changesConfig, changesAutoexec;

[[noreturn]] void End(uint8_t status, const char* name) {
    ClearScreen(0x07);
    SetCursorShape(StartupCursor);
    TextView end = Lit(name);
    NoteRunEnd(end.Chars, end.Length);
    DosHalt(status);
}

[[noreturn]] void Refuse(TextView message) {
    ShowMessage(message, InstallConfig.Colors.MessageAttr);
    WaitForKeyThenFooter();
    End(2, "removal-refused");
}

bool Starts(const Text255& line, const char* tag) {
    TextView t = Lit(tag);
    if (line.Length() < t.Length) return false;
    for (uint8_t i = 0; i < t.Length; ++i)
        if (line.Chars[i] != t[i]) return false;
    return true;
}

TextView Rest(const Text255& line, const char* tag) {
    uint8_t n = Lit(tag).Length;
    return TextView{line.Chars + n, static_cast<uint8_t>(line.Length() - n)};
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

// "FILE path size date time": the path's end, 0 when the line is not one.
uint8_t FilePathEnd(const Text255& line) {
    uint8_t end = 5;
    while (end < line.Length() && line.Chars[end] != ' ') ++end;
    return end < line.Length() ? end : 0;
}

// Reads the whole record and takes its entries in; false at the first line
// an installation of this program would not have written.
bool ReadRecord(TextView path) {
    TextFile file;
    if (OpenTextFile(file, path) != 0) Refuse(Lit("No installation record here - nothing removed"));
    Text255 line;
    bool valid = !TextFileEnded(file);
    if (valid) {
        ReadTextLine(file, line);
        valid = TextEquals(line, Lit(RecordVersionLine));
    }
    uint8_t heads = 0;
    while (valid && !TextFileEnded(file)) {
        ReadTextLine(file, line);
        if (Starts(line, "PRODUCT ")) {
            heads |= 1;
        } else if (Starts(line, "TARGET ")) {
            valid = TextEquals(UpperText(Rest(line, "TARGET ")), UpperText(RecordTarget()));
            heads |= 2;
        } else if (Starts(line, "MADE ")) {
            // The target itself or a folder above it.
            madeFrom = Rest(line, "MADE ");
            TextView target = RecordTarget();
            uint8_t n = madeFrom.Length();
            valid = n >= 3 && n <= target.Length &&
                    TextEquals(UpperText(madeFrom), UpperText(TextView{target.Chars, n})) &&
                    (n == target.Length || target[n] == '\\');
        } else if (Starts(line, "DIR ")) {
            valid = PathBelow(Rest(line, "DIR "));
            Holds(LineDigest(line), true);
        } else if (Starts(line, "FILE ")) {
            uint8_t end = FilePathEnd(line);
            valid = end != 0 && PathBelow(TextView{line.Chars + 5, static_cast<uint8_t>(end - 5)});
            Holds(LineDigest(line), true);
            Holds(LineDigest(TextView{line.Chars, end}), true);
        } else if (Starts(line, "CONFIG.SYS ")) {
            changesConfig = true;
        } else if (Starts(line, "AUTOEXEC.BAT ")) {
            changesAutoexec = true;
        } else {
            valid = TextEquals(line, Lit("UNTRACKED"));
        }
        if (digestCount == MostDigests) valid = false;
    }
    CloseTextFile(file);
    return valid && heads == 3;
}

Text255 FullPath(TextView rel) {
    Text255 path = MakeText(RecordTarget());
    path += '\\';
    path += rel;
    return path;
}

// Each file still as installed goes, a file the user changed stays; a
// folder the installation made goes once empty. Nothing is touched that
// the walk through the target does not find there.
void RemoveEntry(const RelPath& rel, const DosFound& found) {
    Text255 line = EntryLine(rel, found);
    Text255 path = FullPath(rel);
    if ((found.Attributes & 0x10) != 0) {
        if (Holds(LineDigest(line), false)) DosRmDir(path.Chars, path.Length());
        return;
    }
    if (Holds(LineDigest(line), false)) {
        if (DosDelete(path.Chars, path.Length()) == 0) return;
    } else if (!Holds(LineDigest(TextView{line.Chars, FilePathEnd(line)}), false)) {
        return;
    }
    if (keptCount < NamedKept) keptLines[keptCount + 1] = rel;
    ++keptCount;
}

}  // namespace

void WriteUninstaller() {
    if (!KeepsRecord()) return;
    Text255 command = MakeText(Lit("/C copy "));
    command += ProgramPath;
    command += ' ';
    command += FullPath(StripBlanks(UninstallerName()));
    command += Lit(" > Nul");
    DosExec(InstallState.CommandInterpreter.Chars, InstallState.CommandInterpreter.Length(),
            command.Chars, command.Length());
    RecordChanges();
}

bool StartedAsUninstaller() {
    if (!KeepsRecord()) return false;
    uint8_t dir = ProgramDir.Length();
    TextView own{ProgramPath.Chars + dir, static_cast<uint8_t>(ProgramPath.Length() - dir)};
    return TextEquals(UpperText(own), UpperText(StripBlanks(UninstallerName())));
}

void RunUninstaller() {
    const struct InstallConfig& c = InstallConfig;
    SetRecordTarget(ProgramDir);
    Text255 record = FullPath(Lit(RecordName));
    if (!ReadRecord(record))
        Refuse(Lit("The installation record is damaged or not this one's - nothing removed"));
    Text255 question = MakeText(Lit("Remove "));
    question += ProductName();
    question += Lit(" from ");
    question += RecordTarget();
    question += '?';
    if (!AskYesNo(question, 'N', 12, c.Colors.ScreenAttr)) {
        ShowMessage(Lit("Nothing removed - Press any key"), c.Colors.MessageAttr);
        WaitForKeyThenFooter();
        End(1, "removal-declined");
    }
    bool startupFailed = false;
    if (changesConfig && !UndoStartupFile(true, record)) startupFailed = true;
    if (changesAutoexec && !UndoStartupFile(false, record)) startupFailed = true;
    // Out of the target, which is to go.
    uint8_t root[3] = {RecordTarget()[0], ':', '\\'};
    DosChDir(root, 3);
    WalkTarget(RemoveEntry, true);
    if (keptCount == 0) DeleteFile(record);
    // The target, and the folders above it the installation made, once
    // empty.
    Text255 dir = MakeText(RecordTarget());
    while (madeFrom.Length() > 0 && dir.Length() >= madeFrom.Length()) {
        if (DosRmDir(dir.Chars, dir.Length()) != 0) break;
        dir.SetLength(static_cast<uint8_t>(LastCharPos(dir, '\\') - 1));
    }
    if (keptCount > 0) {
        keptLines[0] = Lit("Changed since the installation, and kept:");
        uint8_t n = keptCount < NamedKept ? static_cast<uint8_t>(keptCount + 1) : NamedKept + 1;
        if (keptCount > NamedKept) {
            keptLines[n] = Lit("and ");
            keptLines[n] += TrimLeft(LongToText(keptCount - NamedKept, 0));
            keptLines[n] += Lit(" more");
            ++n;
        }
        ShowNotesBox(keptLines, n);
    }
    Text255 done = ProductName();
    done += Lit(" removed - Press any key");
    ShowMessage(done, c.Colors.MessageAttr);
    WaitForKeyThenFooter();
    End(startupFailed ? 2 : 0, startupFailed ? "removal-startup-file-failed" : "removed");
}
