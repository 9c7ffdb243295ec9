/*
 * Asks whether to reboot and, on Yes, holds the restart until the last archive's file can no
 * longer be found on the source drive.
 */
#include "installer/restart.h"

#include "console/choice.h"
#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "fsutil/path_utils.h"
#include "installer/config.h"
#include "installer/screens.h"
#include "installer/state.h"
#include "platform/platform.h"
#include "text/text.h"

bool DiskStillInDrive() {
    // No backslash after the colon: the drive's current directory is meant.
    Text255 name;
    name.Clear();
    name += InstallState.SourceDrive;
    name += Lit(":");
    // The count is one past the last slot used, so 3 picks Archives[2]; the test keeps a count of
    // 0 from indexing before the array.
    if (InstallState.ArchiveCount > 0)
        name += StripBlanks(InstallConfig.Archives[InstallState.ArchiveCount - 1].FileName);
    return FileExists(name);
}

void OfferRestart() {
    const struct InstallConfig& c = InstallConfig;
    uint8_t n = ConfigListCount(7);
    ShowNotesBox(c.RestartNotes, n);
    if (!AskYesNo(Lit("ReBoot your Computer System ?"), 'Y', QuestionRowAfterNotes(n),
                  c.Colors.ScreenAttr)) {
        // After a No, RunInstallation goes on to its closing message, so the notes are erased
        // first.
        ClearNotesBox(n);
        return;
    }
    FlushKeys();
    if (DiskStillInDrive()) {
        ClearScreen(c.Colors.ScreenAttr);
        WriteInWindow(c.DoorWindow, CenterText(Lit("Open the Diskette Door"), 30),
                      c.Colors.FieldAttr, 2, 1);
        // Until the door is opened; there is no way to cancel the wait.
        while (DiskStillInDrive()) IdleHint();
        ClearScreen(0x07);
    }
    RestartComputer();
}
