// A hang-up ends the program within a second, whatever it is doing then.
// The orderly end (exit procedures, the child ended, the log written)
// normally takes milliseconds; but a write to a terminal that is going
// away, or a child the kernel is slow to reap on a loaded machine, can hold
// it past the moment the user has already closed the window. The deadline
// is a backstop: when it passes, the child's process group is killed and
// the program ends with 128 + the signal, as the orderly end would.
#pragma once

#include <sys/types.h>

namespace end_deadline {

// Lets Arm take effect: a program whose end must finish its own clean-up
// (a disk written back, a drive put back as it was) never enables it.
void Enable();

// The process group of the child that runs now; 0 when none does.
// Async-signal-safe.
void ChildGroup(pid_t group);
// Arms the deadline for an end by `sig`, once; later calls keep the first.
// Async-signal-safe.
void Arm(int sig);

}  // namespace end_deadline
