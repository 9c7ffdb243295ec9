#include "platform/host/app/options.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

bool ParseMapping(const std::string& option, const std::string& value, bool diskette,
                  HostOptions* options, std::string* error) {
    if (value.size() < (diskette ? 2u : 3u) || value[1] != '=' ||
        !std::isalpha(static_cast<unsigned char>(value[0]))) {
        *error = option + " wants X=DIR, got '" + value + "'";
        return false;
    }
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    for (const auto& m : options->Drives) {
        if (m.Letter == letter) {
            *error = std::string("drive ") + letter + ": is mapped twice";
            return false;
        }
    }
    std::vector<std::string> media =
        diskette ? SplitList(value.substr(2)) : std::vector<std::string>{value.substr(2)};
    for (auto& dir : media) {
        if (dir.empty() && diskette) continue;
        if (!IsDirectory(dir)) {
            *error = option + ": '" + dir + "' is not a directory";
            return false;
        }
        // Children run in the host directory of their DOS directory: every
        // host path the machine hands out must stand on its own.
        dir = std::filesystem::absolute(dir).lexically_normal().string();
        if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    }
    options->Drives.push_back({letter, diskette, media});
    return true;
}

bool ParseVersion(const std::string& value, MachineSettings* settings) {
    size_t dot = value.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= value.size()) return false;
    for (size_t i = 0; i < value.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    int major = std::stoi(value.substr(0, dot));
    int minor = std::stoi(value.substr(dot + 1));
    if (major < 1 || major > 9 || minor > 99) return false;
    settings->DosMajor = static_cast<uint8_t>(major);
    settings->DosMinor = static_cast<uint8_t>(minor);
    return true;
}

bool ValidProgramPath(const std::string& path) {
    return path.size() >= 4 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && path[2] == '\\';
}

}  // namespace

const char* UsageText() {
    return "usage: kestral-install [options]\n"
           "Runs the installer on a virtual PC drawn in this terminal.\n"
           "\n"
           "  --drive X=DIR            drive X: is a fixed disk mapped onto host directory DIR\n"
           "  --floppy X=DIR[,DIR...]  drive X: is a diskette drive; each DIR is one diskette,\n"
           "                           the first is in the drive at start; an empty entry is\n"
           "                           \"no diskette\"\n"
           "  --program X:\\PATH\\NAME.EXE  the program's own DOS path; it is started from\n"
           "                           that drive (default INSTALL.EXE in the root of the\n"
           "                           first diskette drive, or else of the first drive)\n"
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
           "  --help                   this text\n"
           "\n"
           "Exit status: the program's exit code; 64 for a bad option or script, 65 when a\n"
           "script fails (an expect not met, or input run out), 66 after a restart.\n";
}

bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
    options->Machine.Environment["COMSPEC"] = "C:\\COMMAND.COM";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            options->Help = true;
        } else if (arg == "--drive" || arg == "--floppy") {
            if (!value(&v) || !ParseMapping(arg, v, arg == "--floppy", options, error))
                return false;
        } else if (arg == "--program") {
            if (!value(&v)) return false;
            if (!ValidProgramPath(v)) {
                *error = "--program wants a full DOS path such as A:\\INSTALL.EXE, got '" + v + "'";
                return false;
            }
            options->Machine.ProgramPath = v;
            options->ProgramGiven = true;
        } else if (arg == "--env") {
            if (!value(&v)) return false;
            size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                *error = "--env wants NAME=VALUE, got '" + v + "'";
                return false;
            }
            std::string name = v.substr(0, eq);
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            options->Machine.Environment[name] = v.substr(eq + 1);
        } else if (arg == "--dos-version") {
            if (!value(&v)) return false;
            if (!ParseVersion(v, &options->Machine)) {
                *error = "--dos-version wants N.M such as 3.30, got '" + v + "'";
                return false;
            }
        } else if (arg == "--free") {
            if (!value(&v)) return false;
            char* end = nullptr;
            long long bytes = v.size() > 2 ? std::strtoll(v.c_str() + 2, &end, 10) : -1;
            if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0])) ||
                *end != '\0' || bytes < 0 || bytes > 2147483647) {
                *error = "--free wants X=BYTES, got '" + v + "'";
                return false;
            }
            int drive = std::toupper(static_cast<unsigned char>(v[0])) - 'A' + 1;
            options->Machine.FreeSpace[drive] = static_cast<int32_t>(bytes);
        } else if (arg == "--no-mouse") {
            options->Machine.MousePresent = false;
        } else if (arg == "--no-enhanced-keyboard") {
            options->Machine.EnhancedKeyboard = false;
        } else if (arg == "--script") {
            if (!value(&options->ScriptPath)) return false;
        } else if (arg == "--dump") {
            if (!value(&options->DumpPath)) return false;
        } else if (arg == "--dump-attrs") {
            if (!value(&options->DumpAttrsPath)) return false;
        } else if (arg == "--log") {
            if (!value(&options->LogPath)) return false;
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (options->Help) return true;
    if (options->Drives.empty()) {
        *error =
            "the machine has no drives; map some, for example --floppy A=DISK1DIR,DISK2DIR "
            "--drive C=HARDDISKDIR";
        return false;
    }
    // Unless told otherwise the program starts from the first diskette
    // drive, or else the first drive mapped.
    char first = 0;
    for (bool diskette : {true, false}) {
        for (const auto& m : options->Drives)
            if (m.Diskette == diskette && (first == 0 || m.Letter < first)) first = m.Letter;
        if (first) break;
    }
    std::string& program = options->Machine.ProgramPath;
    if (!options->ProgramGiven) program = std::string(1, first) + ":\\INSTALL.EXE";
    program[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(program[0])));
    bool mapped = false;
    for (const auto& m : options->Drives) mapped = mapped || m.Letter == program[0];
    if (!mapped) {
        *error = "--program names drive " + program.substr(0, 2) + ", which is not mapped";
        return false;
    }
    return true;
}
