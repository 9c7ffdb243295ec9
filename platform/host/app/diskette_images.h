// A diskette given to --floppy as its FAT image, the very file a build
// ships, rather than as a folder: the preview then tests what is shipped.
#pragma once

#include <string>

// True when `medium` names a file rather than a folder: an image.
bool IsDisketteImage(const std::string& medium);

// Reads the FAT12 or FAT16 image `image` (never writing it) and unpacks its
// files, folders, dates and read-only bits into a folder of its own in a
// private temporary folder, which goes when the program ends; `*folder` is
// that folder, named after the image so that the hints show the image's
// name. `drive` and `index` tell the images of one run apart. False, with a
// one-line `*error`, for a file that is no FAT image or a folder that cannot
// be made.
bool UnpackDisketteImage(const std::string& image, char drive, size_t index, std::string* folder,
                         std::string* error);
