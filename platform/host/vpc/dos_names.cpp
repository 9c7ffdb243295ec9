#include "platform/host/vpc/dos_names.h"

#include <cstring>

namespace {

// The characters MS-DOS refuses in a file name part: the control
// characters and the punctuation its name parser treats as separators or
// reserves. The dot is the extension's separator and is handled apart.
bool Refused(unsigned char c, bool pattern) {
    if (c < 0x20) return true;
    if (c == '*' || c == '?') return !pattern;
    return std::strchr("\"+,/:;<=>[\\]|", c) != nullptr;
}

char UpperDosChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One field of a name (the name or the extension), cut to its width with
// its padding blanks dropped, as the directory entry keeps it.
std::string Field(const std::string& text, size_t width) {
    std::string field = text.substr(0, width);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    return field;
}

// The eleven positions DOS compares: the name padded to 8 and the extension
// to 3 with blanks, a * filling the rest of its field with ?.
std::string Positions(const std::string& name) {
    if (name == "." || name == "..") return name + std::string(11 - name.size(), ' ');
    size_t dot = name.find('.');
    std::string out;
    auto fill = [&out](const std::string& field, size_t width) {
        size_t start = out.size();
        for (char c : field) {
            if (out.size() - start == width) break;
            if (c == '*') {
                out.append(width - (out.size() - start), '?');
                break;
            }
            out += c;
        }
        out.append(width - (out.size() - start), ' ');
    };
    fill(name.substr(0, dot), 8);
    fill(dot == std::string::npos ? std::string() : name.substr(dot + 1), 3);
    return out;
}

}  // namespace

bool MakeDosName(const std::string& part, bool pattern, std::string* name) {
    std::string upper;
    for (char c : part) {
        if (Refused(static_cast<unsigned char>(c), pattern)) return false;
        upper += UpperDosChar(c);
    }
    size_t dot = upper.find('.');
    std::string ext = dot == std::string::npos ? std::string() : upper.substr(dot + 1);
    if (ext.find('.') != std::string::npos) return false;
    std::string base = Field(upper.substr(0, dot), 8);
    ext = Field(ext, 3);
    // A directory entry cannot start with a blank, nor be an extension alone.
    if (base.empty() || base[0] == ' ') return false;
    *name = ext.empty() ? base : base + "." + ext;
    return true;
}

bool HostEntryDosName(const std::string& hostName, std::string* name) {
    std::string upper;
    for (char c : hostName) upper += UpperDosChar(c);
    std::string kept;
    if (!MakeDosName(upper, false, &kept) || kept != upper) return false;
    *name = kept;
    return true;
}

bool MatchesDosPattern(const std::string& pattern, const std::string& name) {
    std::string want = Positions(pattern);
    std::string have = Positions(name);
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != '?' && want[i] != have[i]) return false;
    return true;
}
