/*
 * Turns the arguments into a QemuOptions through one joined table of rules, then makes the checks
 * that need the whole command line at once. ReadMapping is plugged into the shared rules and adds
 * one mapping to Drives for each drive option that passes. ParseQemuOptions runs the table first,
 * stops there for help or version, and then settles the DOS folder, the run of drive letters and
 * the program's drive. A failed check here leaves its message in error through Wrong.
 */
#include "tools/qemu/options.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace {

bool Wrong(std::string* error, std::string text) {
    return PcOptionWrong(error, std::move(text));
}

// Reads the value of one drive option. The mapping is appended only after its letter and its media
// have passed, so a refused option leaves Drives as it was. The drives read so far are handed to
// ReadDriveMapping along with the new value.
bool ReadMapping(const std::string& option, const std::string& value, bool diskette,
                 QemuOptions* options, std::string* error) {
    DriveMapping mapping;
    if (!ReadDriveMapping(option, value, diskette, options->Drives, &mapping, error)) return false;
    if (diskette && mapping.Letter != 'A' && mapping.Letter != 'B')
        return Wrong(error, option + ": a PC's diskette drives are A: and B:");
    // ParseQemuOptions later uses Letter - 'C' as an index into an array of four, so a letter
    // outside C: to F: must not get past this line.
    if (!diskette && (mapping.Letter < 'C' || mapping.Letter > 'F'))
        return Wrong(error, option + ": the PC's fixed disks are C: to F: (one IDE disk each)");
    if (!ReadPcMedia(option, diskette, &mapping, nullptr, error)) return false;
    options->Drives.push_back(std::move(mapping));
    return true;
}

constexpr OptionRule<QemuOptions> kOwnOptions[] = {
    {"--system", true, SetPcText<&QemuOptions::SystemDir, false, QemuOptions>},
    {"--qemu", true, SetPcText<&QemuOptions::Qemu, false, QemuOptions>},
    {"--cpu", true,
     [](auto& opt, auto& v, QemuOptions* o, std::string* e) {
         // Only letters, digits, '-' and '_' may pass, so a model with a feature list such as
         // "486,+fpu" is refused at its comma. The cast matters because isalnum is undefined for
         // negative char values. An empty value has no character to fail on and is left to
         // SetPcText.
         for (char c : v)
             if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
                 return Wrong(e,
                              opt + " wants a QEMU processor model such as 486, got '" + v + "'");
         return SetPcText<&QemuOptions::Cpu, false>(opt, v, o, e);
     }},
    {"--memory", true,
     [](auto& opt, auto& v, QemuOptions* o, std::string* e) {
         // The limits are in KB and also keep the number within the 16-bit word that BuildPcDisks
         // patches into the boot record.
         return ReadPcNumber(opt, v, 128, 640, "a number", &o->MemoryKb, e);
     }},
};

constexpr auto kOptions =
    JoinRules(PcRunRules<QemuOptions, ReadMapping, ProgramPathRule::WholePath, false>(),
              kOwnOptions, PcTimeoutRule<QemuOptions, false>());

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
    // Help and version return before the checks below, so they work with no DOS folder and no
    // drive given.
    if (options->Help || options->Version) return true;
    // The environment is asked only when the option gave nothing, and a variable set to empty text
    // counts as not set.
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
    // One flag for each of C: to F:. Diskette drives are skipped, since their letters would give a
    // negative index.
    bool fixed[4] = {};
    for (const auto& m : options->Drives)
        if (!m.Diskette) fixed[m.Letter - 'C'] = true;
    // A fixed disk needs the letter before it. With C: and E: mapped, d = 2 finds fixed[2] set and
    // fixed[1] clear, and the message asks for D:. With diskettes alone all flags are clear and
    // the loop passes.
    for (int d = 1; d < 4; ++d)
        if (fixed[d] && !fixed[d - 1])
            return Wrong(error, std::string("--drive ") + static_cast<char>('C' + d) +
                                    ": needs drive " + static_cast<char>('C' + d - 1) +
                                    ": as well: DOS gives the disks letters in order");
    return CheckPcProgramDrive(*options, error);
}
