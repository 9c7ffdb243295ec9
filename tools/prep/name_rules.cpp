/*
 * Checks the names of archives, subdirectories and targets against what DOS and the installer
 * accept, and answers with the reason for the first fault found, or with an empty string. Each
 * public check first drops the blanks and then works on that copy, so lengths and positions count
 * only what remains. The subdirectory and target checks settle the drive and the leading backslash
 * themselves and leave the names between backslashes to one shared walk. Nothing is kept between
 * calls.
 */
#include "tools/prep/name_rules.h"

#include <cstdio>
#include <string_view>

#include "fsutil/path_utils.h"

namespace kestral::prep {
namespace {

using Bytes = std::basic_string<uint8_t>;

// Drops blanks inside a name as well as around it: "MY DIR" becomes "MYDIR" and counts as 5
// characters.
Bytes WithoutBlanks(std::span<const uint8_t> text) {
    Bytes kept;
    for (uint8_t c : text)
        if (c != ' ') kept += c;
    return kept;
}

std::string Shown(const Bytes& text) {
    return std::string(text.begin(), text.end());
}

std::string Quoted(uint8_t c) {
    char code[8];
    // A raw control character would garble the message, so its code is shown instead: a line feed
    // reads "0Ah".
    if (c < 0x20) {
        std::snprintf(code, sizeof code, "%02Xh", c);
        return "the control character " + std::string(code);
    }
    return std::string{'"', static_cast<char>(c), '"'};
}

bool Refused(uint8_t c) {
    // Positions in RefusedNameChars are counted from 1, hence the loop up to and including
    // Length().
    for (uint8_t i = 1; i <= RefusedNameChars.Length(); ++i)
        if (RefusedNameChars.At(i) == c) return true;
    return false;
}

// Directory names separated by backslashes; the installer's own check
// (PathNamesValid) lets an empty name through, but DOS cannot create one.
std::string LevelsFault(const Bytes& path) {
    // For "A\B" the first round takes "A" and moves start to 2, the second finds no backslash and
    // takes "B". For "A\" start becomes 2, the length of the path, where substr still yields an
    // empty name, so the closing backslash is refused.
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        Bytes name = path.substr(start, end == Bytes::npos ? Bytes::npos : end - start);
        if (name.empty())
            return "an empty directory name: two backslashes together, or one at the end";
        if (name.size() > 8)
            return "the directory name \"" + Shown(name) + "\" has more than 8 characters";
        for (uint8_t c : name) {
            if (c == '/')
                return "\"/\" cannot be in a directory name; a backslash separates levels";
            if (c == '.')
                return "\".\" cannot be in a directory name: a directory has no extension";
            if (Refused(c) || c < 0x20) return Quoted(c) + " cannot be in a directory name";
        }
        if (end == Bytes::npos) return "";
        start = end + 1;
    }
}

bool IsLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string ArchiveNameFault(std::span<const uint8_t> stored) {
    Bytes name = WithoutBlanks(stored);
    if (name.empty()) return "";
    for (uint8_t c : name) {
        if (c == ':')
            return "a file name without a drive: archives are read from the root of the "
                   "installer's own drive";
        if (c == '\\' || c == '/')
            return "a file name without a directory: archives are read from the root of the "
                   "installer's own drive";
    }
    size_t dot = name.find('.');
    Bytes base = name.substr(0, dot);
    Bytes extension = dot == Bytes::npos ? Bytes() : name.substr(dot + 1);
    const std::string shape =
        std::string(1, '"').append(Shown(name)).append("\" is not an 8.3 name");
    // The split is at the first dot, so "A.B.C" leaves "B.C" as extension, and a dot in there
    // means a second one.
    if (extension.find('.') != Bytes::npos) return shape + ": it has more than one dot";
    if (base.empty()) return shape + ": nothing stands before the dot";
    if (base.size() > 8) return shape + ": more than 8 characters before the dot";
    // "README" and "README." both have an empty extension; only the position of the dot tells them
    // apart, and only the second is refused.
    if (dot != Bytes::npos && extension.empty()) return shape + ": nothing stands after the dot";
    if (extension.size() > 3) return shape + ": more than 3 characters after the dot";
    for (uint8_t c : name) {
        if (c < 0x20 || c == 0x7F ||
            std::string_view("\"*+,;<=>?[]|").find(static_cast<char>(c)) != std::string_view::npos)
            return Quoted(c) + " cannot be in a DOS file name";
    }
    return "";
}

std::string SubDirFault(std::span<const uint8_t> stored) {
    Bytes path = WithoutBlanks(stored);
    if (path.empty()) return "";
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':')
        return "no drive: a subdirectory lies below the target directory";
    if (path[0] == '\\')
        return "no leading backslash: a subdirectory lies below the target directory";
    return LevelsFault(path);
}

std::string TargetFault(std::span<const uint8_t> stored) {
    Bytes path = WithoutBlanks(stored);
    if (path.size() < 3 || !IsLetter(path[0]) || path[1] != ':' || path[2] != '\\')
        return "a target is a drive letter, a colon, a backslash and directory names, such as "
               "C:\\PRODUCT";
    // DOS numbers a drive by its letter's code minus 64, so a small letter
    // names no drive at all.
    if (path[0] >= 'a') return "the drive letter must be a capital";
    // The root alone, "C:\", is a valid target. LevelsFault would take the empty rest for an empty
    // directory name.
    if (path.size() == 3) return "";
    return LevelsFault(path.substr(3));
}

}  // namespace kestral::prep
