// The opening every run of kestral-dosbox and kestral-qemu makes before it
// starts its emulator: the emulator is there to run, the run's own folder,
// and the log, each refused with the same message and status by both.
#pragma once

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/host/common/pc_run_options.h"
#include "platform/host/common/run_folder.h"

struct PcEmulator {
    std::string Program;  // a path, or a name looked for along PATH
    const char* Name;     // as the messages call it
    const char* Package;  // Debian's package of it
    const char* Option;   // the option that names another
};

// Says each refusal as `tool: text` on stderr. `vet` (may be empty) runs
// once the emulator is found and before anything is made, saying its own
// refusal; it returns 0 or the exit status. Returns 0 with `folder` made
// and `log` open (when asked for), or the exit status.
int StartPcRun(const char* tool, const PcEmulator& emulator, const PcRunOptions& options,
               const std::function<int()>& vet, std::optional<RunFolder>* folder,
               std::ofstream* log);
