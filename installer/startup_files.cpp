#include "installer/startup_files.h"

#include "console/choice.h"
#include "console/error_box.h"
#include "console/screen.h"
#include "fsutil/path_utils.h"
#include "installer/config.h"
#include "installer/record.h"
#include "installer/screens.h"
#include "installer/state.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

constexpr uint8_t FileNotFound = 2;
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrDirectory = 0x10;

// The names one start-up file goes by on the boot drive, the one COMSPEC
// names (nothing else is asked): the file itself, its backup, the new file
// while it is written to replace an old one, and while it is written where
// there was none. DOS has no rename over an existing name, so the new file
// is made whole under a name of its own before it takes the file's place.
struct StartupName {
    uint8_t Length;
    uint8_t Chars[16];
};

struct StartupNames {
    StartupName Live;
    StartupName Old;
    StartupName Swap;
    StartupName Fresh;
};

enum class StartupKind : uint8_t { Config, Autoexec };

void BootName(StartupName& name, StartupKind kind, const char* extension) {
    const char* base = kind == StartupKind::Config ? "CONFIG" : "AUTOEXEC";
    uint8_t n = 0;
    if (InstallState.CommandInterpreter.Length() > 0)
        name.Chars[n++] = InstallState.CommandInterpreter.At(1);
    name.Chars[n++] = ':';
    name.Chars[n++] = '\\';
    while (*base) name.Chars[n++] = static_cast<uint8_t>(*base++);
    while (*extension) name.Chars[n++] = static_cast<uint8_t>(*extension++);
    name.Length = n;
}

void BootNames(StartupKind kind, StartupNames& n) {
    BootName(n.Live, kind, kind == StartupKind::Config ? ".SYS" : ".BAT");
    BootName(n.Old, kind, ".OLD");
    BootName(n.Swap, kind, ".$$$");
    BootName(n.Fresh, kind, ".$$N");
}

TextView Name(const StartupName& name) {
    return TextView{name.Chars, name.Length};
}

uint8_t Rename(const StartupName& from, const StartupName& to) {
    return DosRename(from.Chars, from.Length, to.Chars, to.Length);
}

uint8_t Delete(const StartupName& name) {
    return DosDelete(name.Chars, name.Length);
}

// The one moment a rewrite leaves no file under the live name lies between
// its last two renames: the original is already the backup and the new file
// is whole under the swap name. A run that finds that state finishes it.
void FinishInterruptedSwap(const StartupNames& n) {
    if (!FileExists(Name(n.Live)) && FileExists(Name(n.Swap)) && FileExists(Name(n.Old)))
        Rename(n.Swap, n.Live);
}

// "FILES=" + the value without its blanks.
Text255 Setting(TextView prefix, TextView value) {
    Text255 line = MakeText(prefix);
    line += StripBlanks(value);
    return line;
}

