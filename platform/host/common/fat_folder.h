// A host folder as a FAT volume's tree, and a changed tree written back to
// the folder: the host side of a disk that DOS runs on.
#pragma once

#include <string>
#include <vector>

#include "platform/host/common/fat_volume.h"

// The folder's files and folders, sorted by name. Each name must be a DOS
// name once in upper case, and each entry a plain file or folder: anything
// else is refused with a one-line `*why` that names it. Modification times
// become DOS stamps in local time, as DOS keeps them; a file its owner may
// not write is read-only. The label is left empty.
bool VolumeFromFolder(const std::string& dir, FatVolume* out, std::string* why);

// Makes `dir`, which `before` was made from, hold `after`: new and changed
// files written (a change of bytes, stamp or read-only bit), what is gone
// removed, new folders made. An existing host name keeps its spelling; new
// names are as DOS shows them. Root names in `leaveOut` that are in `after`
// but not in `before` (files the caller put on the disk) are not written.
//
// Every new byte is written under a temporary name first; a failure there
// removes the temporaries and leaves the folder as it was, with false and
// `*why`. Links found in the folder are never followed. `*changed` gets a
// line for each thing written back: "+ PATH", "~ PATH" or "- PATH".
bool WriteBackToFolder(const FatVolume& before, const FatVolume& after, const std::string& dir,
                       const std::vector<std::string>& leaveOut, std::string* why,
                       std::vector<std::string>* changed);
