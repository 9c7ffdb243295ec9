// Text files line by line. Opening and creating give their result code to
// the caller; every other operation is guarded: a failure is the fatal-error
// stop, since nobody looks at its result.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

struct TextFile {
    uint8_t Handle;
};

uint8_t OpenTextFile(TextFile& file, TextView name);
uint8_t CreateTextFile(TextFile& file, TextView name);
void ReadTextLine(TextFile& file, Text255& line);
bool TextFileEnded(TextFile& file);
void WriteTextLine(TextFile& file, TextView line);
void CloseTextFile(TextFile& file);
void RenameFile(TextView from, TextView to);
// The result is the caller's to ignore: there may be nothing to delete.
uint8_t DeleteFile(TextView name);
