// FAT volumes as trees of files: the FAT16 hard disk a whole-PC run starts
// DOS from, and FAT12 or FAT16 images read back into the same tree, so that
// what DOS changed can go back to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Attribute bits of a directory entry as DOS keeps them.
constexpr uint8_t FatReadOnly = 0x01;
constexpr uint8_t FatHidden = 0x02;
constexpr uint8_t FatSystem = 0x04;
constexpr uint8_t FatArchive = 0x20;

// One file or directory.
struct FatEntry {
    std::string Name;  // 8.3 as DOS shows it, upper case: "README.TXT", "DATA"
    bool Directory = false;
    uint8_t Attributes = 0;          // the bits above; a directory's own bit follows Directory
    uint16_t Date = 0, Time = 0;     // DOS packed date and time of the last write
    std::vector<uint8_t> Data;       // a file's bytes
    std::vector<FatEntry> Children;  // a directory's entries, in directory order

    bool operator==(const FatEntry&) const = default;
};

struct FatVolume {
    std::string Label;  // up to 11 characters; empty for none
    std::vector<FatEntry> Root;

    bool operator==(const FatVolume&) const = default;
};

// True for a name DOS shows: a base of 1 to 8 and an optional extension of
// 1 to 3 characters, upper case, none of those DOS refuses in a name.
bool IsDosName(const std::string& name);

// The 11 bytes of a directory entry's name: base padded to 8, extension
// to 3. The label field of a boot sector takes the same form.
void PutShortName(uint8_t* at, const std::string& name);

// A hard disk of 16 heads and 63 sectors a track, as the BIOS of every PC
// since the AT translates them.
constexpr uint32_t DiskHeads = 16;
constexpr uint32_t DiskSectorsPerTrack = 63;
constexpr uint64_t CylinderBytes = uint64_t{DiskHeads} * DiskSectorsPerTrack * 512;
// 65 cylinders, just under 32 MiB: the least disk made, room enough for
// DOS and a product's files.
constexpr uint64_t SmallestHardDisk = 65 * CylinderBytes;
static_assert(SmallestHardDisk == 33546240);
// What FAT16 holds with 64 sectors a cluster, in whole cylinders.
constexpr uint64_t LargestHardDisk = 4160 * CylinderBytes;

struct HardDiskPlan {
    // The size wanted, rounded up to whole cylinders; below the smallest
    // disk gives the smallest.
    uint64_t Bytes = 0;
    std::vector<uint8_t> MasterBootCode;    // at most 440 bytes, at the start of sector 0
    std::vector<uint8_t> VolumeBootSector;  // 512 bytes: its boot code is kept
    uint32_t Serial = 0;                    // 0: one made from the files
};

// Writes the image: master boot record with one active FAT16 partition
// from sector 63 to the end, then the volume with its files in the order
// given, each in consecutive clusters (a boot sector loads the first file
// of the root so). The empty space is left as a hole in the file. False,
// with a one-line `*why` and no file left behind, when the files do not
// fit, a name is not a DOS name, or a write fails.
bool WriteHardDiskImage(const std::string& path, const HardDiskPlan& plan, const FatVolume& volume,
                        std::string* why);

// Reads a FAT12 or FAT16 volume starting `offset` bytes into the image. An
// image made by anyone may be damaged or made to harm: every cluster, chain
// and size is checked against the image, and a fault gives false with a
// one-line `*why`.
bool ReadFatImage(const std::string& path, uint64_t offset, FatVolume* out, std::string* why);
// The same over bytes in memory.
bool ReadFatBytes(const uint8_t* data, size_t size, FatVolume* out, std::string* why);
// The volume of the first partition the master boot record lists.
bool ReadHardDiskImage(const std::string& path, FatVolume* out, std::string* why);
