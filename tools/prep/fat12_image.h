// Diskette formats and the FAT12 image of a diskette holding files in its
// root directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/prep/zip_writer.h"

namespace kestral::prep {

struct DisketteFormat {
    std::string Name;  // "360K", or the byte count given
    uint32_t Sectors;  // of 512 bytes
    uint8_t SectorsPerCluster;
    uint16_t RootEntries;
    uint8_t Media;
    uint16_t SectorsPerFat;
    uint16_t SectorsPerTrack;
    uint16_t Heads;

    uint32_t ClusterBytes() const { return SectorsPerCluster * 512u; }
    uint32_t DataSector() const { return 1 + 2u * SectorsPerFat + RootEntries * 32u / 512; }
    uint32_t Clusters() const { return (Sectors - DataSector()) / SectorsPerCluster; }
    // Files the root directory holds besides the volume label.
    uint32_t FileEntries() const { return RootEntries - 1u; }
};

// "160K" ... "2.88M" give the standard formats of those diskettes; a byte
// count gives a FAT12 layout of that size. nullopt, with `*why`, otherwise.
std::optional<DisketteFormat> FindFormat(std::string_view capacity, std::string* why);
std::optional<DisketteFormat> FormatOfBytes(int64_t bytes, std::string* why);

struct DiskFile {
    std::string Name;  // 8.3, upper case
    std::vector<uint8_t> Data;
    DosStamp Stamp;
};

// The whole image: boot sector with the format's parameter block, two
// FATs, the root directory with the volume label first, then the files in
// consecutive clusters. The caller has checked that they fit.
std::vector<uint8_t> Fat12Image(const DisketteFormat& format, const std::string& label,
                                const std::vector<DiskFile>& files);

}  // namespace kestral::prep
