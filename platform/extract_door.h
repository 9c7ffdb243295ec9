// The extractor's door to the machine: the few file and console services a
// self-extracting archive needs, cut as DOS offers them (handles, DOS error
// codes as results, ASCIIZ names with backslashes). The DOS build answers
// through INT 21h, the host through POSIX calls in the current directory.
#pragma once

#include <cstdint>

// Opens the archive itself for reading: on DOS the program's own file.
uint8_t ExtOpenArchive(uint16_t* handle);
uint8_t ExtRead(uint16_t handle, void* buffer, uint16_t length, uint16_t* got);
// Moves to `offset` from the start; `offset` 0xFFFFFFFF moves to the end.
// Gives the new position.
uint8_t ExtSeek(uint16_t handle, uint32_t offset, uint32_t* position);
// A new file to be written under `name`, replacing one there (even a
// read-only one). On the host the bytes go to a new file under a name of its
// own until ExtClose gives it `name`, so a file replaced is never written
// into and a hard link to it keeps its old bytes.
uint8_t ExtCreate(const char* name, uint16_t* handle);
uint8_t ExtWrite(uint16_t handle, const void* bytes, uint16_t length, uint16_t* written);
// The DOS date and time stamp of an open file.
uint8_t ExtSetFileTime(uint16_t handle, uint16_t time, uint16_t date);
uint8_t ExtClose(uint16_t handle);
// Gives up a file from ExtCreate: nothing of it is left under `name`. On the
// host the file it was to replace stays as it was; DOS has already cut it.
void ExtDiscard(uint16_t handle, const char* name);
// A file there already, opened for reading and writing: the one a cut file
// is joined in, which each archive of its parts opens in turn.
uint8_t ExtOpenJoin(const char* name, uint16_t* handle);
// Gives the file `from` the name `to` in the same folder, replacing a file
// there (even a read-only one).
uint8_t ExtRename(const char* from, const char* to);
uint8_t ExtRemove(const char* name);
uint8_t ExtMakeDir(const char* name);
// The DOS attribute byte. The host adds bit 6 (40h) for a name that is
// there but is no file of its own: a symbolic link, a pipe, a device.
uint8_t ExtGetAttributes(const char* name, uint8_t* attributes);
uint8_t ExtSetAttributes(const char* name, uint8_t attributes);
// Writes to the standard output.
void ExtSay(const char* text, uint16_t length);
// One key from the standard input, without echo; 0 when there is none.
uint8_t ExtReadKey();
