/*
 * Installs the configured archives one after another: TransferArchives puts an archive's question
 * if it has one, then has it copied, run and erased before turning to the next. LoadArchive makes
 * the archive's target directory current, and the two later steps depend on that, since they use
 * the bare file name. InstallState carries the outcome between steps: TransferAborted when the
 * diskette prompt returns false, LastExitCode after a run, and either one stops the loop.
 */
#include "installer/transfer.h"

#include "console/choice.h"
#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "fsutil/disk_swap.h"
#include "fsutil/path_utils.h"
#include "installer/config.h"
#include "installer/record.h"
#include "installer/screens.h"
#include "installer/state.h"
#include "platform/platform.h"
#include "runner/runner.h"
#include "text/text.h"

namespace {

// Archives are numbered from 1, so k must be 1 to ArchiveCount; 0 would index before the table.
const ArchiveEntry& Archive(uint8_t k) {
    return InstallConfig.Archives[k - 1];
}

// Every use of an archive's name goes without its blanks.
Text255 FileName(uint8_t k) {
    return StripBlanks(Archive(k).FileName);
}

// "A:\NAME.EXE" on the source drive.
Text255 SourcePath(uint8_t k) {
    Text255 path;
    path.Clear();
    path += InstallState.SourceDrive;
    path += Lit(":\\");
    // With k = 0 the result is the bare root, such as "A:\", and the table is not consulted.
    if (k >= 1) path += FileName(k);
    return path;
}

// The status window opened afresh with a text, and one word of it written
// again in its own attribute.
void ShowStatus(TextView text, TextView word, uint8_t wordAttr) {
    const struct InstallConfig& c = InstallConfig;
    OpenWindow(c.StatusWindow, false, true);
    WriteInWindow(c.StatusWindow, text, c.Colors.StatusAttr, 2, 1);
    WriteInWindow(c.StatusWindow, word, wordAttr, 2, 1);
}

// The command interpreter runs a command line; what it returns is not
// examined: a failed copy shows up as a failed archive run.
void RunCommandInterpreter(TextView commandLine) {
    DosExec(InstallState.CommandInterpreter.Chars, InstallState.CommandInterpreter.Length(),
            commandLine.Chars, commandLine.Length);
}

}  // namespace

void RequestNextDisk(uint8_t k) {
    const struct InstallConfig& c = InstallConfig;
    Beep(0);
    ++InstallState.DiskNumber;
    // For the first archive the removal file names no file.
    bool gone = DiskSwapPrompt(InstallState.SourceDrive, InstallState.DiskNumber,
                               SourcePath(static_cast<uint8_t>(k - 1)), SourcePath(k),
                               c.Colors.FieldAttr, c.Colors.ScreenAttr);
    if (!gone) InstallState.TransferAborted = true;
}

void LoadArchive(uint8_t k) {
    const struct InstallConfig& c = InstallConfig;
    Text255 text = MakeText(Lit(" Loading "));
    text += FileName(k);
    text += Lit(" from drive ");
    text += InstallState.SourceDrive;
    text += Lit("   ...");
    ShowStatus(text, Lit(" Loading "), static_cast<uint8_t>(c.Colors.StatusAttr + 0x80));
    GotoXY(1, 1);
    Text255 dir = InstallState.TargetDir;
    // TargetDir carries no trailing backslash once PrepareTargetDirs has run, so one is added
    // here: "C:\APP" and "BIN" give "C:\APP\BIN". A blank SubDir means the target directory
    // itself.
    if (!IsBlank(Archive(k).SubDir)) {
        dir += Lit("\\");
        dir += Archive(k).SubDir;
    }
    dir = StripBlanks(dir);
    if (uint8_t rc = DosChDir(dir.Chars, dir.Length())) DosRunError(rc);
    // A swap is asked for only when the archive is not on the diskette now in the drive, so
    // archives sharing a diskette load without a prompt.
    if (!FileExists(SourcePath(k))) {
        RequestNextDisk(k);
        if (InstallState.TransferAborted) return;
    }
    // The copy names no destination and so lands in the current directory, which is why the
    // directory change must come first.
    Text255 command = MakeText(Lit("/C copy "));
    command += SourcePath(k);
    command += Lit(" > Nul");
    RunCommandInterpreter(command);
}

void UnpackArchive(uint8_t k) {
    const struct InstallConfig& c = InstallConfig;
    Text255 text = MakeText(Lit(" Decompressing File "));
    text += FileName(k);
    ShowStatus(text, Lit(" Decompressing "), static_cast<uint8_t>(c.Colors.StatusAttr + 0x80));
    SetTextAttr(c.Colors.ScreenAttr);
    Text255 name = FileName(k);
    CountedString<79> path;
    path = name;
    InstallState.LastExitCode = RunProgram(2, 12, path);
    // The message stays up while EraseArchive still runs; TransferArchives then leaves its loop
    // and waits for a key.
    if (InstallState.LastExitCode != 0)
        ShowMessage(Lit(" Fatal Error During Decompression. CONSULT YOUR SUPPLIER !!. "),
                    c.Colors.MessageAttr);
}

void EraseArchive(uint8_t k) {
    const struct InstallConfig& c = InstallConfig;
    Text255 text = MakeText(Lit(" Erasing Archive File "));
    text += FileName(k);
    ShowStatus(text, Lit(" Erasing "), c.Colors.StatusAttr);
    GotoXY(1, 1);
    // Without a drive or path, Del reaches the copy in the current directory, not the one on the
    // source diskette.
    Text255 command = MakeText(Lit("/C Del "));
    command += FileName(k);
    command += Lit(" > Nul");
    RunCommandInterpreter(command);
    CloseWindow(c.StatusWindow, c.Colors.ScreenAttr);
}

void TransferArchives() {
    const struct InstallConfig& c = InstallConfig;
    uint8_t k = 0;
    InstallState.TransferAborted = false;
    // LastExitCode is not reset here: it must be 0 on entry, or no archive is processed and the
    // installation counts as aborted.
    while (k < InstallState.ArchiveCount && !InstallState.TransferAborted &&
           InstallState.LastExitCode == 0) {
        ++k;
        bool install = true;
        if (!IsBlank(Archive(k).Question))
            install = AskYesNo(TrimRight(Archive(k).Question), 'Y', 12, c.Colors.ScreenAttr);
        // Declining skips this archive alone; k has already moved on, so the loop cannot repeat
        // it.
        if (!install) continue;
        LoadArchive(k);
        if (!InstallState.TransferAborted) {
            UnpackArchive(k);
            EraseArchive(k);
            // Comes after the erasure, and also after a failed run, since the exit code is looked
            // at only when the loop comes round.
            RecordChanges();
        }
    }
    Beep(0);
    if (!InstallState.TransferAborted && InstallState.LastExitCode == 0 &&
        InstallState.ArchiveCount > 0) {
        OpenWindow(c.StatusWindow, false, true);
        WriteInWindow(c.StatusWindow, Lit("      All Files SuccessFully Decompressed "),
                      c.Colors.StatusAttr, 2, 1);
        TimedPause(2.0);
    } else {
        if (InstallState.ArchiveCount == 0)
            ShowMessage(Lit("No Executable Files to Copy - Installation Aborted"),
                        c.Colors.MessageAttr);
        InstallState.InstallAborted = true;
        WaitForKeyThenFooter();
    }
    // After a declined diskette change this takes down the window LoadArchive left open, as
    // EraseArchive was never reached.
    CloseWindow(c.StatusWindow, c.Colors.ScreenAttr);
}
