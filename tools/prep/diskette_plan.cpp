#include "tools/prep/diskette_plan.h"

#include "tools/prep/failure.h"

namespace kestral::prep {

std::vector<PlannedDiskette> PlanDiskettes(const DisketteFormat& format,
                                           const std::vector<PlannedFile>& files) {
    const uint64_t cluster = format.ClusterBytes();
    const uint64_t capacity = uint64_t{format.Clusters()} * cluster;
    std::vector<PlannedDiskette> disks;
    // The room of the files kept for a diskette is kept free on it.
    std::vector<uint64_t> kept;
    std::vector<uint64_t> keptEntries;
    for (const PlannedFile& f : files) {
        if (f.Diskette == 0 || f.Diskette == LastDiskette) continue;
        if (kept.size() < f.Diskette) kept.resize(f.Diskette), keptEntries.resize(f.Diskette);
        kept[f.Diskette - 1] += RoundUp(f.Size, cluster);
        keptEntries[f.Diskette - 1] += 1;
    }
    auto keptOn = [&](size_t disk, const std::vector<uint64_t>& room) -> uint64_t {
        return disk < room.size() ? room[disk] : 0;
    };
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].Diskette != 0) continue;
        uint64_t takes = RoundUp(files[i].Size, cluster);
        if (takes > capacity)
            throw Failure(files[i].Origin + ": " + files[i].Name + " is " +
                          std::to_string(files[i].Size) + " bytes, but a " + format.Name +
                          " diskette holds " + std::to_string(capacity) +
                          "; give it larger diskettes (build.diskette)");
        auto full = [&] {
            size_t n = disks.size() - 1;
            return disks.back().Used + takes + keptOn(n, kept) > capacity ||
                   disks.back().Files.size() + keptOn(n, keptEntries) >= format.FileEntries();
        };
        if (disks.empty() || full()) disks.emplace_back();
        disks.back().Files.push_back(i);
        disks.back().Used += takes;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        size_t n = files[i].Diskette;
        if (n == 0) continue;
        uint64_t takes = RoundUp(files[i].Size, cluster);
        if (n == LastDiskette) {
            // On the last diskette if there is room, else on one more.
            if (disks.back().Used + takes > capacity ||
                disks.back().Files.size() == format.FileEntries())
                disks.emplace_back();
            n = disks.size();
        }
        if (n > disks.size())
            throw Failure(files[i].Origin + ": " + files[i].Name + " is kept for diskette " +
                          std::to_string(n) + ", but the product fills " +
                          std::to_string(disks.size()) + " of " + format.Name);
        PlannedDiskette& d = disks[n - 1];
        if (d.Used + takes > capacity || d.Files.size() == format.FileEntries())
            throw Failure(files[i].Origin + ": " + files[i].Name + " (" +
                          std::to_string(files[i].Size) + " bytes) does not fit on diskette " +
                          std::to_string(n) + " of " + format.Name + " beside what it holds");
        d.Files.push_back(i);
        d.Used += takes;
    }
    for (PlannedDiskette& d : disks) d.Free = capacity - d.Used;
    return disks;
}

}  // namespace kestral::prep
