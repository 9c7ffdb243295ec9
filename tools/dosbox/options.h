// The command line of kestral-dosbox: the machine DOSBox is set up as, the
// script that drives the program, and where the results go.
#pragma once

#include <string>
#include <vector>

#include "platform/host/common/pc_run_options.h"

// Drives are host folders, or for a diskette also images.
struct DosboxOptions : PcRunOptions {
    using Mapping = DriveMapping;
    std::string Dosbox = "dosbox";
};

// Beside the statuses both tools give.
constexpr int DosboxMissingStatus = EmulatorMissingStatus;

// Parses the command line; on a bad option returns false with a message.
bool ParseDosboxOptions(const std::vector<std::string>& args, DosboxOptions* options,
                        std::string* error);
const char* DosboxUsageText();
