// The command line of the host installer: it sets up the machine the
// installer runs on; the installer itself takes no arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/host/common/drive_mapping.h"

#include "platform/host/vpc/machine.h"

struct HostOptions {
    MachineSettings Machine;
    using Mapping = DriveMapping;
    std::vector<Mapping> Drives;
    std::string ScriptPath;
    std::string DumpPath;
    std::string DumpAttrsPath;
    std::string LogPath;
    std::string RecordPath;
    bool ProgramGiven = false;
    bool Help = false;
    bool Version = false;
};

// Exit statuses of the host machine itself, apart from the program's own
// exit code.
constexpr int HostUsageStatus = 64;
constexpr int HostScriptFailedStatus = 65;
constexpr int HostRestartStatus = 66;

// Parses the command line; on a bad option returns false with a message.
bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);
const char* UsageText();
