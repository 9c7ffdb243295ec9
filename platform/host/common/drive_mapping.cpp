/*
 * Parses the X=DIR values of the drive options and brings host paths into one absolute form,
 * without checking that a path exists.
 */
#include "platform/host/common/drive_mapping.h"

#include <cctype>
#include <filesystem>

namespace {

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // Without a further comma the count is huge and substr takes the rest. A,,B gives three
        // items, and an empty text gives one empty item.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

}  // namespace

bool ReadDriveMapping(const std::string& option, const std::string& value, bool diskette,
                      const std::vector<DriveMapping>& mapped, DriveMapping* out,
                      std::string* error) {
    // A= is enough for a diskette drive and gives one empty medium, while a fixed disk needs at
    // least one character of path.
    if (value.size() < (diskette ? 2u : 3u) || value[1] != '=' ||
        !std::isalpha(static_cast<unsigned char>(value[0]))) {
        *error = option + " wants X=DIR, got '" + value + "'";
        return false;
    }
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    for (const auto& m : mapped) {
        if (m.Letter == letter) {
            *error = std::string("drive ") + letter + ": is mapped twice";
            return false;
        }
    }
    out->Letter = letter;
    out->Diskette = diskette;
    out->Media = diskette ? SplitList(value.substr(2)) : std::vector<std::string>{value.substr(2)};
    return true;
}

std::string AbsoluteHostPath(const std::string& path) {
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    // lexically_normal keeps a trailing slash, as in /a/b/; the size test leaves the root / whole.
    if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}
