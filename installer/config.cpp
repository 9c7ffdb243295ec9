// The shipped configuration block and the console's attribute bytes behind
// it, as one piece of initialised data.
#include "installer/config.h"

#include "console/attributes.h"
#include "text/text.h"

namespace {

// Config comes first and Console right behind it, and the references further down bind to members
// of the one Image. The size assertion allows no padding between the two or at the end, so a field
// added to or widened in either one stops the build until the figure is changed too.
struct ProgramImage {
    struct InstallConfig Config;
    ConsoleAttributes Console;
};
static_assert(sizeof(ProgramImage) == 7565 + 11);

// Copies up to the terminating zero or N characters, cutting longer text without notice, then pads
// and sets Len to what was written. A length below the text's own has no effect, and one above N
// would run past the capacity. "Quillory" with length 30 becomes 8 letters and 22 blanks, Len 30.
template <uint8_t N>
constexpr void Put(CountedString<N>& s, const char* text, uint8_t length) {
    uint8_t n = 0;
    while (text[n] != 0 && n < N) {
        s.Chars[n] = static_cast<uint8_t>(text[n]);
        ++n;
    }
    // Padding to the stated length with blanks, as the shipped texts are.
    while (n < length) s.Chars[n++] = ' ';
    s.Len = n;
}

// A stated length of 0 means no padding, so Len is the text's own length and any blanks wanted
// must stand in the literal.
template <uint8_t N>
constexpr void Put(CountedString<N>& s, const char* text) {
    Put(s, text, 0);
}

constexpr WindowSpec Window(uint8_t attr, uint8_t left, uint8_t top, uint8_t width,
                            uint8_t height) {
    return WindowSpec{attr, left, top, width, height};
}

constexpr ProgramImage ShippedImage() {
    // The empty braces give a definite value to each slot that no line below fills, such as
    // ConfigNotes[2].
    ProgramImage image{};
    struct InstallConfig& c = image.Config;
    c.StatusWindow = Window(0x00, 16, 6, 50, 3);
    c.SpareWindow = Window(0x70, 5, 10, 70, 10);
    c.DoorWindow = Window(0x00, 25, 15, 30, 3);
    Put(c.OpeningMarker, "KESTRAL1");
    Put(c.InstallerId, "ZKSINST ");
    Put(c.ProductName, "Quillory", 30);
    Put(c.DefaultTarget, "C:\\ZK", 40);
    Put(c.Archives[0].FileName, "ZKSARC1.EXE");
    Put(c.Archives[1].FileName, "ZKSARC2.EXE");
    Put(c.Archives[2].FileName, "ZKSARC3.EXE");
    // An earlier name left behind a length of 0: the entry is blank.
    Put(c.Archives[3].FileName, "ZKSARC4.EXE");
    // This has to follow Put, which sets Len to 11. The characters stay in the block, but the list
    // of archives ends at the third.
    c.Archives[3].FileName.Len = 0;
    Put(c.SpaceNeeded, "  530000");
    c.RemOutAutoexec = 'N';
    Put(c.AutoexecLines[0], "SET ZKDIR=C:\\ZK");
    c.AddTargetToPath = 'N';
    Put(c.AutoexecNotes[0], "Quillory needs a few lines in your AUTOEXEC.BAT to start.");
    Put(c.AutoexecNotes[1], "The installer can create AUTOEXEC.BAT for you, or update");
    Put(c.AutoexecNotes[2], "the one you have. Your present file is kept unchanged as");
    Put(c.AutoexecNotes[3], "AUTOEXEC.OLD, so nothing of it is lost.");
    Put(c.AutoexecNotes[4], "The changes take effect once the computer is restarted.");
    Put(c.AutoexecNotes[5], "If you would rather make the changes yourself, answer No.");
    Put(c.AutoexecNotes[6], "Should Quillory not start afterwards, please read the");
    Put(c.AutoexecNotes[7], "chapter \"Starting Quillory\" in the manual.");
    // The blanks in front are part of the value, since Put pads only at the end. The first line of
    // ConfigNotes quotes this number and the next one in words, so they must be changed together.
    Put(c.FilesValue, "   40");
    Put(c.BuffersValue, "   20");
    Put(c.ConfigNotes[0], "Quillory needs FILES=40 and BUFFERS=20 or more in the");
    Put(c.ConfigNotes[1], "CONFIG.SYS file of your computer.");
    Put(c.ConfigNotes[3], "The installer can create CONFIG.SYS for you, or update the");
    Put(c.ConfigNotes[4], "one you have. Your present file is kept unchanged as");
    Put(c.ConfigNotes[5], "CONFIG.OLD.");
    Put(c.WelcomeLines[0], "             Welcome to the installation of QUILLORY");
    Put(c.WelcomeLines[1], "   This program copies QUILLORY onto your hard disk and");
    Put(c.WelcomeLines[2], "   prepares your computer to run it. Should you need help,");
    Put(c.WelcomeLines[3], "   call the QUILLORY support line on 0800 555 0142,");
    Put(c.WelcomeLines[4], "   Monday to Friday from 9 to 5.");
    Put(c.WelcomeLines[6], "              Press <Enter> to begin installation");
    c.AskRestart = 'Y';
    Put(c.RestartNotes[0], "Your computer will now restart, just as if it had been");
    Put(c.RestartNotes[1], "switched off and on again.");
    Put(c.RestartNotes[2], "Please take the diskette out of its drive now.");
    Put(c.RestartNotes[3], "The manual tells how to add Quillory to a menu system");
    Put(c.RestartNotes[4], "such as a DOS shell or a start-up menu.");
    Put(c.FooterLine, "Quillory (C) Kestral Software 1993 - All Rights Reserved", 60);
    c.Colors = ColorScheme{0x1F, 0x70, 0x30, 0x4F, 0x70};
    Put(c.ClosingMarker, "KESTRAL2");
    image.Console = ShippedConsoleAttributes;
    return image;
}

// Initialised data, never computed at start: the preparation tool's bytes
// must be what the program reads.
constinit ProgramImage Image = ShippedImage();

}  // namespace