bool StartsWith(TextView text, TextView prefix) {
    if (text.Length < prefix.Length) return false;
    for (uint8_t i = 0; i < prefix.Length; ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

bool IsBlankChar(uint8_t c) {
    return c == ' ' || c == '\t';
}

uint8_t SkipBlanks(const Text255& line, uint8_t i) {
    while (i < line.Length() && IsBlankChar(line.Chars[i])) ++i;
    return i;
}

// The position after the word found at position i in any case; 0 when the
// word is not there.
uint8_t AfterWord(const Text255& line, uint8_t i, TextView word) {
    for (uint8_t j = 0; j < word.Length; ++j, ++i)
        if (i >= line.Length() || UpperChar(line.Chars[i]) != word[j]) return 0;
    return i;
}

// A line that sets the search path as COMMAND.COM reads it: PATH followed
// by a separator and a list, or SET PATH=, each with an optional @ before
// it. PATH alone shows the path and changes nothing.
bool SetsSearchPath(const Text255& line) {
    uint8_t n = line.Length();
    uint8_t i = SkipBlanks(line, 0);
    if (i < n && line.Chars[i] == '@') i = SkipBlanks(line, static_cast<uint8_t>(i + 1));
    if (uint8_t j = AfterWord(line, i, Lit("SET ")))
        return AfterWord(line, SkipBlanks(line, j), Lit("PATH=")) != 0;
    uint8_t j = AfterWord(line, i, Lit("PATH"));
    if (j == 0 || j == n) return false;
    uint8_t c = line.Chars[j];
    if (c == '=' || c == ';') return true;
    if (!IsBlankChar(c) && c != ',') return false;
    return SkipBlanks(line, j) < n;
}

// The target appears in the upper-cased line, compared as it stands.
bool Contains(const Text255& haystack, const Text255& needle) {
    if (needle.Length() == 0) return true;
    for (uint16_t i = 0; i + needle.Length() <= haystack.Length(); ++i) {
        bool same = true;
        for (uint8_t j = 0; j < needle.Length() && same; ++j)
            same = haystack.Chars[i + j] == needle.Chars[j];
        if (same) return true;
    }
    return false;
}

Text255 TargetText() {
    return StripBlanks(InstallState.TargetDir);
}

// Lines written to a file being made; the first failure is kept and every
// write after it is skipped.
// Written to the record, each line follows a tag naming the file and
// the change.
struct LineWriter {
    uint8_t Handle;
    uint8_t Result;
    const char* Tag;
};

void Put(LineWriter& w, TextView line) {
    if (w.Result != 0) return;
    if (w.Tag == nullptr) {
        w.Result = DosWriteLine(w.Handle, line.Chars, line.Length);
        return;
    }
    Text255 entry = MakeText(Lit(w.Tag));
    entry += line;
    w.Result = DosWriteLine(w.Handle, entry.Chars, entry.Length());
}

void PutExtraLines(LineWriter& w, const CountedString<40>* lines, uint8_t m) {
    for (uint8_t i = 1; i <= m; ++i) Put(w, lines[i - 1]);
}

// What the rewrite of one file has seen so far. Taking an installation
// back (Undoing), the rewrite reads the record: its entries for the file
// in order, the next one waiting in Was and Now.
struct RewriteState {
    StartupKind Kind;
    bool FilesSeen;
    bool BuffersSeen;
    bool PathSeen;
    bool Undoing;
    uint8_t Record;
    bool Fresh;    // the installation made the file
    uint8_t Kept;  // lines kept, up to 1
    bool Pending;  // an entry waits in Was and Now
    bool Added;    // it is a line the installation added, Was unused
    bool Ended;    // the record has no more entries for the file
    Text255 Was, Now;
};

// A FILES= or BUFFERS= line: upper-cased without its blanks, it begins with
// the prefix, and its value is at most three characters behind it, up to a
// comma (BUFFERS=30,8 counts 30 buffers and 8 secondary ones). One below
// the minimum is raised, keeping what follows its number from the comma
// on; a minimum of 0 asks for nothing.
void RaiseSetting(Text255& line, TextView prefix, TextView value, bool* seen) {
    int32_t wanted = TextToLong(value);
    Text255 reduced = StripBlanks(UpperText(line));
    if (wanted <= 0 || !StartsWith(reduced, prefix)) return;
    uint8_t from = prefix.Length;
    uint8_t end = from;
    while (end < reduced.Length() && reduced.Chars[end] != ',') ++end;
    uint8_t n = end - from < 3 ? static_cast<uint8_t>(end - from) : 3;
    if (TextToLong(TextView{reduced.Chars + from, n}) < wanted) {
        line = Setting(prefix, value);
        if (end < reduced.Length())
            line += TextView{reduced.Chars + end, static_cast<uint8_t>(reduced.Length() - end)};
    }
    *seen = true;
}

void RewriteLine(RewriteState& s, Text255& line) {
    const struct InstallConfig& c = InstallConfig;
    if (s.Kind == StartupKind::Config) {
        RaiseSetting(line, Lit("FILES="), c.FilesValue, &s.FilesSeen);
        RaiseSetting(line, Lit("BUFFERS="), c.BuffersValue, &s.BuffersSeen);
        return;
    }
    if (FlagOn(c.RemOutAutoexec)) {
        Text255 remark = MakeText(Lit("REM "));
        remark += line;
        line = remark;
        return;
    }
    // Every line that sets the search path gets the target, the last one
    // among them, which is in effect once the file has run.
    if (!FlagOn(c.AddTargetToPath) || !SetsSearchPath(line)) return;
    Text255 target = TargetText();
    if (!Contains(UpperText(line), target)) {
        line = TrimRight(line);
        if (line.Length() == 0 || line.At(line.Length()) != ';') line += Lit(";");
        line += target;
    }
    s.PathSeen = true;
}

// The lines after the old ones: settings still missing, then the extras.
void FinishLines(RewriteState& s, LineWriter& w) {
    const struct InstallConfig& c = InstallConfig;
    if (s.Undoing) return;
    if (s.Kind == StartupKind::Config) {
        if (!s.FilesSeen && TextToLong(c.FilesValue) > 0)
            Put(w, Setting(Lit("FILES="), c.FilesValue));
        if (!s.BuffersSeen && TextToLong(c.BuffersValue) > 0)
            Put(w, Setting(Lit("BUFFERS="), c.BuffersValue));
        PutExtraLines(w, c.ConfigLines, ConfigListCount(3));
        return;
    }
    if (!s.PathSeen && FlagOn(c.AddTargetToPath)) {
        Text255 pathLine = MakeText(Lit("Path="));
        pathLine += TargetText();
        Put(w, pathLine);
    }
    PutExtraLines(w, c.AutoexecLines, ConfigListCount(2));
}

// The record's tag for a file's entries: "CONFIG.SYS " or "AUTOEXEC.BAT ".
TextView EntryTag(StartupKind kind) {
    return kind == StartupKind::Config ? Lit("CONFIG.SYS ") : Lit("AUTOEXEC.BAT ");
}

// The rest of a record line after the tag and a mark ("- ", "+ "), or an
// empty view when the line is not one.
bool EntryOf(const Text255& line, StartupKind kind, uint8_t mark, Text255& rest) {
    TextView tag = EntryTag(kind);
    if (!StartsWith(line, tag) || line.Length() < tag.Length + 2 ||
        line.Chars[tag.Length] != mark || line.Chars[tag.Length + 1] != ' ')
        return false;
    uint8_t from = static_cast<uint8_t>(tag.Length + 2);
    rest = TextView{line.Chars + from, static_cast<uint8_t>(line.Length() - from)};
    return true;
}

bool TextEndOf(uint8_t handle) {
    bool ended = true;
    if (uint8_t rc = DosAtEof(handle, &ended)) DosRunError(rc);
    return ended;
}

// The record's next entry for the file: a changed line ("-" then "+") or
// an added one ("+").
void NextEntry(RewriteState& s) {
    Text255 line;
    while (!s.Pending && !s.Ended) {
        if (TextEndOf(s.Record)) {
            s.Ended = true;
            return;
        }
        if (uint8_t rc = DosReadLine(s.Record, line.Raw(), 255)) DosRunError(rc);
        uint8_t tag = EntryTag(s.Kind).Length;
        if (StartsWith(line, EntryTag(s.Kind)) && line.Length() == tag + 3 &&
            line.Chars[tag] == 'N') {
            s.Fresh = true;
            continue;
        }
        if (EntryOf(line, s.Kind, '-', s.Was)) {
            s.Added = false;
        } else if (EntryOf(line, s.Kind, '+', s.Now)) {
            s.Added = true;
            s.Pending = true;
        } else {
            continue;
        }
        if (!s.Added) {
            if (uint8_t rc = DosReadLine(s.Record, line.Raw(), 255)) DosRunError(rc);
            s.Pending = EntryOf(line, s.Kind, '+', s.Now);
        }
    }
}

// A line the installation wrote, as the record's next entry has it, goes
// back to what it was or goes; any other line is the user's and stays, and
// so, once one the installation wrote has been changed, does every line
// after it. False when the line goes.
bool UndoLine(RewriteState& s, Text255& line) {
    NextEntry(s);
    if (!s.Pending || !TextEquals(line, s.Now)) return true;
    s.Pending = false;
    if (s.Added) return false;
    line = s.Was;
    return true;
}

// Reads the old file line by line through the rewrite into the writer; the
// first failure's code, 0 when all went well.
uint8_t CopyLines(uint8_t in, RewriteState& s, LineWriter& w) {
    Text255 line;
    for (;;) {
        bool ended = true;
        if (uint8_t rc = DosAtEof(in, &ended)) return rc;
        if (ended || w.Result != 0) return w.Result;
        if (uint8_t rc = DosReadLine(in, line.Raw(), 255)) return rc;
        if (s.Undoing) {
            if (!UndoLine(s, line)) continue;
            s.Kept = 1;
        } else {
            RewriteLine(s, line);
        }
        Put(w, line);
    }
}

// The file could not be made: nothing of the user's has changed.
void Refuse(TextView message) {
    ErrorBox(message, Lit("TARGET"));
    InstallState.StartupFileFailed = true;
}

// A failure after the new file was begun: the partial new file goes, the
// user's file is where it was, and the stop reports the code.
[[noreturn]] void AbandonNewFile(const StartupName& temporary, uint8_t rc) {
    Delete(temporary);
    DosRunError(rc);
}

// The new file is made whole under a temporary name before it takes the
// file's place: where there was none, it is then only named; over an
// existing file (open as in), the user's file stays whole under its own name
// until then and moves to the backup name byte for byte just before. A
// backup DOS will not delete (read-only) is the user's to keep: the update
// is then not made, and they are told.
bool WriteStartupFile(const StartupNames& n, bool replacing, uint8_t in, RewriteState& s) {
    TextView cannotCreate = s.Kind == StartupKind::Config
                                ? Lit("Error - Cannot create CONFIG.SYS")
                                : Lit("Error - Cannot create AUTOEXEC.BAT");
    const StartupName& temporary = replacing ? n.Swap : n.Fresh;
    uint8_t attributes = 0;
    uint8_t out = 0;
    if (replacing && DosGetFileAttr(n.Old.Chars, n.Old.Length, &attributes) == 0 &&
        (attributes & (AttrReadOnly | AttrDirectory)) == AttrReadOnly) {
        DosCloseText(in);
        // One text for both files keeps the DOS build's image small.
        Refuse(Lit("Error - The .OLD file is read-only"));
        return false;
    }
    if (DosCreateText(temporary.Chars, temporary.Length, &out) != 0) {
        if (replacing) DosCloseText(in);
        Refuse(cannotCreate);
        return false;
    }
    LineWriter w{out, 0, nullptr};
    uint8_t rc = replacing ? CopyLines(in, s, w) : 0;
    if (rc == 0) FinishLines(s, w);
    if (rc == 0) rc = w.Result;
    uint8_t closed = DosCloseText(out);
    if (rc == 0) rc = closed;
    if (replacing) {
        closed = DosCloseText(in);
        if (rc == 0) rc = closed;
        if (rc == 0) {
            rc = Delete(n.Old);
            if (rc == FileNotFound) rc = 0;
        }
        if (rc == 0) rc = Rename(n.Live, n.Old);
    }
    if (rc != 0) AbandonNewFile(temporary, rc);
    rc = Rename(temporary, n.Live);
    if (rc != 0) {
        if (replacing) Rename(n.Old, n.Live);
        AbandonNewFile(temporary, rc);
    }
    Beep(0);
    return true;
}

// The rewrite told to the record once it is made: run again over the
// user's file, now the backup, each line it changed as the line it was
// ("-") and the one written ("+"), then the lines it added ("+"); a file
// that was not there before is "NEW".
void RecordRewrite(const StartupNames& n, bool replacing, StartupKind kind) {
    bool config = kind == StartupKind::Config;
    uint8_t record = OpenRecord();
    LineWriter was{record, 0, config ? "CONFIG.SYS - " : "AUTOEXEC.BAT - "};
    LineWriter now{record, 0, config ? "CONFIG.SYS + " : "AUTOEXEC.BAT + "};
    RewriteState s{kind, false, false, false, false, 0, false, 0, false, false, false, {}, {}};
    uint8_t in = 0;
    if (!replacing) {
        PutRecordLine(record, config ? Lit("CONFIG.SYS NEW") : Lit("AUTOEXEC.BAT NEW"));
    } else if (uint8_t opened = DosOpenText(n.Old.Chars, n.Old.Length, &in)) {
        DosRunError(opened);
    } else {
        Text255 line, before;
        for (bool ended = TextEndOf(in); !ended; ended = TextEndOf(in)) {
            if (uint8_t rc = DosReadLine(in, line.Raw(), 255)) DosRunError(rc);
            before = line;
            RewriteLine(s, line);
            if (!TextEquals(before, line)) {
                Put(was, before);
                Put(now, line);
            }
        }
        if (uint8_t rc = DosCloseText(in)) DosRunError(rc);
    }
    FinishLines(s, now);
    if (was.Result) DosRunError(was.Result);
    if (now.Result) DosRunError(now.Result);
    CloseRecord(record);
}

void UpdateStartupFile(StartupKind kind) {
    StartupNames n;
    BootNames(kind, n);
    RewriteState s{kind, false, false, false, false, 0, false, 0, false, false, false, {}, {}};
    uint8_t in = 0;
    uint8_t rc = DosOpenText(n.Live.Chars, n.Live.Length, &in);
    if (rc != 0 && rc != FileNotFound)
        return Refuse(kind == StartupKind::Config ? Lit("Error - Cannot create CONFIG.SYS")
                                                  : Lit("Error - Cannot create AUTOEXEC.BAT"));
    if (WriteStartupFile(n, rc == 0, in, s) && KeepsRecord()) RecordRewrite(n, rc == 0, kind);
}

// Explains with the notes, asks, and runs the update on Yes. A rewrite cut
// short at its last step by an earlier run is finished first, whatever the
// answer: the machine must not stay without its start-up file.
void OfferUpdate(StartupKind kind, const CountedString<60>* notes, uint8_t n, TextView question) {
    StartupNames names;
    BootNames(kind, names);
    FinishInterruptedSwap(names);
    ShowNotesBox(notes, n);
    if (AskYesNo(question, 'Y', QuestionRowAfterNotes(n), InstallConfig.Colors.ScreenAttr))
        UpdateStartupFile(kind);
    ClearNotesBox(n);
}

}  // namespace

bool UndoStartupFile(bool config, TextView record) {
    StartupKind kind = config ? StartupKind::Config : StartupKind::Autoexec;
    StartupNames n;
    BootNames(kind, n);
    FinishInterruptedSwap(n);
    RewriteState s{kind, false, false, false, false, 0, false, 0, false, false, false, {}, {}};
    uint8_t in = 0;
    // A file no longer there has nothing of the installation's.
    if (DosOpenText(n.Live.Chars, n.Live.Length, &in) != 0) return true;
    s.Undoing = true;
    if (DosOpenText(record.Chars, record.Length, &s.Record) != 0) {
        DosCloseText(in);
        return false;
    }
    bool written = WriteStartupFile(n, true, in, s);
    DosCloseText(s.Record);
    // A file the installation made and nothing of the user's in it goes.
    if (written && s.Fresh && s.Kept == 0) Delete(n.Live);
    return written;
}

void UpdateConfigSys() {
    UpdateStartupFile(StartupKind::Config);
}

void OfferConfigUpdate() {
    OfferUpdate(StartupKind::Config, InstallConfig.ConfigNotes, ConfigListCount(6),
                Lit("Update your CONFIG.SYS?"));
}

void UpdateAutoexecBat() {
    UpdateStartupFile(StartupKind::Autoexec);
}

void OfferAutoexecUpdate() {
    OfferUpdate(StartupKind::Autoexec, InstallConfig.AutoexecNotes, ConfigListCount(5),
                Lit("Update your AUTOEXEC.BAT?"));
}
