#include "tools/prep/diskette_plan.h"

#include "tools/prep/failure.h"

namespace kestral::prep {

std::vector<PlannedDiskette> PlanDiskettes(const DisketteFormat& format,
                                           const std::vector<PlannedFile>& files) {
    const uint64_t cluster = format.ClusterBytes();
    const uint64_t capacity = uint64_t{format.Clusters()} * cluster;
    std::vector<PlannedDiskette> disks;
    for (size_t i = 0; i < files.size(); ++i) {
        uint64_t takes = (files[i].Size + cluster - 1) / cluster * cluster;
        if (takes > capacity)
            throw Failure(files[i].Origin + ": " + files[i].Name + " is " +
                          std::to_string(files[i].Size) + " bytes, but a " + format.Name +
                          " diskette holds " + std::to_string(capacity) +
                          "; give it larger diskettes (build.diskette)");
        if (disks.empty() || disks.back().Used + takes > capacity ||
            disks.back().Files.size() == format.FileEntries())
            disks.emplace_back();
        disks.back().Files.push_back(i);
        disks.back().Used += takes;
    }
    for (PlannedDiskette& d : disks) d.Free = capacity - d.Used;
    return disks;
}

}  // namespace kestral::prep
