// The run state shared by the steps of an installation.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

struct InstallState {
    uint8_t SourceDrive;                    // the drive the archives are read from
    CountedString<255> TargetDir;           // as typed, later the full path
    CountedString<255> CommandInterpreter;  // COMSPEC, empty when not set
    CountedString<255> StartDir;            // current drive and directory at start
    uint8_t DiskNumber;                     // the distribution diskette last asked for
    uint8_t ArchiveCount;
    int16_t LastExitCode;  // of the last archive run; 0 is success
    bool TransferAborted;
    bool InstallAborted;
    bool StartupFileFailed;  // CONFIG.SYS or AUTOEXEC.BAT could not be written
    bool TargetMade;         // the target's check made it, or its path is still to be made
};

// The one run of this program; the type is `struct InstallState` from here
// on, as for the configuration block.
extern struct InstallState InstallState;
