// DOS file names as the virtual PC's drives read and write them, all in one
// place: how a name part of a DOS path becomes the name DOS keeps, which
// host directory entries DOS can see at all, and how a search pattern
// matches a name.
#pragma once

#include <string>

// The longest directory path below a drive's root that DOS keeps: its
// current-directory buffer is 64 bytes with the terminating zero.
constexpr size_t DosDirPathMax = 63;

// A name part of a DOS path as DOS keeps it: letters in upper case, the name
// cut to 8 characters and the extension to 3, the blanks that pad either
// dropped ("ReadMe.Text" becomes "README.TEX", "A." becomes "A"). False when
// DOS refuses the part: an empty name, a leading blank, a second dot, a
// control character or one of " * + , / : ; < = > ? [ \ ] |. The wildcards
// * and ? are let through in a search pattern only.
bool MakeDosName(const std::string& part, bool pattern, std::string* name);

// The name under which DOS sees a host directory entry: the host name in
// upper case, when that already is a name DOS keeps unchanged. A long name,
// a dot file or a name with a character DOS refuses stays invisible, so a
// DOS name never means more than the entries that read as exactly it.
bool HostEntryDosName(const std::string& hostName, std::string* name);

// DOS's match of a search pattern against a name, both as MakeDosName keeps
// them: the eight name and three extension positions compared one by one,
// ? matching any character (the blanks that pad a short name as well), *
// standing for ? up to the end of its field. "." and ".." take part as the
// names they are in a directory.
bool MatchesDosPattern(const std::string& pattern, const std::string& name);
