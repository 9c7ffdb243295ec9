// What kestral-dosbox and kestral-qemu both read from their command lines:
// the drives of the machine, the program and the script that drives it,
// where the results go, and how long the run may take. Each tool's options
// derive from these and its table adds only its own rows.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/host/common/drive_mapping.h"
#include "platform/host/common/option_table.h"

struct PcRunOptions {
    std::vector<DriveMapping> Drives;
    std::string ProgramPath;  // empty: the tool finds it on the first diskette
    std::string ScriptPath;
    std::string DumpPath;
    std::string DumpAttrsPath;
    std::string LogPath;
    int TimeoutSeconds = 600;
    bool Help = false;
    bool Version = false;
};

// Exit statuses both tools give of their own, apart from the program's
// ERRORLEVEL; scripts that drive either tool read them the same way.
constexpr int UsageStatus = 64;
constexpr int ScriptFailedStatus = 65;
constexpr int EmulatorMissingStatus = 69;
constexpr int NoResultStatus = 70;
constexpr int TimeoutStatus = 71;

// Puts `text` in `error`; false, for a reader's refusal in one line.
bool PcOptionWrong(std::string* error, std::string text);

// Each medium of a mapping read by ReadDriveMapping must be a folder (or,
// for a diskette, an image); it is made absolute, so the run may change
// folder, and then put to the tool's own `fits` (may be null).
bool ReadPcMedia(const std::string& option, bool diskette, DriveMapping* mapping,
                 bool (*fits)(const std::string& option, const std::string& medium,
                              std::string* error),
                 std::string* error);

// How much of a --program path is checked and made upper case: DOSBox
// takes any name its own DOS does; a real DOS is typed the whole path, so
// it must be plain characters.
enum class ProgramPathRule { DriveLetter, WholePath };
bool ReadPcProgram(const std::string& value, ProgramPathRule rule, std::string* path,
                   std::string* error);

// A whole number from `low` to `high`; `what` names it in the refusal.
bool ReadPcNumber(const std::string& option, const std::string& value, long low, long high,
                  const char* what, int* out, std::string* error);

// The program named must be on a mapped drive.
bool CheckPcProgramDrive(const PcRunOptions& options, std::string* error);

template <typename Options>
bool SetPcHelp(const std::string&, const std::string&, Options* options, std::string*) {
    options->Help = true;
    return true;
}

// A text option; `AnyValue` takes an empty one too.
template <auto Field, bool AnyValue, typename Options>
bool SetPcText(const std::string& option, const std::string& value, Options* options,
               std::string* error) {
    if (!AnyValue && value.empty()) return PcOptionWrong(error, option + " wants a value");
    options->*Field = value;
    return true;
}

// The rows both tools' tables start with. ReadMapping takes (option, value,
// diskette, options, error); AnyPath lets the file options be empty.
template <typename Options, auto ReadMapping, ProgramPathRule Program, bool AnyPath>
constexpr std::array<OptionRule<Options>, 10> PcRunRules() {
    return {{
        {"--help", false, SetPcHelp<Options>},
        {"-h", false, SetPcHelp<Options>},
        {"--version", false,
         [](auto&, auto&, Options* o, std::string*) {
             o->Version = true;
             return true;
         }},
        {"--drive", true,
         [](auto& opt, auto& v, Options* o, std::string* e) {
             return ReadMapping(opt, v, false, o, e);
         }},
        {"--floppy", true,
         [](auto& opt, auto& v, Options* o, std::string* e) {
             return ReadMapping(opt, v, true, o, e);
         }},
        {"--program", true,
         [](auto&, auto& v, Options* o, std::string* e) {
             return ReadPcProgram(v, Program, &o->ProgramPath, e);
         }},
        {"--script", true, SetPcText<&PcRunOptions::ScriptPath, AnyPath, Options>},
        {"--dump", true, SetPcText<&PcRunOptions::DumpPath, AnyPath, Options>},
        {"--dump-attrs", true, SetPcText<&PcRunOptions::DumpAttrsPath, AnyPath, Options>},
        {"--log", true, SetPcText<&PcRunOptions::LogPath, AnyPath, Options>},
    }};
}

// The row both tools' tables end with; InSeconds names the unit in the
// refusal.
template <typename Options, bool InSeconds>
constexpr OptionRule<Options> PcTimeoutRule() {
    return {"--timeout", true, [](auto& opt, auto& v, Options* o, std::string* e) {
                return ReadPcNumber(opt, v, 1, 86400,
                                    InSeconds ? "a number of seconds" : "a number",
                                    &o->TimeoutSeconds, e);
            }};
}

// The shared rows, the tool's own, and the last shared row, as one table.
template <typename Rule, size_t A, size_t B>
constexpr std::array<Rule, A + B + 1> JoinRules(const std::array<Rule, A>& first,
                                                const Rule (&own)[B], const Rule& last) {
    std::array<Rule, A + B + 1> all{};
    for (size_t i = 0; i < A; ++i) all[i] = first[i];
    for (size_t i = 0; i < B; ++i) all[A + i] = own[i];
    all[A + B] = last;
    return all;
}
