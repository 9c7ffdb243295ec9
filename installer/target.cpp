#include "installer/target.h"

#include "console/choice.h"
#include "console/error_box.h"
#include "console/input.h"
#include "console/screen.h"
#include "fieldedit/field_editor.h"
#include "fsutil/path_utils.h"
#include "installer/config.h"
#include "installer/record.h"
#include "installer/state.h"
#include "platform/dos_errors.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

void Refuse(TextView message) {
    ErrorBox(message, Lit("TARGET"));
}

bool IsDriveRoot(const Text255& p) {
    return p.Length() == 3 && p.At(2) == ':' && p.At(3) == '\\';
}

// "C:\APP" + "\" + SubDir, without blanks.
Text255 ArchiveDir(uint8_t k) {
    Text255 s = InstallState.TargetDir;
    s += Lit("\\");
    s += InstallConfig.Archives[k - 1].SubDir;
    return StripBlanks(s);
}

// The names DOS keeps for its devices: a directory cannot take one, as
// DOS opens the device instead.
const uint8_t DeviceNames[] = "CON PRN AUX NUL COM1COM2COM3COM4LPT1LPT2LPT3";

}  // namespace

bool IsDeviceName(const uint8_t* name, uint8_t length) {
    if (length < 3 || length > 4) return false;
    for (uint8_t d = 0; d < sizeof DeviceNames - 1; d = static_cast<uint8_t>(d + 4)) {
        bool same = true;
        for (uint8_t i = 0; i < 4 && same; ++i)
            same = (i < length ? UpperChar(name[i]) : ' ') == DeviceNames[d + i];
        if (same) return true;
    }
    return false;
}

namespace {

// A full path DOS could not make as typed: a name longer than 8 characters
// or with a character DOS refuses (DOS would cut or refuse it, and the run
// would end later without a word), a device name, or a level above the last
// that is a file.
bool UnusableTarget(const Text255& p) {
    if (!PathNamesValid(p)) return true;
    uint16_t start = 3;
    for (uint16_t i = 3; i <= p.Length(); ++i) {
        if (i < p.Length() && p.At(static_cast<uint8_t>(i + 1)) != '\\') continue;
        if (IsDeviceName(p.Chars + start, static_cast<uint8_t>(i - start))) return true;
        if (i < p.Length() && FileExists(TextView{p.Chars, static_cast<uint8_t>(i)})) return true;
        start = static_cast<uint16_t>(i + 1);
    }
    return false;
}

}  // namespace

void AskTarget() {
    const struct InstallConfig& c = InstallConfig;
    Text255 line = MakeText(Lit("Installing "));
    line += ProductNameText();
    line += Lit(" from ");
    line += InstallState.SourceDrive;
    line += Lit(": to ");
    // Reckoned on a byte: a line longer than 77 characters wraps round to a
    // large width, which the cap below brings back to 40.
    uint8_t width = static_cast<uint8_t>(77 - line.Length());
    if (width > 40) width = 40;
    WriteAt(line, c.Colors.ScreenAttr, 2, 3);
    uint8_t column = static_cast<uint8_t>(line.Length() + 3);
    uint8_t shown =
        InstallState.TargetDir.Length() < width ? InstallState.TargetDir.Length() : width;
    WriteAt(TextView{InstallState.TargetDir.Chars, shown}, c.Colors.FieldAttr, column, 3);
    do {
        EditField(column, 3, InstallState.TargetDir, 'C', Lit("40U"), width, c.Colors.FieldAttr);
    } while (LastKey != KeyEsc && !ValidateTarget(InstallState.TargetDir));
}

bool ValidateTarget(TextView path) {
    const struct InstallConfig& c = InstallConfig;
    Text255 p = StripBlanks(path);
    if (p.Length() < 3) {
        Refuse(Lit("Invalid Path"));
        return false;
    }
    if (IsDriveRoot(p)) {
        Text255 pattern = p;
        pattern += Lit("*.*");
        uint8_t rc = DosFindFirst(pattern.Chars, pattern.Length(), 0x10);
        if (rc != 0 && rc != DosNoMoreFiles) {
            Refuse(Lit("Invalid Drive"));
            return false;
        }
        if (StripBlanks(c.DefaultTarget).Length() > 3)
            return AskYesNo(Lit("Install in root directory?"), 'N', 16, c.Colors.ScreenAttr);
        return true;
    }
    ExpandPath(p);
    if (UnusableTarget(p)) {
        Refuse(Lit("Invalid path"));
        return false;
    }
    InstallState.TargetMade = true;
    switch (DosMkDir(p.Chars, p.Length())) {
        case DosOk:
            return true;
        case DosPathNotFound:
            if (DriveValid(p) && PathNamesValid(p)) return true;
            Refuse(Lit("Invalid path"));
            return false;
        case DosAccessDenied:
            InstallState.TargetMade = false;
            if (FileExists(p)) {
                Refuse(Lit("A File of this name exists!"));
                return false;
            }
            // Nothing of that name: the medium refused the directory.
            if (!DirExists(p)) {
                Refuse(Lit("Invalid path"));
                return false;
            }
            ClearBox(c.Colors.ScreenAttr, 5, 7, 70, static_cast<uint8_t>(ConfigListCount(4) + 2));
            return AskYesNo(Lit("Directory of this name already exists. Continue?"), 'Y', 10,
                            c.Colors.ScreenAttr);
        default:
            Refuse(Lit("Invalid path"));
            return false;
    }
}

bool PrepareTargetDirs() {
    InstallState.TargetDir = StripBlanks(InstallState.TargetDir);
    uint8_t n = InstallState.TargetDir.Length();
    if (n > 0 && InstallState.TargetDir.At(n) == '\\')
        InstallState.TargetDir.SetLength(static_cast<uint8_t>(n - 1));
    bool ok = true;
    for (uint8_t i = 1; i <= InstallState.ArchiveCount && ok; ++i) {
        Text255 s = ArchiveDir(i);
        if (s.Length() > 3) ok = PathNamesValid(s);
    }
    if (!ok) return false;
    RecordBefore();
    for (uint8_t i = 1; i <= InstallState.ArchiveCount; ++i) {
        Text255 s = ArchiveDir(i);
        if (s.Length() > 3) MakeDirTree(s);
    }
    return true;
}
