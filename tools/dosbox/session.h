// One run of DOSBox: the drives mounted, the feeder started with the
// program, diskettes swapped when the feeder asks, the result read back.
#pragma once

#include <string>
#include <vector>

#include "platform/host/frontend/script/script.h"
#include "tools/dosbox/feed.h"
#include "tools/dosbox/options.h"

// Runs the session; the exit status kestral-dosbox ends with. Messages go
// to standard error.
int RunSession(const DosboxOptions& options, const std::vector<ScriptAction>& actions,
               const Feed& feed, const std::string& feederPath);
