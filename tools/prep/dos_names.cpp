#include "tools/prep/dos_names.h"

#include "zip/dos_name.h"

namespace kestral::prep {

// The extractor's own rule (zip/dos_name.h), so that a name packed is a
// name unpacked the same in both homes; here each fault gets its words.
std::string DosName(std::string_view host, std::string* why) {
    why->clear();
    std::string name(host);
    char bad = 0;
    const DosNameFault fault = DosNamePart(name.data(), static_cast<uint16_t>(name.size()), &bad);
    switch (fault) {
        case DosNameFault::None:
            break;
        case DosNameFault::TwoDots:
            *why = "not an 8.3 name: it has more than one dot";
            break;
        case DosNameFault::NothingBefore:
            *why = "not an 8.3 name: nothing stands before the dot";
            break;
        case DosNameFault::BaseTooLong:
            *why = "not an 8.3 name: more than 8 characters before the dot";
            break;
        case DosNameFault::NothingAfter:
            *why = "not an 8.3 name: nothing stands after the dot";
            break;
        case DosNameFault::ExtensionTooLong:
            *why = "not an 8.3 name: more than 3 characters after the dot";
            break;
        case DosNameFault::Control:
            *why = "a control character cannot be in a DOS name";
            break;
        case DosNameFault::NotAscii:
            *why = "only ASCII letters, digits and !#$%&'()-@^_`{}~ in a DOS name";
            break;
        case DosNameFault::Character:
            *why = std::string("\"") + bad + "\" cannot be in a DOS name";
            break;
        case DosNameFault::Device:
            *why = "DOS reserves " + name.substr(0, name.find('.')) +
                   " for a device, whatever the extension";
            break;
    }
    return why->empty() ? name : std::string();
}

}  // namespace kestral::prep
