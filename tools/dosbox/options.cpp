/*
 * Turns the command line into a DosboxOptions, or refuses it with a message. One table of rules,
 * the shared PC run rules joined with this tool's own, drives the parsing, and each drive option
 * passes through ReadMapping, which adds to the Drives list. Checks that need the whole command
 * line wait until the table has been read. The session then relies on the outcome: at least one
 * drive, and paths that can stand inside a quoted mount command.
 */
#include "tools/dosbox/options.h"

#include <utility>

namespace {

// Lets a check report and fail in one return statement: callers hand its result on as their own.
bool Wrong(std::string* error, std::string text) {
    return PcOptionWrong(error, std::move(text));
}

// DOSBox reads a mount's folder as one word of its own command line, in
// double quotes.
bool Mountable(const std::string& option, const std::string& path, std::string* error) {
    // The session builds commands such as mount c "/my disk", so spaces are fine, but in /a"b the
    // quote would close the word after /a.
    if (path.find('"') == std::string::npos) return true;
    return Wrong(error, option + ": DOSBox cannot mount a path with '\"': " + path);
}

// Builds the mapping in a local and adds it to Drives only once each check has passed, so a
// refused option leaves no half-read drive behind.
bool ReadMapping(const std::string& option, const std::string& value, bool diskette,
                 DosboxOptions* options, std::string* error) {
    DriveMapping mapping;
    if (!ReadDriveMapping(option, value, diskette, options->Drives, &mapping, error)) return false;
    // The session copies Z:\COMMAND.COM to a mapped C:, so this letter must stay with DOSBox's own
    // drive.
    if (mapping.Letter == 'Z') return Wrong(error, "drive Z: is DOSBox's own");
    if (!ReadPcMedia(option, diskette, &mapping, Mountable, error)) return false;
    options->Drives.push_back(std::move(mapping));
    return true;
}

constexpr OptionRule<DosboxOptions> kOwnOptions[] = {
    {"--dosbox", true,
     [](auto&, auto& v, DosboxOptions* o, std::string* e) {
         // An empty value would replace the default "dosbox" and leave the session no program name
         // to start.
         if (v.empty()) return Wrong(e, "--dosbox wants a program");
         o->Dosbox = v;
         return true;
     }},
};

// The table is built at compile time; ReadMapping goes in as a template argument, so it must be
// defined above.
constexpr auto kOptions =
    JoinRules(PcRunRules<DosboxOptions, ReadMapping, ProgramPathRule::DriveLetter, true>(),
              kOwnOptions, PcTimeoutRule<DosboxOptions, true>());

}  // namespace

// Nothing ties this text to kOptions: a rule added or a default changed there must be written here
// by hand.
const char* DosboxUsageText() {
    return "usage: kestral-dosbox [options]\n"
           "Runs a DOS program (an installer on its diskettes) in DOSBox without a window,\n"
           "driven by a script.\n"
           "\n"
           "  --floppy X=DIR-or-IMG[,...]  drive X: is a diskette drive; each entry is one\n"
           "                           diskette (a folder or a diskette image), the first\n"
           "                           is in the drive at start; an empty entry is none\n"
           "  --drive X=DIR            drive X: is a fixed disk on host directory DIR; what\n"
           "                           the program writes there stays there; a C: is\n"
           "                           the boot drive (COMSPEC=C:\\COMMAND.COM)\n"
           "  --program X:\\PATH\\NAME.EXE  the program to run (default INSTALL.EXE or\n"
           "                           INSTALL.COM in the root of the first diskette, or\n"
           "                           else the one program there with a configuration\n"
           "                           block, such as SETUP.EXE)\n"
           "  --script FILE            the script: key, type, expect, dump, insert, wait\n"
           "                           (click and move are refused: DOSBox without a\n"
           "                           window has no mouse to drive); key Ctrl-Break or\n"
           "                           Ctrl-C is typed as the BIOS does a Ctrl-Break, once\n"
           "                           the program in front waits for a key\n"
           "  --dump FILE              at the end, the screen as 25 lines of 80 characters\n"
           "  --dump-attrs FILE        at the end, the attributes as 25 lines of 80 hex bytes\n"
           "  --log FILE               the run's events, one a line\n"
           "  --dosbox PATH            the DOSBox to run (default: dosbox on PATH)\n"
           "  --timeout SECONDS        give up after this long (default 600)\n"
           "  --help                   this text\n"
           "  --version                the version\n"
           "An option's value may also follow an equals sign: --drive=C=DIR.\n"
           "\n"
           "Exit status: the program's ERRORLEVEL; 64 for a bad option or script, 65 when\n"
           "the script fails (an expect not met, or input run out), 69 when DOSBox cannot\n"
           "be started, 70 when DOSBox ends without the program's result, 71 on timeout,\n"
           "128 + N when signal N stopped the run (DOSBox ended, C: as it was).\n";
}

bool ParseDosboxOptions(const std::vector<std::string>& args, DosboxOptions* options,
                        std::string* error) {
    if (!ReadOptionTable(args, kOptions, options, error)) return false;
    // Help and version succeed without a drive, so a caller must look at these flags before it
    // uses Drives, which may be empty.
    if (options->Help || options->Version) return true;
    // With no program named and no diskette drive, the session takes Drives.front(), which needs a
    // non-empty list.
    if (options->Drives.empty())
        return Wrong(error, "no drive mapped: give --floppy A=DIR or --drive C=DIR");
    // Comes after the whole table is read, so --program C:\X.EXE may stand before the --drive that
    // maps C:.
    return CheckPcProgramDrive(*options, error);
}
