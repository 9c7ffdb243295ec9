// Path operations for the target directory: presence tests, completion of
// a typed path, drive and name checks, and creation of a directory tree.
// All of them ask DOS through the platform door and show nothing; the
// caller words every outcome.
#pragma once

#include "text/counted_string.h"

// The twelve characters a directory name may not hold, in the order they
// are looked up. The dot is among them: a directory name has no extension.
inline constexpr CountedString<12> RefusedNameChars = {
    12, {'=', '"', '/', '+', '*', '.', ':', ';', '<', '>', '|', '?'}};

// True when the path (cut to 79 characters) names an existing directory or
// a drive root; an empty path is the root of the current drive.
bool DirExists(TextView path);
// True when exactly this name (cut to 79 characters) is an existing file,
// neither a directory nor a volume label. A blank name asks nothing.
bool FileExists(TextView name);
// Completes a typed path in place into drive letter, colon, backslash and
// names, from the current drive and the drives' current directories.
void ExpandPath(Text255& path);
// True when the path has no drive letter or its drive can be made current;
// the current drive and directory are as before afterwards.
bool DriveValid(TextView path);
// True when every directory name after the first backslash has at most 8
// characters and none of RefusedNameChars; a blank path is refused.
bool PathNamesValid(TextView path);
// Creates every missing directory along the path, the highest missing one
// first. The path is left holding the last directory whose creation was
// attempted, full and without a trailing backslash.
void MakeDirTree(Text255& path);
