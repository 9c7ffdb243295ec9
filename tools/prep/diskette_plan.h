// Which file goes on which diskette: in installation order, each diskette
// filled before the next is started, since the installer asks for the
// diskettes one after another and looks for each archive by its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/prep/fat12_image.h"

namespace kestral::prep {

// What `bytes` take on a disk of `cluster`-byte clusters.
inline uint64_t RoundUp(uint64_t bytes, uint64_t cluster) {
    return (bytes + cluster - 1) / cluster * cluster;
}

struct PlannedFile {
    std::string Name;    // on the diskette
    std::string Origin;  // what it is made from, for a refusal
    uint64_t Size;
    size_t Diskette = 0;  // 0: laid in order; n: kept for diskette n, after its other files
};

// A file kept for the last diskette, whichever that is in the layout.
constexpr size_t LastDiskette = static_cast<size_t>(-1);

struct PlannedDiskette {
    std::vector<size_t> Files;    // indexes into the planned files
    uint64_t Used = 0, Free = 0;  // in whole clusters, as DIR counts them
};

// Throws Failure naming the file when one does not fit an empty diskette,
// or a file kept for a diskette does not fit it or names one the product
// does not fill.
std::vector<PlannedDiskette> PlanDiskettes(const DisketteFormat& format,
                                           const std::vector<PlannedFile>& files);

}  // namespace kestral::prep
