#include "tools/dosbox/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/host/common/drive_mapping.h"
#include "platform/host/common/option_table.h"

namespace {

bool Wrong(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

// DOSBox reads a mount's folder as one word of its own command line, in
// double quotes.
bool Mountable(const std::string& path) {
    return path.find('"') == std::string::npos;
}

bool ReadMapping(const std::string& option, const std::string& value, bool diskette,
                 DosboxOptions* options, std::string* error) {
    namespace fs = std::filesystem;
    DriveMapping mapping;
    if (!ReadDriveMapping(option, value, diskette, options->Drives, &mapping, error)) return false;
    if (mapping.Letter == 'Z') return Wrong(error, "drive Z: is DOSBox's own");
    for (auto& medium : mapping.Media) {
        if (medium.empty() && diskette) continue;
        std::error_code ec;
        bool folder = fs::is_directory(medium, ec);
        bool image = diskette && !folder && fs::is_regular_file(medium, ec);
        if (!folder && !image)
            return Wrong(error, option + ": '" + medium + "' is not a " +
                                    (diskette ? "directory or diskette image" : "directory"));
        medium = AbsoluteHostPath(medium);
        if (!Mountable(medium))
            return Wrong(error, option + ": DOSBox cannot mount a path with '\"': " + medium);
    }
    options->Drives.push_back(std::move(mapping));
    return true;
}

bool ReadProgram(const std::string&, const std::string& v, DosboxOptions* o, std::string* e) {
    if (v.size() < 4 || !std::isalpha(static_cast<unsigned char>(v[0])) || v[1] != ':' ||
        v[2] != '\\' || v.size() > 63 || v.find(' ') != std::string::npos)
        return Wrong(e, "--program wants a full DOS path such as A:\\INSTALL.EXE, got '" + v + "'");
    o->ProgramPath = v;
    o->ProgramPath[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    return true;
}

bool ReadTimeout(const std::string&, const std::string& v, DosboxOptions* o, std::string* e) {
    char* end = nullptr;
    long seconds = v.empty() ? -1 : std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || seconds < 1 || seconds > 86400)
        return Wrong(e, "--timeout wants a number of seconds from 1 to 86400, got '" + v + "'");
    o->TimeoutSeconds = static_cast<int>(seconds);
    return true;
}

bool SetHelp(const std::string&, const std::string&, DosboxOptions* o, std::string*) {
    o->Help = true;
    return true;
}

constexpr OptionRule<DosboxOptions> kOptions[] = {
    {"--help", false, SetHelp},
    {"-h", false, SetHelp},
    {"--version", false,
     [](auto&, auto&, DosboxOptions* o, std::string*) {
         o->Version = true;
         return true;
     }},
    {"--drive", true,
     [](auto& opt, auto& v, DosboxOptions* o, std::string* e) {
         return ReadMapping(opt, v, false, o, e);
     }},
    {"--floppy", true,
     [](auto& opt, auto& v, DosboxOptions* o, std::string* e) {
         return ReadMapping(opt, v, true, o, e);
     }},
    {"--program", true, ReadProgram},
    {"--script", true,
     [](auto&, auto& v, DosboxOptions* o, std::string*) {
         o->ScriptPath = v;
         return true;
     }},
    {"--dump", true,
     [](auto&, auto& v, DosboxOptions* o, std::string*) {
         o->DumpPath = v;
         return true;
     }},
    {"--dump-attrs", true,
     [](auto&, auto& v, DosboxOptions* o, std::string*) {
         o->DumpAttrsPath = v;
         return true;
     }},
    {"--log", true,
     [](auto&, auto& v, DosboxOptions* o, std::string*) {
         o->LogPath = v;
         return true;
     }},
    {"--dosbox", true,
     [](auto&, auto& v, DosboxOptions* o, std::string* e) {
         if (v.empty()) return Wrong(e, "--dosbox wants a program");
         o->Dosbox = v;
         return true;
     }},
    {"--timeout", true, ReadTimeout},
};

}  // namespace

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
    if (options->Help || options->Version) return true;
    if (options->Drives.empty())
        return Wrong(error, "no drive mapped: give --floppy A=DIR or --drive C=DIR");
    if (!options->ProgramPath.empty()) {
        bool mapped = false;
        for (const auto& m : options->Drives)
            mapped = mapped || m.Letter == options->ProgramPath[0];
        if (!mapped)
            return Wrong(error, "--program names drive " + options->ProgramPath.substr(0, 2) +
                                    ", which is not mapped");
    }
    return true;
}
