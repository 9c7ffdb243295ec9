#include "tools/qemu/options.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/host/common/option_table.h"

namespace {

namespace fs = std::filesystem;

bool Wrong(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

bool ReadMapping(const std::string& option, const std::string& value, bool diskette,
                 QemuOptions* options, std::string* error) {
    DriveMapping mapping;
    if (!ReadDriveMapping(option, value, diskette, options->Drives, &mapping, error)) return false;
    if (diskette && mapping.Letter != 'A' && mapping.Letter != 'B')
        return Wrong(error, option + ": a PC's diskette drives are A: and B:");
    if (!diskette && (mapping.Letter < 'C' || mapping.Letter > 'F'))
        return Wrong(error, option + ": the PC's fixed disks are C: to F: (one IDE disk each)");
    for (auto& medium : mapping.Media) {
        if (medium.empty() && diskette) continue;
        std::error_code ec;
        bool folder = fs::is_directory(medium, ec);
        bool image = diskette && !folder && fs::is_regular_file(medium, ec);
        if (!folder && !image)
            return Wrong(error, option + ": '" + medium + "' is not a " +
                                    (diskette ? "directory or diskette image" : "directory"));
        medium = AbsoluteHostPath(medium);
    }
    options->Drives.push_back(std::move(mapping));
    return true;
}

bool ReadProgram(const std::string&, const std::string& v, QemuOptions* o, std::string* e) {
    bool ok = v.size() >= 4 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':' &&
              v[2] == '\\' && v.size() <= 63 && v.back() != '\\';
    for (char c : v) ok = ok && c > ' ' && c < 0x7F && c != '"' && c != '/';
    if (!ok)
        return Wrong(e, "--program wants a full DOS path such as A:\\INSTALL.EXE, got '" + v + "'");
    o->ProgramPath = v;
    for (auto& c : o->ProgramPath)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

bool ReadNumber(const std::string& option, const std::string& v, long low, long high, int* out,
                std::string* e) {
    char* end = nullptr;
    long n = v.empty() ? -1 : std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < low || n > high)
        return Wrong(e, option + " wants a number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", got '" + v + "'");
    *out = static_cast<int>(n);
    return true;
}

bool SetHelp(const std::string&, const std::string&, QemuOptions* o, std::string*) {
    o->Help = true;
    return true;
}

template <std::string QemuOptions::*Field>
bool SetText(const std::string& option, const std::string& v, QemuOptions* o, std::string* e) {
    if (v.empty()) return Wrong(e, option + " wants a value");
    o->*Field = v;
    return true;
}

constexpr OptionRule<QemuOptions> kOptions[] = {
    {"--help", false, SetHelp},
    {"-h", false, SetHelp},
    {"--version", false,
     [](auto&, auto&, QemuOptions* o, std::string*) {
         o->Version = true;
         return true;
     }},
    {"--drive", true,
     [](auto& opt, auto& v, QemuOptions* o, std::string* e) {
         return ReadMapping(opt, v, false, o, e);
     }},
    {"--floppy", true,
     [](auto& opt, auto& v, QemuOptions* o, std::string* e) {
         return ReadMapping(opt, v, true, o, e);
     }},
    {"--program", true, ReadProgram},
    {"--script", true, SetText<&QemuOptions::ScriptPath>},
    {"--dump", true, SetText<&QemuOptions::DumpPath>},
    {"--dump-attrs", true, SetText<&QemuOptions::DumpAttrsPath>},
    {"--log", true, SetText<&QemuOptions::LogPath>},
    {"--system", true, SetText<&QemuOptions::SystemDir>},
    {"--qemu", true, SetText<&QemuOptions::Qemu>},
    {"--cpu", true,
     [](auto& opt, auto& v, QemuOptions* o, std::string* e) {
         for (char c : v)
             if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
                 return Wrong(e,
                              opt + " wants a QEMU processor model such as 486, got '" + v + "'");
         return SetText<&QemuOptions::Cpu>(opt, v, o, e);
     }},
    {"--memory", true,
     [](auto& opt, auto& v, QemuOptions* o, std::string* e) {
         return ReadNumber(opt, v, 128, 640, &o->MemoryKb, e);
     }},
    {"--timeout", true,
     [](auto& opt, auto& v, QemuOptions* o, std::string* e) {
         return ReadNumber(opt, v, 1, 86400, &o->TimeoutSeconds, e);
     }},
};

}  // namespace

const char* QemuUsageText() {
    return "usage: kestral-qemu [options]\n"
           "Runs a DOS program (an installer on its diskettes) on a whole emulated PC in\n"
           "QEMU: a BIOS, a diskette controller, IDE disks and a real DOS booted from C:.\n"
           "\n"
           "  --floppy X=IMG-or-DIR[,...]  drive X: (A: or B:) is a diskette drive; each entry\n"
           "                           is one diskette (an image, or a folder made into one),\n"
           "                           the first in the drive at start; an empty entry is none\n"
           "  --drive X=DIR            drive X: (C: to F:) is a fixed disk made from DIR; every\n"
           "                           change the run makes is written back to DIR at its end\n"
           "  --program X:\\PATH\\NAME.EXE  the program typed at the DOS prompt (default\n"
           "                           INSTALL.EXE or INSTALL.COM on the first diskette, or\n"
           "                           else the one program there with a configuration\n"
           "                           block, such as SETUP.EXE)\n"
           "  --system DIR             the DOS to boot: KERNEL.SYS, COMMAND.COM, BOOT16.BIN\n"
           "                           (default: $KESTRAL_QEMU_SYSTEM)\n"
           "  --memory KB              conventional memory, 128 to 640 (default 640)\n"
           "  --cpu MODEL              QEMU's processor model (default 486)\n"
           "  --script FILE            the script: key, type, expect, dump, insert, wait, and\n"
           "                           key Ctrl-Break (click and move are refused: the PC has\n"
           "                           no mouse driver); without it, the PC in this terminal\n"
           "  --dump FILE              at the end, the screen (.html, .png or text)\n"
           "  --dump-attrs FILE        at the end, the attributes as 25 lines of 80 hex bytes\n"
           "  --log FILE               the run's events, one a line\n"
           "  --qemu PATH              the QEMU to run (default: qemu-system-i386 on PATH)\n"
           "  --timeout SECONDS        give up after this long (default 600)\n"
           "  --help                   this text\n"
           "  --version                the version\n"
           "An option's value may also follow an equals sign: --drive=C=DIR.\n"
           "\n"
           "Exit status: the program's ERRORLEVEL; 64 for a bad option or script, 65 when\n"
           "the script fails, 66 when the program restarted the PC and the script ended\n"
           "there, 69 when QEMU cannot be started, 70 when the run ends without the\n"
           "program's result, 71 on timeout, 128 + N when stopped by signal N.\n";
}

bool ParseQemuOptions(const std::vector<std::string>& args, QemuOptions* options,
                      std::string* error) {
    if (!ReadOptionTable(args, kOptions, options, error)) return false;
    if (options->Help || options->Version) return true;
    if (options->SystemDir.empty()) {
        const char* env = std::getenv("KESTRAL_QEMU_SYSTEM");
        if (env && *env) options->SystemDir = env;
    }
    if (options->SystemDir.empty())
        return Wrong(error,
                     "no DOS to boot: give --system DIR (KERNEL.SYS, COMMAND.COM, BOOT16.BIN) or "
                     "set KESTRAL_QEMU_SYSTEM");
    if (options->Drives.empty())
        return Wrong(error, "no drive mapped: give --floppy A=IMG or --drive C=DIR");
    bool fixed[4] = {};
    for (const auto& m : options->Drives)
        if (!m.Diskette) fixed[m.Letter - 'C'] = true;
    for (int d = 1; d < 4; ++d)
        if (fixed[d] && !fixed[d - 1])
            return Wrong(error, std::string("--drive ") + static_cast<char>('C' + d) +
                                    ": needs drive " + static_cast<char>('C' + d - 1) +
                                    ": as well: DOS gives the disks letters in order");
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
