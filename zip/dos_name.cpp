// DOS keeps 8 characters before the dot and 3 after it and quietly drops
// the rest, and treats a blank or a wildcard as the end of a name or a
// pattern; the host takes all of them as they are. Refusing every such name
// keeps the two homes' trees the same.
#include "zip/dos_name.h"

namespace {

// The device names DOS opens wherever they stand in a path and whatever
// extension follows them.
const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",   "COM3",
                                "COM4", "LPT1", "LPT2", "LPT3", "LPT4", "CLOCK$", "CONFIG$"};

bool Allowed(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
        if (*p == c) return true;
    return false;
}

bool Same(const char* part, uint16_t length, const char* device) {
    uint16_t i = 0;
    for (; i < length && device[i]; ++i)
        if (part[i] != device[i]) return false;
    return i == length && device[i] == 0;
}

}  // namespace

DosNameFault DosNamePart(char* part, uint16_t length, char* bad) {
    uint16_t dot = length;
    for (uint16_t i = 0; i < length; ++i) {
        if (part[i] >= 'a' && part[i] <= 'z') part[i] = static_cast<char>(part[i] - 'a' + 'A');
        if (part[i] != '.') continue;
        if (dot != length) return DosNameFault::TwoDots;
        dot = i;
    }
    if (dot == 0) return DosNameFault::NothingBefore;
    if (dot > 8) return DosNameFault::BaseTooLong;
    if (dot + 1 == length) return DosNameFault::NothingAfter;
    if (dot < length && length - dot - 1 > 3) return DosNameFault::ExtensionTooLong;
    for (uint16_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(part[i]);
        if (i == dot || Allowed(part[i])) continue;
        *bad = part[i];
        if (c < 0x20 || c == 0x7F) return DosNameFault::Control;
        return c >= 0x80 ? DosNameFault::NotAscii : DosNameFault::Character;
    }
    for (const char* device : kDevices)
        if (Same(part, dot, device)) return DosNameFault::Device;
    return DosNameFault::None;
}
