/*
 * Turns the command line into a HostOptions: the machine's settings, the drive mappings and the
 * paths of the run's files. ParseOptions sets the one default that an option may replace, lets the
 * kOptions table send each option to its reader, and then makes the checks that need several
 * options together. Readers write straight into the HostOptions and report failure by returning
 * false with a message in the error string. SettleProgramPath comes last, because the default
 * program path depends on which drives were mapped.
 */
#include "platform/host/app/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/host/app/diskette_images.h"
#include "platform/host/common/drive_mapping.h"
#include "platform/host/common/option_table.h"

namespace {

// stat follows symbolic links, so a link to a directory passes. A path that does not exist or
// cannot be examined counts as no directory.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads one --drive or --floppy value and replaces each medium in place by the host folder the
// machine will use. The mapping joins options->Drives only after every medium has passed, so a
// refused value leaves no half-checked drive behind.
bool ParseMapping(const std::string& option, const std::string& value, bool diskette,
                  HostOptions* options, std::string* error) {
    DriveMapping mapping;
    // The drives mapped so far go in as well, so that a letter used twice is refused whichever of
    // the two options named it first.
    if (!ReadDriveMapping(option, value, diskette, options->Drives, &mapping, error)) return false;
    for (size_t i = 0; i < mapping.Media.size(); ++i) {
        std::string& dir = mapping.Media[i];
        // An empty entry is a drive with no diskette in it and keeps its place in the list. For a
        // fixed disk the empty name goes on to the directory check below and is refused there.
        if (dir.empty() && diskette) continue;
        // A diskette may be the image a build wrote: its files are
        // unpacked, and the run reads them, never the image.
        if (diskette && IsDisketteImage(dir)) {
            std::string folder, why;
            if (!UnpackDisketteImage(dir, mapping.Letter, i, &folder, &why)) {
                *error = option + ": " + why;
                return false;
            }
            // Shown runs parallel to Media, so it is grown to the same size before index i is
            // used. With a folder, an image and a folder, only Shown[1] gets a text and the others
            // stay empty.
            mapping.Shown.resize(mapping.Media.size());
            // This has to come before the next assignment: dir is a reference into Media, and the
            // image's own path is lost once the unpacked folder takes its place.
            mapping.Shown[i] = AbsoluteHostPath(dir);
            dir = folder;
            continue;
        }
        if (!IsDirectory(dir)) {
            *error = option + ": '" + dir + "' is not a directory" +
                     (diskette ? " or a diskette image" : "");
            return false;
        }
        dir = AbsoluteHostPath(dir);
    }
    options->Drives.push_back(std::move(mapping));
    return true;
}

// Splits at the first dot and takes both sides as whole numbers. 3.30 gives major 3 and minor 30,
// while 3.3 gives minor 3, not 30. The settings are written only after every check has passed.
bool ParseVersion(const std::string& value, MachineSettings* settings) {
    size_t dot = value.find('.');
    // Both sides need at least one digit, so .30 and 3. are refused here, before std::stoi could
    // be given an empty text.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= value.size()) return false;
    // Only the first dot is skipped, so a second one, as in 6.2.2, fails as a non-digit, and so
    // does a sign or a space.
    for (size_t i = 0; i < value.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    int major = std::stoi(value.substr(0, dot));
    int minor = std::stoi(value.substr(dot + 1));
    if (major < 1 || major > 9 || minor > 99) return false;
    settings->DosMajor = static_cast<uint8_t>(major);
    settings->DosMinor = static_cast<uint8_t>(minor);
    return true;
}

// Four characters are the least that hold a letter, a colon, a backslash and one character of a
// name. The size is tested first, so the indexing after it stays inside the text. Whether the
// drive is mapped is left to SettleProgramPath, since --program may come before the option that
// maps it.
bool ValidProgramPath(const std::string& path) {
    return path.size() >= 4 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && path[2] == '\\';
}

// Stores the message and returns false, so that a reader can refuse its value in a single return
// statement.
bool Wrong(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

bool ReadProgram(const std::string&, const std::string& v, HostOptions* options,
                 std::string* error) {
    if (!ValidProgramPath(v))
        return Wrong(error,
                     "--program wants a full DOS path such as A:\\INSTALL.EXE, got '" + v + "'");
    options->Machine.ProgramPath = v;
    // This flag, not the text of the path, tells a chosen program from the default one:
    // SettleProgramPath and SettleDefaultProgram replace the path only while it is false.
    options->ProgramGiven = true;
    return true;
}

bool ReadEnv(const std::string&, const std::string& v, HostOptions* options, std::string* error) {
    // The first equals sign ends the name and later ones belong to the value: path=C:\DOS;X=1 sets
    // PATH to C:\DOS;X=1. An empty value is accepted, an empty name is not.
    size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0)
        return Wrong(error, "--env wants NAME=VALUE, got '" + v + "'");
    std::string name = v.substr(0, eq);
    // Names are stored in upper case, so comspec=... replaces the COMSPEC entry that ParseOptions
    // put in beforehand instead of adding a second one.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    options->Machine.Environment[name] = v.substr(eq + 1);
    return true;
}

bool ReadDosVersion(const std::string&, const std::string& v, HostOptions* options,
                    std::string* error) {
    if (!ParseVersion(v, &options->Machine))
        return Wrong(error, "--dos-version wants N.M such as 3.30, got '" + v + "'");
    return true;
}

bool ReadFree(const std::string&, const std::string& v, HostOptions* options, std::string* error) {
    char* end = nullptr;
    // The number starts after the letter and the equals sign. With nothing there strtoll is not
    // called and end stays null; the size test that opens the condition below then refuses the
    // value before *end is read. A number too large for long long comes back as its largest value
    // and fails the upper limit.
    long long bytes = v.size() > 2 ? std::strtoll(v.c_str() + 2, &end, 10) : -1;
    if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0])) ||
        *end != '\0' || bytes < 0 || bytes > 2147483647)
        return Wrong(error, "--free wants X=BYTES, got '" + v + "'");
    // Drives count from 1 here: A is 1 and C is 3, so C=5000 stores 5000 under 3.
    int drive = std::toupper(static_cast<unsigned char>(v[0])) - 'A' + 1;
    options->Machine.FreeSpace[drive] = static_cast<int32_t>(bytes);
    return true;
}

