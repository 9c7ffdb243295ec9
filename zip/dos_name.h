// The names a file may have on DOS: one rule for the extractor in both
// homes and for the packer that writes the archives, so that whatever one
// packs the others unpack to the same tree, and a name DOS would cut,
// change or open as a device never reaches any disk.
#pragma once

#include <cstdint>

enum class DosNameFault : uint8_t {
    None,
    TwoDots,           // more than one dot
    NothingBefore,     // nothing before the dot (an empty part, ".", "..")
    BaseTooLong,       // more than 8 characters before the dot
    NothingAfter,      // a dot with nothing after it
    ExtensionTooLong,  // more than 3 characters after the dot
    Control,           // a control character
    NotAscii,          // a byte of 80h or above: its upper case depends on the code page
    Character,         // a character DOS does not take in a name
    Device,            // CON, NUL, LPT1, ...: DOS opens the device, whatever the extension
};

// Checks one part of a path, the `length` bytes at `part`, and turns its
// lower-case letters to upper case, the one change DOS makes. On a fault
// other than a device, `*bad` is the character at fault when one is.
DosNameFault DosNamePart(char* part, uint16_t length, char* bad);
