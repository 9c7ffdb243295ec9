// The program a build wrote on the first diskette, found as a person finds
// it: INSTALL.EXE or INSTALL.COM, or else the one program there that
// carries a configuration block, since the installer keeps its own file
// name ([build] installer = "SETUP.EXE"). The homes that run the DOS build
// start it without --program this way, as kestral-install does.
#pragma once

#include <string>

namespace kestral::prep {

// `medium` a folder or a FAT image. The program's file name in upper case,
// or empty with a one-line `*why` naming what the root holds instead.
std::string InstallerOnDiskette(const std::string& medium, std::string* why);

}  // namespace kestral::prep
