// The installation record: a text file in the target directory, written as
// the run goes, that tells the uninstaller (and a person) what the run made.
// Every step opens it, appends its lines and closes it again, so a run cut
// short leaves a record of all it did up to then.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "text/counted_string.h"

// The record's name in the target directory and its first line; a record
// of another first line is not this program's to read.
inline constexpr const char* RecordName = "KESTRAL.REC";
// Version 2 gave every file its CRC-32; a record of version 1 is refused.
inline constexpr const char* RecordVersionLine = "KESTRAL RECORD 2";

// A path below the target, as the record names it.
using RelPath = CountedString<79>;

// The record's line for one entry found below the target: "DIR rel" for a
// folder, "FILE rel size yyyy-mm-dd hh:mm:ss" for a file, with its DOS
// date and time. The record's FILE line ends with the file's CRC-32 too.
Text255 EntryLine(TextView rel, const DosFound& found);
// " CRC" after the line, eight hexadecimal digits, for the file at `path`;
// nothing for a file that cannot be read, whose line then matches no
// file's.
void AppendCrc(Text255& line, TextView path);

// Calls visit for every file and folder below the target but the record
// itself: a folder before what it holds, or after it when `foldersLast`.
using EntryVisit = void (*)(const RelPath& rel, const DosFound& found);
void WalkTarget(EntryVisit visit, bool foldersLast);

// The record's entries are told apart by a 32-bit FNV-1a digest of their
// line without keeping them, in one table of at most MostDigests.
constexpr uint16_t MostDigests = 1536;
// Whether the table holds the line's digest; `add` puts it in when it does
// not and there is room.
bool DigestHeld(TextView line, bool add);
uint16_t DigestCount();
void ForgetDigests();

// The full path of the target the record's paths lie below, and that path
// once set: by the installer from the target, by the uninstaller from its
// own directory.
void SetRecordTarget(TextView dir);
TextView RecordTarget();
// The full path of a path below the target; the target itself for none.
Text255 TargetPath(TextView rel);

// Before anything is made: what the target already holds, and the highest
// folder of the target's path still to be made.
void RecordBefore();
// Once the target is there: the record begun with its head, and the
// folders made so far.
void RecordBegin();
bool RecordBegun();
// After an archive ran and its copy was erased, and after the uninstaller
// was written: every entry that appeared or changed since the last look.
void RecordChanges();
// The record opened to append lines; a failure is the fatal-error stop.
uint8_t OpenRecord();
void PutRecordLine(uint8_t handle, TextView line);
void PutTaggedLine(uint8_t handle, const char* tag, TextView rest);
void CloseRecord(uint8_t handle);
