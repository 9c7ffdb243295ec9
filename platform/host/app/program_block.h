// The configuration block of the program the virtual PC stands in for.
#pragma once

#include <string>

class Machine;

// A DOS program carries its block in its own image, so the installer run
// from A:\INSTALL.EXE is the product that file was prepared for. On the
// virtual PC the program file named by --program, found through the mapped
// drive, gives its block in the same way: when it holds exactly one, those
// bytes replace the host executable's own before the run, and the log says
// `block PATH`. A file that is not there or holds no marker at all leaves
// the host's own block, and the log says `block own: ...` with the reason.
// A file whose marker occurs more than once or opens no whole block is
// refused (false, with a one-line message): a distributor testing a broken
// program file must not see another product run instead.
bool TakeProgramBlock(Machine& machine, std::string* error);
