/*
 * Turns a host file name into an upper-case 8.3 name. On a fault DosName returns an empty string
 * with the reason in `why`, which is empty after success. The shape is checked first, then the
 * characters, then the device names, and the first fault found is the one reported.
 */
#include "tools/prep/dos_names.h"

#include <array>

namespace kestral::prep {
namespace {

// DOS opens these as devices whatever the extension, so a file of that
// name could never be written.
constexpr std::array<std::string_view, 13> DeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",   "COM3",
    "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$", "CONFIG$"};

bool Allowed(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

}  // namespace

std::string DosName(std::string_view host, std::string* why) {
    auto fail = [&](const std::string& reason) {
        *why = reason;
        return std::string();
    };
    why->clear();
    std::string name;
    // Folds ASCII letters only, whatever the locale; bytes from 80h up stay as they are for the
    // loop below to refuse.
    for (char c : host) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // Splits at the first dot, so "A.B.C" leaves "B.C" as the extension and the second dot shows
    // there.
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (extension.find('.') != std::string::npos)
        return fail("not an 8.3 name: it has more than one dot");
    if (base.empty()) return fail("not an 8.3 name: nothing stands before the dot");
    if (base.size() > 8) return fail("not an 8.3 name: more than 8 characters before the dot");
    if (dot != std::string::npos && extension.empty())
        return fail("not an 8.3 name: nothing stands after the dot");
    if (extension.size() > 3) return fail("not an 8.3 name: more than 3 characters after the dot");
    // Joined without the dot, which Allowed would refuse.
    for (char c : base + extension) {
        if (!Allowed(c)) {
            auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80)
                return fail("only ASCII letters, digits and !#$%&'()-@^_`{}~ in a DOS name");
            if (byte < 0x20) return fail("a control character cannot be in a DOS name");
            // Appended: GCC 12 sees a false overlap in a literal put before
            // a string (-Wrestrict).
            return fail(std::string(1, '"').append(1, c).append("\" cannot be in a DOS name"));
        }
    }
    // Only the base is compared, so "con.txt" is refused and "CON1" passes.
    for (std::string_view device : DeviceNames)
        if (base == device)
            return fail("DOS reserves " + base + " for a device, whatever the extension");
    return name;
}

}  // namespace kestral::prep
