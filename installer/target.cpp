#include "installer/target.h"

#include "console/choice.h"
#include "console/error_box.h"
#include "console/input.h"
#include "console/screen.h"
#include "fieldedit/field_editor.h"
#include "fsutil/path_utils.h"
#include "installer/config.h"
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

}  // namespace

void AskTarget() {
    const struct InstallConfig& c = InstallConfig;
    Text255 line = MakeText(Lit("Installing "));
    line += TrimRight(TrimLeft(c.ProductName));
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
    switch (DosMkDir(p.Chars, p.Length())) {
        case DosOk:
            return true;
        case DosPathNotFound:
            if (DriveValid(p) && PathNamesValid(p)) return true;
            Refuse(Lit("Invalid path"));
            return false;
        case DosAccessDenied:
            if (FileExists(p)) {
                Refuse(Lit("A File of this name exists!"));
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
    for (uint8_t i = 1; i <= InstallState.ArchiveCount; ++i) {
        Text255 s = ArchiveDir(i);
        if (s.Length() > 3) MakeDirTree(s);
    }
    return true;
}
