// A drive mapping as the host commands take it on their command lines:
// X=DIR for a fixed disk, X=MEDIUM[,MEDIUM...] for a diskette drive, each
// medium one diskette and an empty entry no diskette.
#pragma once

#include <string>
#include <vector>

struct DriveMapping {
    char Letter;
    bool Diskette;
    std::vector<std::string> Media;
    // Each medium as given, where the command put another folder in its
    // place (an image read into one); empty otherwise.
    std::vector<std::string> Shown;
};

// Reads the value of `option` (--drive or --floppy): the letter in upper
// case, the media as given. False with a one-line message when the form is
// wrong or the letter is among `mapped` already. What a medium may be is
// the command's to check.
bool ReadDriveMapping(const std::string& option, const std::string& value, bool diskette,
                      const std::vector<DriveMapping>& mapped, DriveMapping* out,
                      std::string* error);

// A host path as a mapped drive keeps it: absolute, normal, no trailing
// slash. Children run in the host directory of their DOS directory, so
// every host path the machine hands out must stand on its own.
std::string AbsoluteHostPath(const std::string& path);
