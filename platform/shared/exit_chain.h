// The exit-procedure chain as both homes run it. Freestanding.
#pragma once

#include "platform/platform.h"

// Each procedure, when run, puts back the one registered before it, so the
// chain runs until nobody puts one back. The head is the home's own
// storage: the DOS build keeps one, the virtual PC one per machine.
void RunExitChain(ExitProcedure& head);
