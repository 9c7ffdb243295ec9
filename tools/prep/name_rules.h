// The names a description gives for files and directories, checked as the
// installer and DOS will take them. Each check takes the code page 437 text
// as stored and answers why it would fail, or an empty text when it will
// not. Blanks are removed first, as the installer removes them before use.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestral::prep {

// An archive's name in the root of a diskette: an 8.3 name, no drive, no
// directory. An empty name passes; whether an unused entry may stand there
// is the caller's question.
std::string ArchiveNameFault(std::span<const uint8_t> name);

// An archive's subdirectory below the target directory: names of at most 8
// characters separated by backslashes, none of the installer's refused
// characters, no drive and no leading backslash. Empty is the target itself.
std::string SubDirFault(std::span<const uint8_t> subdir);

// The default target: a capital drive letter, a colon, a backslash, then
// directory names under the same rules as a subdirectory.
std::string TargetFault(std::span<const uint8_t> target);

}  // namespace kestral::prep