// The flag after each name is true where the reader uses a value. Readers judge their own value
// alone, except that --drive and --floppy also look at the drives mapped before them; any other
// rule between options belongs in ParseOptions, after the whole table has been read.
constexpr OptionRule<HostOptions> kOptions[] = {
    {"--help", false,
     [](auto&, auto&, HostOptions* o, std::string*) {
         o->Help = true;
         return true;
     }},
    {"-h", false,
     [](auto&, auto&, HostOptions* o, std::string*) {
         o->Help = true;
         return true;
     }},
    {"--version", false,
     [](auto&, auto&, HostOptions* o, std::string*) {
         o->Version = true;
         return true;
     }},
    {"--drive", true,
     [](auto& opt, auto& v, HostOptions* o, std::string* e) {
         return ParseMapping(opt, v, false, o, e);
     }},
    {"--floppy", true,
     [](auto& opt, auto& v, HostOptions* o, std::string* e) {
         return ParseMapping(opt, v, true, o, e);
     }},
    {"--program", true, ReadProgram},
    {"--env", true, ReadEnv},
    {"--dos-version", true, ReadDosVersion},
    {"--free", true, ReadFree},
    {"--no-mouse", false,
     [](auto&, auto&, HostOptions* o, std::string*) {
         o->Machine.MousePresent = false;
         return true;
     }},
    {"--no-enhanced-keyboard", false,
     [](auto&, auto&, HostOptions* o, std::string*) {
         o->Machine.EnhancedKeyboard = false;
         return true;
     }},
    {"--script", true,
     [](auto&, auto& v, HostOptions* o, std::string*) {
         o->ScriptPath = v;
         return true;
     }},
    {"--dump", true,
     [](auto&, auto& v, HostOptions* o, std::string*) {
         o->DumpPath = v;
         return true;
     }},
    {"--dump-attrs", true,
     [](auto&, auto& v, HostOptions* o, std::string*) {
         o->DumpAttrsPath = v;
         return true;
     }},
    {"--log", true,
     [](auto&, auto& v, HostOptions* o, std::string*) {
         o->LogPath = v;
         return true;
     }},
    {"--record", true,
     [](auto&, auto& v, HostOptions* o, std::string*) {
         o->RecordPath = v;
         return true;
     }},
};

