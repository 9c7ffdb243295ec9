// The command line of kestral-dosbox: the machine DOSBox is set up as, the
// script that drives the program, and where the results go.
#pragma once

#include <string>
#include <vector>

#include "platform/host/common/drive_mapping.h"

struct DosboxOptions {
    // Host folders, or for a diskette also images.
    using Mapping = DriveMapping;
    std::vector<Mapping> Drives;
    std::string ProgramPath;  // empty: found on the first diskette
    std::string ScriptPath;
    std::string DumpPath;
    std::string DumpAttrsPath;
    std::string LogPath;
    std::string Dosbox = "dosbox";
    int TimeoutSeconds = 600;
    bool Help = false;
    bool Version = false;
};

// Exit statuses of kestral-dosbox itself, apart from the program's
// ERRORLEVEL.
constexpr int UsageStatus = 64;
constexpr int ScriptFailedStatus = 65;
constexpr int DosboxMissingStatus = 69;
constexpr int NoResultStatus = 70;
constexpr int TimeoutStatus = 71;

// Parses the command line; on a bad option returns false with a message.
bool ParseDosboxOptions(const std::vector<std::string>& args, DosboxOptions* options,
                        std::string* error);
const char* DosboxUsageText();
