// The configuration block of the program the virtual PC stands in for.
#pragma once

#include <string>

class Machine;
struct HostOptions;

// The program a build made keeps its own file name on the first diskette,
// so a product prepared as SETUP.EXE holds no INSTALL.EXE. Without
// --program, when the root of the drive the program starts from holds no
// INSTALL.EXE, the one program file there that carries a configuration
// block (any .EXE whose opening marker occurs) becomes the program, as the
// person would type its name. Several such files are refused (false, with
// a one-line message naming them): which one to test must not be guessed.
// None leaves INSTALL.EXE, and so the machine's own block.
bool SettleDefaultProgram(HostOptions* options, std::string* error);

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
