#include "fsutil/path_utils.h"

#include "platform/dos_errors.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

constexpr uint8_t SearchDirectories = 0x10;
constexpr uint8_t AttrVolume = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t PathNotFound = DosPathNotFound;
constexpr uint8_t NoMoreFiles = DosNoMoreFiles;

// The text from position p (counted from 1) to its end.
TextView From(const Text255& text, uint16_t p) {
    uint8_t len = text.Length();
    return p > len ? TextView{text.Chars, 0}
                   : TextView{text.Chars + p - 1, static_cast<uint8_t>(len - p + 1)};
}

// A drive letter and colon start the path: its first colon is its second
// character.
bool HasDriveLetter(TextView path) {
    return path.Length >= 2 && path[1] == ':' && path[0] != ':';
}

// The current directory of the drive a letter names, as DOS reports it. A
// character that is no drive letter gets what DOS gives for a drive it
// cannot read: that character's root.
Text255 CurrentDirOf(uint8_t letter) {
    Text255 dir;
    uint8_t upper =
        letter >= 'a' && letter <= 'z' ? static_cast<uint8_t>(letter - 'a' + 'A') : letter;
    if (upper >= 'A' && upper <= 'Z') {
        DosGetDir(static_cast<uint8_t>(upper - 'A' + 1), dir.Raw(), 255);
    } else {
        dir.Clear();
        dir += letter;
        dir += Lit(":\\");
    }
    return dir;
}

Text255 CurrentDir() {
    Text255 dir;
    DosGetDir(0, dir.Raw(), 255);
    return dir;
}

// Joining a root ("C:\") to a backslash doubles it; one of the first
// doubled pair goes.
void DropDoubledBackslash(Text255& path) {
    uint8_t len = path.Length();
    for (uint8_t i = 1; i < len; ++i) {
        if (path.At(i) != '\\' || path.At(static_cast<uint8_t>(i + 1)) != '\\') continue;
        for (uint8_t j = i; j < len; ++j) path.Put(j, path.At(static_cast<uint8_t>(j + 1)));
        path.SetLength(static_cast<uint8_t>(len - 1));
        return;
    }
}

uint8_t MakeDir(const Text255& path) {
    return DosMkDir(path.Chars, path.Length());
}

}  // namespace

bool DirExists(TextView path) {
    CountedString<79> pattern;
    pattern = path;
    uint8_t len = pattern.Length();
    if (len > 0 && pattern.At(len) == '\\')
        pattern += Lit("*.*");
    else
        pattern += Lit("\\*.*");
    // No more files: the directory is there but nothing in it matches, as
    // in an empty root.
    uint8_t rc = DosFindFirst(pattern.Chars, pattern.Length(), SearchDirectories);
    return rc == 0 || rc == NoMoreFiles;
}

bool FileExists(TextView name) {
    CountedString<79> exact;
    exact = name;
    if (IsBlank(exact)) return false;
    uint8_t attributes = 0;
    if (DosGetFileAttr(exact.Chars, exact.Length(), &attributes) != 0) return false;
    return (attributes & (AttrDirectory | AttrVolume)) == 0;
}

void ExpandPath(Text255& path) {
    uint8_t len = path.Length();
    if (len >= 3 && path.At(2) == ':' && path.At(3) == '\\') return;
    Text255 cur = CurrentDir();
    if (len >= 1 && path.At(1) == '\\') {
        Text255 full;
        full.Clear();
        full += cur.At(1);
        full += uint8_t{':'};
        full += path;
        path = full;
        return;
    }
    if (HasDriveLetter(path)) {
        Text255 full = MakeText(TextView{path.Chars, 2});
        full += uint8_t{'\\'};
        full += From(path, 3);
        path = full;
        if (path.Length() == 3) {
            path = CurrentDirOf(path.At(1));
            return;
        }
        // A drive-relative name is taken from the drive's root when that
        // directory is there.
        if (DirExists(path)) return;
        Text255 joined = CurrentDirOf(path.At(1));
        joined += From(path, 3);
        DropDoubledBackslash(joined);
        path = joined;
        return;
    }
    Text255 joined = cur;
    joined += uint8_t{'\\'};
    joined += path;
    DropDoubledBackslash(joined);
    path = joined;
}

bool DriveValid(TextView path) {
    if (IsBlank(path)) return false;
    if (!HasDriveLetter(path)) return true;
    Text255 noted = CurrentDir();
    Text255 dir = CurrentDirOf(path[0]);
    // Selecting the drive and entering its own current directory is what
    // asks the drive whether it is there and ready.
    bool ok = DosChDir(dir.Chars, dir.Length()) == 0;
    uint8_t rc = DosChDir(noted.Chars, noted.Length());
    if (rc != 0) DosRunError(rc);
    return ok;
}

bool PathNamesValid(TextView path) {
    if (IsBlank(path)) return false;
    Text255 p = TrimRight(TrimLeft(path));
    p += uint8_t{'\\'};
    // The drive part before the first backslash is never tested. A 255-
    // character path has no room for the closing backslash: its last name
    // then runs to the end, and one without any backslash is used up.
    uint16_t len = p.Length();
    uint16_t start = static_cast<uint16_t>(CharPos(p, '\\') + 1);
    if (start == 1) return true;
    while (start <= len) {
        uint16_t end = start;
        while (end <= len && p.At(static_cast<uint8_t>(end)) != '\\') ++end;
        if (end - start >= 9) return false;
        for (uint16_t i = start; i < end; ++i)
            if (CharPos(RefusedNameChars, p.At(static_cast<uint8_t>(i))) != 0) return false;
        start = static_cast<uint16_t>(end + 1);
    }
    return true;
}

void MakeDirTree(Text255& path) {
    path = StripBlanks(path);
    ExpandPath(path);
    if (path.Length() > 0 && path.At(path.Length()) == '\\')
        path.SetLength(static_cast<uint8_t>(path.Length() - 1));
    uint8_t rc = MakeDir(path);
    if (rc != PathNotFound) return;

    // Upward: each missing level's name moves to the front of the pending
    // names, each followed by its backslash. The walk stops at the name
    // just below the drive's root: above it there is nothing to create, and
    // "C:" alone would name the drive's current directory, not its root.
    Text255 pending;
    pending.Clear();
    while (rc == PathNotFound) {
        uint8_t cut = LastCharPos(path, '\\');
        if (cut <= 1 || (cut == 3 && path.At(2) == ':')) break;
        Text255 moved = MakeText(From(path, cut + 1));
        moved += uint8_t{'\\'};
        moved += pending;
        pending = moved;
        path.SetLength(static_cast<uint8_t>(cut - 1));
        rc = MakeDir(path);
    }

    // Downward, whatever the highest level gave; the first failure ends it.
    // The path and the pending names together never outgrow the path the
    // walk began with, so each step fits.
    bool first = true;
    while (pending.Length() > 0 && (first || rc == 0)) {
        first = false;
        uint8_t n = CharPos(pending, '\\');
        path += uint8_t{'\\'};
        path += TextView{pending.Chars, static_cast<uint8_t>(n - 1)};
        rc = MakeDir(path);
        pending = From(pending, n + 1);
    }
}