// The program's DOS path, once every option is read: unless told otherwise
// the program starts from the first diskette drive, or else the first drive
// mapped; either way its drive must be mapped.
bool SettleProgramPath(HostOptions* options, std::string* error) {
    // Zero means that no drive has been found yet.
    char first = 0;
    // Diskette drives are searched first and fixed disks only if there are none. Within a kind the
    // lowest letter wins, not the first one given: C as a fixed disk with diskette drives B and A,
    // in any order, gives A.
    for (bool diskette : {true, false}) {
        for (const auto& m : options->Drives)
            if (m.Diskette == diskette && (first == 0 || m.Letter < first)) first = m.Letter;
        if (first) break;
    }
    std::string& program = options->Machine.ProgramPath;
    // INSTALL.EXE is only a first choice: SettleDefaultProgram may later put another file name
    // after the same drive letter.
    if (!options->ProgramGiven) program = std::string(1, first) + ":\\INSTALL.EXE";
    // Mapped letters are in upper case, so without this a:\setup.exe would not match drive A
    // below. The rest of the path stays as typed.
    program[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(program[0])));
    bool mapped = false;
    for (const auto& m : options->Drives) mapped = mapped || m.Letter == program[0];
    if (!mapped)
        return Wrong(error,
                     "--program names drive " + program.substr(0, 2) + ", which is not mapped");
    return true;
}

}  // namespace

// This text is written by hand and not derived from kOptions, so a change to an option or a
// default has to be made here too.
const char* UsageText() {
    return "usage: kestral-install [options]\n"
           "Runs the installer on a virtual PC drawn in this terminal.\n"
           "\n"
           "  --drive X=DIR            drive X: is a fixed disk mapped onto host directory DIR\n"
           "  --floppy X=DIR[,DIR...]  drive X: is a diskette drive; each DIR is one diskette,\n"
           "                           a folder or a FAT image (read, never written), the\n"
           "                           first in the drive at start; an empty entry is\n"
           "                           \"no diskette\"\n"
           "  --program X:\\PATH\\NAME.EXE  the program's own DOS path; it is started from\n"
           "                           that drive (default INSTALL.EXE in the root of the\n"
           "                           first diskette drive, or else of the first drive,\n"
           "                           or the one .EXE there with a configuration block);\n"
           "                           a configuration block in that file is the one used\n"
           "  --env NAME=VALUE         a variable of the DOS environment\n"
           "                           (COMSPEC defaults to C:\\COMMAND.COM)\n"
           "  --dos-version N.M        the DOS version the program sees (default 6.22)\n"
           "  --free X=BYTES           drive X: reports BYTES free, as a nearly full disk\n"
           "  --no-mouse               the machine has no mouse driver\n"
           "  --no-enhanced-keyboard   the keyboard BIOS lacks the enhanced services\n"
           "  --script FILE            scripted input on a virtual clock, no terminal\n"
           "  --dump FILE              at the end, the screen as 25 lines of 80 characters\n"
           "  --dump-attrs FILE        at the end, the attributes as 25 lines of 80 hex bytes\n"
           "  --log FILE               the machine's events, one a line\n"
           "  --record FILE            in the terminal, write the session as a script that\n"
           "                           --script replays\n"
           "  --help                   this text\n"
           "  --version                the version\n"
           "An option's value may also follow an equals sign: --drive=C=DIR.\n"
           "\n"
           "Keys of the host, in the terminal:\n"
           "  Ctrl-F4                  the next diskette into the first diskette drive, while\n"
           "                           the installer waits for a diskette (the last wraps round)\n"
           "  Ctrl-C                   Ctrl-Break\n"
           "A terminal taller than 25 rows shows the drives and these keys on a status line\n"
           "under the PC's screen; at 25 rows the window title shows them. The terminal must\n"
           "be at least 80 x 25.\n"
           "\n"
           "Exit status: the program's exit code (0 installed, 1 cancelled, 2 failed, 255\n"
           "after a Ctrl-Break, a DOS error code after a fatal-error stop); 64 for a bad\n"
           "option, script or program file, 65 when a script fails (an expect not met, or\n"
           "input run out), 66 after a restart.\n";
}

bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
    // Set before the options are read, so that --env COMSPEC=... can replace it.
    options->Machine.Environment["COMSPEC"] = "C:\\COMMAND.COM";
    if (!ReadOptionTable(args, kOptions, options, error)) return false;
    // Help and version need no machine, so they succeed before the checks below, which would
    // refuse a command line without drives. The program path is not settled in that case.
    if (options->Help || options->Version) return true;
    if (!options->RecordPath.empty() && !options->ScriptPath.empty())
        return Wrong(
            error, "--record writes down a terminal session; a --script run has nothing to record");
    // SettleProgramPath relies on this test: with no drive at all it would find no letter to build
    // the default path from.
    if (options->Drives.empty())
        return Wrong(error,
                     "the machine has no drives; map some, for example --floppy "
                     "A=DISK1DIR,DISK2DIR --drive C=HARDDISKDIR");
    return SettleProgramPath(options, error);
}
