// The PC's disks for one run: the fixed disks made from host folders (C:
// bootable, with the DOS of --system and the boot record whose reporter
// speaks to the host), the diskettes as images, and at the end the fixed
// disks written back to their folders.
#pragma once

#include <string>
#include <vector>

#include "platform/host/common/fat_volume.h"
#include "tools/qemu/options.h"

struct PcDisks {
    struct Fixed {
        char Letter;
        std::string Folder;  // empty: a disk of the run alone
        std::string Image;
        FatVolume Before;                  // the folder as the image got it
        std::vector<std::string> LeftOut;  // system files put there for the run
    };
    std::vector<Fixed> FixedDisks;
    struct Diskettes {
        char Letter;
        std::vector<std::string> Images;  // empty entry: no diskette
    };
    std::vector<Diskettes> Drives;
};

// The system files a DOS to boot needs, missing from `dir`; empty when all
// are there.
std::vector<std::string> MissingSystemFiles(const std::string& dir);
// Makes every image in `work`. False with a one-line `why` (a name DOS
// cannot hold, an unreadable diskette image, ...).
bool BuildPcDisks(const QemuOptions& options, const std::string& work, PcDisks* disks,
                  std::string* why);
// Whether the root of diskette image (or folder) `medium` holds `name`.
bool MediumHolds(const std::string& medium, const std::string& name);
// Writes every fixed disk back to its folder, each whole or not at all.
// `changes` gets one line a file or folder written back.
bool WriteBackPcDisks(const PcDisks& disks, std::vector<std::string>* changes, std::string* why);
