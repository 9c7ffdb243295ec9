// The command interpreter the virtual PC offers when COMSPEC names a
// COMMAND.COM that is not on the drive: the two commands an installer gives
// it, "/C copy SOURCE" (into the current directory) and "/C Del NAME", each
// with an optional "> Nul" that sends its messages to the null device.
// Anything else fails, as a command the interpreter does not know does.
#pragma once

#include <cstdint>
#include <string>

class Machine;

// True when the file name of a DOS path is COMMAND.COM.
bool IsCommandInterpreterName(const std::string& dosPath);
// Runs one command line; the return word (0, or exit code 1 for anything
// that failed). Messages go through the INT 21h vector to standard output.
uint16_t RunCommandInterpreter(Machine& machine, const std::string& commandLine);