// The variable hides the type of the same name, which is why the type needs the word struct.
// Assigning a whole configuration through this reference also changes ScreenAttr, which lies
// inside it, but not ChoiceAttr or ErrorRestoreAttr, which lie in Console.
struct InstallConfig& InstallConfig = Image.Config;
uint8_t& ChoiceAttr = Image.Console.Choice;
uint8_t& ErrorRestoreAttr = Image.Console.ErrorRestore;
uint8_t& ScreenAttr = Image.Config.Colors.ScreenAttr;

// Gives the 1-based position of the last entry that is not blank, not the number of filled ones,
// so blank lines within a text are kept: the shipped ConfigNotes fill slots 0, 1, 3, 4 and 5 and
// give 6. An entirely blank list or an unknown number gives 0.
uint8_t ConfigListCount(uint8_t list) {
    const struct InstallConfig& c = InstallConfig;
    const CountedString<60>* notes = nullptr;
    const CountedString<40>* lines = nullptr;
    switch (list) {
        case 1:
            // Searches from the end and leaves out the last slot when KeepsRecord() holds. The
            // test against 1 comes before each use, so the unsigned k never wraps below 0.
            for (uint8_t k = KeepsRecord() ? ArchiveSlots - 1 : ArchiveSlots; k >= 1; --k)
                if (!IsBlank(c.Archives[k - 1].FileName)) return k;
            return 0;
        case 2:
            lines = c.AutoexecLines;
            break;
        case 3:
            lines = c.ConfigLines;
            break;
        case 4:
            notes = c.WelcomeLines;
            break;
        case 5:
            notes = c.AutoexecNotes;
            break;
        case 6:
            notes = c.ConfigNotes;
            break;
        case 7:
            notes = c.RestartNotes;
            break;
        default:
            return 0;
    }
    uint8_t count = 0;
    // Past the switch exactly one of the two pointers is set, as the lists differ in string
    // capacity. Whichever it is, LineSlots entries are read, so each list must have at least that
    // many.
    for (uint8_t i = 1; i <= LineSlots; ++i) {
        bool blank = lines ? IsBlank(lines[i - 1]) : IsBlank(notes[i - 1]);
        if (!blank) count = i;
    }
    return count;
}

// The stored name is padded to 30 characters, so it is trimmed for use within a sentence. It is
// read afresh at each call and follows later changes to InstallConfig.
Text255 ProductNameText() {
    return TrimRight(TrimLeft(InstallConfig.ProductName));
}
