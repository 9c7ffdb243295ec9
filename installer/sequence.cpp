#include "installer/sequence.h"

#include "console/input.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/window.h"
#include "fsutil/path_utils.h"
#include "installer/config.h"
#include "installer/record.h"
#include "installer/restart.h"
#include "installer/screens.h"
#include "installer/startup_files.h"
#include "installer/state.h"
#include "installer/target.h"
#include "installer/transfer.h"
#include "installer/uninstall.h"
#include "platform/platform.h"
#include "text/text.h"

struct InstallState InstallState;

void InitRun() {
    struct InstallConfig& c = InstallConfig;
    c.StatusWindow.Attr = c.Colors.StatusAttr;
    c.DoorWindow.Attr = c.Colors.FieldAttr;
    InstallState.InstallAborted = false;
    InstallState.StartupFileFailed = false;
    InstallState.LastExitCode = 0;
    InstallState.DiskNumber = 1;
    SetCursorShape(HiddenCursor);
    ClearScreen(c.Colors.ScreenAttr);
    Text255 name = MakeText(Lit("COMSPEC"));
    DosGetEnv(name.Chars, name.Length(), InstallState.CommandInterpreter.Raw(), 255);
    InstallState.SourceDrive =
        ProgramDir.Length() > 0 ? ProgramDir.At(1) : static_cast<uint8_t>(' ');
    DosGetDir(0, InstallState.StartDir.Raw(), 255);
}

void ShowTitleBar() {
    Text255 line;
    RepeatChar(line, 80, 0xC4);
    Text255 title = MakeText(Lit(" "));
    title += ProductNameText();
    title += Lit(" Installation Program ");
    uint8_t length = title.Length() > 80 ? 80 : title.Length();
    uint8_t pos = static_cast<uint8_t>((79 - length) / 2);
    if (pos < 1) pos = 1;
    for (uint8_t i = 0; i < length && pos + i <= 80; ++i)
        line.Put(static_cast<uint8_t>(pos + i), title.At(static_cast<uint8_t>(i + 1)));
    WriteAt(line, InstallConfig.Colors.ScreenAttr, 1, 1);
    ShowMessage(InstallConfig.FooterLine, InstallConfig.Colors.MessageAttr);
}

void ShowWelcome() {
    InstallState.ArchiveCount = ConfigListCount(1);
    ShowNotesBox(InstallConfig.WelcomeLines, ConfigListCount(4));
}

bool CheckFreeSpace() {
    const struct InstallConfig& c = InstallConfig;
    // A target typed without a drive letter (\APP, APP) lies on the current
    // drive, which DOS numbers 0; its first character names no drive.
    const Text255& target = InstallState.TargetDir;
    uint8_t drive = 0;
    if (target.Length() >= 2 && target.At(2) == ':')
        drive = static_cast<uint8_t>(UpperChar(target.At(1)) - 64);
    int32_t free = DosDiskFree(drive);
    int32_t needed = TextToLong(c.SpaceNeeded);
    if (needed <= free) return true;
    Beep(1);
    Text255 message = MakeText(Lit("Needs "));
    message += c.SpaceNeeded;
    message += Lit(" bytes - only ");
    message += LongToText(free, 7);
    message += Lit(" available");
    ShowMessage(message, c.Colors.MessageAttr);
    InstallState.InstallAborted = true;
    WaitForKeyThenFooter();
    return false;
}

void ShowClosingMessage() {
    ShowMessage(InstallState.InstallAborted
                    ? Lit("Installation Aborted - <<RunTime Error>>")
                    : Lit("Installation Complete - Press any key to continue"),
                InstallConfig.Colors.MessageAttr);
    WaitForKeyThenFooter();
}

namespace {

const char* const EndNames[] = {
    "completed",     "cancelled-at-target", "cancelled-at-disk-swap", "bad-subdir", "no-space",
    "unpack-failed", "no-archives",         "startup-file-failed",
};

}  // namespace

void Shutdown(RunEnd end) {
    if (end != EndCompleted) TakeBackRun();
    // The start directory may be gone by now (the diskette it was on is
    // taken out before a restart the user then declines); the run is over,
    // so the root of the target drive does as well, and failing that the
    // directory stays as it is rather than the end becoming a stop.
    if (DosChDir(InstallState.StartDir.Chars, InstallState.StartDir.Length()) != 0) {
        const Text255& target = InstallState.TargetDir;
        if (target.Length() >= 2 && target.At(2) == ':') {
            uint8_t root[3] = {target.At(1), ':', '\\'};
            DosChDir(root, 3);
        }
    }
    EndProgram(end == EndCompleted ? 0 : end <= EndCancelledAtDiskSwap ? 1 : 2, EndNames[end]);
}

namespace {

// Every target but a root becomes the full path of the directory made, a
// three-character one (APP) as well: AUTOEXEC.BAT's search path needs the
// drive and the directories above it.
void MakeTargetTree() {
    const Text255& target = InstallState.TargetDir;
    if (!(target.Length() == 2 && target.At(2) == ':')) MakeDirTree(InstallState.TargetDir);
}

}  // namespace

void RunInstallation() {
    const struct InstallConfig& c = InstallConfig;
    InitRun();
    ShowTitleBar();
    if (StartedAsUninstaller()) RunUninstaller();
    ShowWelcome();
    InstallState.TargetDir = PadText(c.DefaultTarget, 60, true);
    AskTarget();
    // Also when no welcome box was shown.
    ClearBox(c.Colors.ScreenAttr, 5, 7, 70, static_cast<uint8_t>(ConfigListCount(4) + 2));
    if (LastKey == KeyEsc) {
        ShowMessage(Lit("Installation Aborted by Operator - Press any Key"), c.Colors.MessageAttr);
        WaitForKeyThenFooter();
        Shutdown(EndCancelledAtTarget);
    }
    if (!PrepareTargetDirs()) Shutdown(EndBadArchiveDir);
    // A record begins as soon as the folders are made, so that a run that
    // ends short of space takes them back too.
    if (KeepsRecord()) MakeTargetTree();
    RecordBegin();
    if (!CheckFreeSpace()) Shutdown(EndNotEnoughSpace);
    MakeTargetTree();
    // While the program's own diskette is still in its drive.
    WriteUninstaller();
    TransferArchives();
    if (InstallState.TransferAborted) Shutdown(EndCancelledAtDiskSwap);
    if (InstallState.LastExitCode != 0) Shutdown(EndArchiveFailed);
    if (!InstallState.InstallAborted) {
        if (TextToLong(c.FilesValue) != 0 || TextToLong(c.BuffersValue) != 0 ||
            ConfigListCount(3) > 0)
            OfferConfigUpdate();
        if (FlagOn(c.AddTargetToPath) || ConfigListCount(2) > 0 || FlagOn(c.RemOutAutoexec))
            OfferAutoexecUpdate();
        if (FlagOn(c.AskRestart)) OfferRestart();
    }
    ShowClosingMessage();
    if (InstallState.InstallAborted) Shutdown(EndNoArchives);
    if (InstallState.StartupFileFailed) Shutdown(EndStartupFileFailed);
    Shutdown(EndCompleted);
}
