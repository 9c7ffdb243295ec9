// One run of kestral-qemu: QEMU started on the run's disks, DOS booted, the
// program typed at the prompt, the script's actions done once the program
// waits for them, the fixed disks written back.
#pragma once

#include <string>
#include <vector>

#include "platform/host/frontend/script/script.h"
#include "tools/qemu/options.h"

// The run's exit status (see QemuUsageText). Without actions and with
// `interactive`, the PC is shown in this terminal and driven from its keys.
int RunQemuSession(const QemuOptions& options, const std::vector<ScriptAction>& actions,
                   bool interactive);
