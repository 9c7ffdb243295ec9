// The restart on the virtual PC.
#include "platform/host/vpc/machine.h"
#include "platform/platform.h"

// The machine logs the restart and tells the user once the terminal is
// given back.
void RestartComputer() {
    TheMachine().Halt(StopKind::Restart, 0);
}
