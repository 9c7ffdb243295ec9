// Which file goes on which diskette: in installation order, each diskette
// filled before the next is started, since the installer asks for the
// diskettes one after another and looks for each archive by its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/prep/fat12_image.h"

namespace kestral::prep {

struct PlannedFile {
    std::string Name;    // on the diskette
    std::string Origin;  // what it is made from, for a refusal
    uint64_t Size;
};

struct PlannedDiskette {
    std::vector<size_t> Files;    // indexes into the planned files
    uint64_t Used = 0, Free = 0;  // in whole clusters, as DIR counts them
};

// Throws Failure naming the file when one does not fit an empty diskette.
std::vector<PlannedDiskette> PlanDiskettes(const DisketteFormat& format,
                                           const std::vector<PlannedFile>& files);

}  // namespace kestral::prep
