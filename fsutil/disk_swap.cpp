/*
 * Polls for files by name: first until the removal file is gone, then until the insertion file
 * appears, with a box on screen during each wait. Esc in either wait gives false.
 */
#include "fsutil/disk_swap.h"

#include "console/input.h"
#include "console/screen.h"
#include "fsutil/path_utils.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

constexpr double kPollSeconds = 3.0;

// One pause between two looks at the drive; a key ends it early and is
// taken.
void PauseAndTakeKey(KeyCode& key) {
    TimedPause(kPollSeconds);
    if (ConKeyPressed()) key = GetKey();
}

}  // namespace

bool DiskSwapPrompt(uint8_t drive, uint8_t diskNumber, TextView removalFile, TextView insertionFile,
                    uint8_t boxAttr, uint8_t clearAttr) {
    KeyCode key = ' ';
    FlushKeys();

    Text255 text = MakeText(Lit("Remove Disk "));
    // With diskNumber 2 this box asks for disk 1, the next one for disk 2.
    text += LongToText(static_cast<int32_t>(diskNumber) - 1, 1);
    text += Lit(" from Drive ");
    text += TextView{&drive, 1};
    DrawBox(boxAttr, 26, 16, 28, 3, true, true);
    WriteAt(text, boxAttr, 27, 17);
    Text255 removal = StripBlanks(removalFile);
    do {
        // The pause precedes the test, so even a diskette already gone costs one wait. A blank
        // name counts as absent.
        PauseAndTakeKey(key);
    } while (FileExists(removal) && key != KeyEsc);
    ClearBox(clearAttr, 26, 16, 28, 3);
    FlushKeys();
    if (key == KeyEsc) return false;

    text = Lit("Place Disk ");
    text += LongToText(diskNumber, 1);
    text += Lit(" in Drive ");
    text += TextView{&drive, 1};
    DrawBox(boxAttr, 27, 16, 25, 3, true, true);
    WriteAt(text, boxAttr, 28, 17);
    Text255 insertion = StripBlanks(insertionFile);
    do {
        // A blank insertion name is never found, which leaves Esc as the way out.
        PauseAndTakeKey(key);
    } while (!FileExists(insertion) && key != KeyEsc);
    ClearBox(clearAttr, 27, 16, 25, 3);
    // Esc wins even if the file turned up in the same round.
    return key != KeyEsc;
}
