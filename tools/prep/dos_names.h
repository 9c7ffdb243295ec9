// The names of the files an archive holds, checked as DOS will take them
// when the archive unpacks on the target disk.
#pragma once

#include <string>
#include <string_view>

namespace kestral::prep {

// The longest full path DOS is asked to handle for an unpacked file,
// drive included (C:\PRODUCT\DATA\LETTER.TXT): DOS keeps a current
// directory of at most 64 characters, and a file whose whole path stays
// within that can be reached from any of its directories.
constexpr size_t LongestDosPath = 64;

// The DOS form of one host name: upper case, an 8.3 name of the characters
// DOS allows. Empty `*why` and the name when it is valid; otherwise why
// not, and an empty result. A directory name takes an extension too.
std::string DosName(std::string_view hostName, std::string* why);

}  // namespace kestral::prep
