// The self-extracting archive's program: unpacks the ZIP archive at the end
// of its own file into the current directory.
//
// Exit codes (each but 0 with a one-line message):
//   0  every file written and its CRC-32 checked
//   1  the archive file could not be opened or read
//   2  (kept for a usage error of the host's kestral-extract)
//   3  a bad archive: no ZIP directory, a broken record, an unsafe name,
//      a method other than stored or deflated, deflate data that does not
//      decode or does not give the stated size
//   4  a CRC mismatch (the file is removed)
//   5  the disk is full: a write came up short (the file is removed)
//   6  an existing file was not overwritten (the others are unpacked)
//   7  a file or folder could not be created
//   8  a part of a file cut over several archives could not be joined: the
//      part before it is missing, the parts came out of order, or the
//      joined file is not the stated size or fails its CRC-32 (the joined
//      file is removed; nothing is left under the file's own name)
#pragma once

#include <cstdint>

enum : uint8_t {
    kExtractOk = 0,
    kExtractUnreadable = 1,
    kExtractUsage = 2,
    kExtractBadArchive = 3,
    kExtractCrcMismatch = 4,
    kExtractDiskFull = 5,
    kExtractRefused = 6,
    kExtractCannotCreate = 7,
    kExtractJoinFailed = 8,
};

uint8_t ExtractArchive();
