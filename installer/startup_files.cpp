#include "installer/startup_files.h"

#include "console/choice.h"
#include "console/error_box.h"
#include "console/screen.h"
#include "fsutil/text_file.h"
#include "installer/config.h"
#include "installer/screens.h"
#include "installer/state.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

// The boot drive is the one COMSPEC names; nothing else is asked.
Text255 BootPath(TextView name) {
    Text255 path;
    path.Clear();
    if (InstallState.CommandInterpreter.Length() > 0) path += InstallState.CommandInterpreter.At(1);
    path += Lit(":\\");
    path += name;
    return path;
}

// "FILES=" + the value without its blanks.
Text255 Setting(TextView prefix, TextView value) {
    Text255 line = MakeText(prefix);
    line += StripBlanks(value);
    return line;
}

bool StartsWith(const Text255& text, TextView prefix) {
    if (text.Length() < prefix.Length) return false;
    for (uint8_t i = 0; i < prefix.Length; ++i)
        if (text.Chars[i] != prefix[i]) return false;
    return true;
}

// The value of a FILES= or BUFFERS= line: the three characters behind the
// prefix of the line upper-cased without its blanks.
bool SettingLine(const Text255& line, TextView prefix, int32_t* value) {
    Text255 reduced = StripBlanks(UpperText(line));
    if (!StartsWith(reduced, prefix)) return false;
    uint8_t from = prefix.Length;
    uint8_t n = reduced.Length() - from < 3 ? static_cast<uint8_t>(reduced.Length() - from) : 3;
    *value = TextToLong(TextView{reduced.Chars + from, n});
    return true;
}

void WriteExtraLines(TextFile& file, const CountedString<40>* lines, uint8_t m) {
    for (uint8_t i = 1; i <= m; ++i) WriteTextLine(file, lines[i - 1]);
}

// A notes box, the question below it, and the box blanked again.
bool AskAfterNotes(const CountedString<60>* notes, uint8_t n, TextView question) {
    ShowNotesBox(notes, n);
    bool yes = AskYesNo(question, 'Y', QuestionRowAfterNotes(n), InstallConfig.Colors.ScreenAttr);
    return yes;
}

Text255 TargetText() {
    return StripBlanks(InstallState.TargetDir);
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

// The file as it was becomes the backup, read line by line into a new file
// of the old name: every step guarded, as nothing here can be skipped.
void BeginRewrite(TextFile& file, TextFile& old, const Text255& path, const Text255& oldPath) {
    CloseTextFile(file);
    DeleteFile(oldPath);
    RenameFile(path, oldPath);
    if (uint8_t rc = OpenTextFile(old, oldPath)) DosRunError(rc);
    if (uint8_t rc = CreateTextFile(file, path)) DosRunError(rc);
}

void FinishFile(TextFile& file, const CountedString<40>* lines, uint8_t m) {
    WriteExtraLines(file, lines, m);
    CloseTextFile(file);
}

// Explains with the notes, asks, and runs the update on Yes.
void OfferUpdate(const CountedString<60>* notes, uint8_t n, TextView question, void (*update)()) {
    if (AskAfterNotes(notes, n, question)) update();
    ClearNotesBox(n);
}

}  // namespace

void UpdateConfigSys() {
    const struct InstallConfig& c = InstallConfig;
    Text255 sysPath = BootPath(Lit("CONFIG.SYS"));
    Text255 oldPath = BootPath(Lit("CONFIG.OLD"));
    int32_t files = TextToLong(c.FilesValue);
    int32_t buffers = TextToLong(c.BuffersValue);
    uint8_t m = ConfigListCount(3);
    TextFile sys;
    if (OpenTextFile(sys, sysPath) != 0) {
        if (CreateTextFile(sys, sysPath) != 0) {
            ErrorBox(Lit("Error - Cannot create CONFIG.SYS"), Lit("TARGET"));
            return;
        }
        if (files > 0) WriteTextLine(sys, Setting(Lit("FILES="), c.FilesValue));
        if (buffers > 0) WriteTextLine(sys, Setting(Lit("BUFFERS="), c.BuffersValue));
        FinishFile(sys, c.ConfigLines, m);
        Beep(0);
        return;
    }
    bool filesSeen = false;
    bool buffersSeen = false;
    TextFile old;
    BeginRewrite(sys, old, sysPath, oldPath);
    Text255 line;
    while (!TextFileEnded(old)) {
        ReadTextLine(old, line);
        int32_t value = 0;
        if (files > 0 && SettingLine(line, Lit("FILES="), &value)) {
            if (value < files) line = Setting(Lit("FILES="), c.FilesValue);
            filesSeen = true;
        }
        if (buffers > 0 && SettingLine(line, Lit("BUFFERS="), &value)) {
            if (value < buffers) line = Setting(Lit("BUFFERS="), c.BuffersValue);
            buffersSeen = true;
        }
        WriteTextLine(sys, line);
    }
    if (!filesSeen && !IsBlank(c.FilesValue))
        WriteTextLine(sys, Setting(Lit("FILES="), c.FilesValue));
    if (!buffersSeen && !IsBlank(c.BuffersValue))
        WriteTextLine(sys, Setting(Lit("BUFFERS="), c.BuffersValue));
    FinishFile(sys, c.ConfigLines, m);
    CloseTextFile(old);
    Beep(0);
}

void OfferConfigUpdate() {
    OfferUpdate(InstallConfig.ConfigNotes, ConfigListCount(6), Lit("Update your CONFIG.SYS?"),
                UpdateConfigSys);
}

void UpdateAutoexecBat() {
    const struct InstallConfig& c = InstallConfig;
    Text255 batPath = BootPath(Lit("AUTOEXEC.BAT"));
    Text255 oldPath = BootPath(Lit("AUTOEXEC.OLD"));
    Text255 target = TargetText();
    bool addToPath = FlagOn(c.AddTargetToPath);
    bool remOut = FlagOn(c.RemOutAutoexec);
    uint8_t m = ConfigListCount(2);
    Text255 pathLine = MakeText(Lit("Path="));
    pathLine += target;
    TextFile bat;
    if (OpenTextFile(bat, batPath) != 0) {
        if (CreateTextFile(bat, batPath) != 0) {
            ErrorBox(Lit("Error - Cannot create AUTOEXEC.BAT"), Lit("TARGET"));
            return;
        }
        if (addToPath) WriteTextLine(bat, pathLine);
        FinishFile(bat, c.AutoexecLines, m);
        Beep(0);
        return;
    }
    bool pathSeen = false;
    TextFile old;
    BeginRewrite(bat, old, batPath, oldPath);
    Text255 line;
    while (!TextFileEnded(old)) {
        ReadTextLine(old, line);
        if (remOut) {
            Text255 remark = MakeText(Lit("REM "));
            remark += line;
            line = remark;
        } else if (addToPath && StartsWith(StripBlanks(UpperText(line)), Lit("PATH"))) {
            if (!Contains(UpperText(line), target)) {
                line = TrimRight(line);
                if (line.Length() == 0 || line.At(line.Length()) != ';') line += Lit(";");
                line += target;
            }
            pathSeen = true;
        }
        WriteTextLine(bat, line);
    }
    if (!pathSeen && addToPath) WriteTextLine(bat, pathLine);
    FinishFile(bat, c.AutoexecLines, m);
    CloseTextFile(old);
    Beep(0);
}

void OfferAutoexecUpdate() {
    OfferUpdate(InstallConfig.AutoexecNotes, ConfigListCount(5), Lit("Update your AUTOEXEC.BAT?"),
                UpdateAutoexecBat);
}
