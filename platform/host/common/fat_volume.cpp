/*
 * Writes a tree of files as a hard disk image with one FAT16 partition, and reads FAT12 and FAT16
 * volumes back into such a tree. For writing, the input is checked before the image is opened, the
 * layout is worked out from the disk's size, and the clusters are handed out in one ascending run.
 * The root table and the FATs go out last, because they are completed in memory while the files
 * are written. For reading, the boot sector's figures are checked against each other and the size
 * of the source before one is used as an offset. The reader then follows the cluster chains from
 * the root down, and it sees memory and files through the same small interface.
 */
#include "platform/host/common/fat_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/host/common/little_endian.h"

namespace {

constexpr uint32_t SectorBytes = 512;
constexpr uint32_t FirstSector = DiskSectorsPerTrack;  // the volume starts on the second track
constexpr uint32_t RootEntries = 512;
// An entry takes 32 bytes, so 512 entries fill 16384 bytes, or 32 sectors.
constexpr uint32_t RootSectors = RootEntries * 32 / SectorBytes;
// The number of clusters alone sets the kind of FAT: up to 4084 is FAT12, 4085 to 65524 is FAT16,
// and more is FAT32.
constexpr uint32_t MostFat16Clusters = 65524;
constexpr uint32_t LeastFat16Clusters = 4085;
constexpr size_t MasterBootCodeBytes = 440;
// Four entries of 16 bytes start here and end at byte 510, where the two signature bytes stand.
constexpr size_t PartitionTable = 446;
// The boot sector's bytes from here up to the boot code are the OEM name
// and the BIOS parameter block, which describe this volume, not the one
// the code came from.
constexpr size_t ParameterStart = 3;
// The last field before this point is the 8-byte type text at 0x36, and 0x36 + 8 is 0x3E.
constexpr size_t ParameterEnd = 0x3E;
// Deeper than DOS's 64-character paths allow; a bound on the reader's
// recursion whatever the image says.
constexpr int DeepestFolder = 40;

// 516096 / 512 gives 1008 whole sectors to a cylinder, which the rounding in WriteHardDiskImage
// relies on.
static_assert(CylinderBytes == 516096);
static_assert(RootSectors == 32);
// Even the largest disk must fit FAT16 with 64-sector clusters. The terms taken off are the boot
// sector, two FATs and the root; 65524 clusters and the two reserved entries need 131052 bytes,
// hence 256 sectors to a FAT.
static_assert(LargestHardDisk / SectorBytes - FirstSector - 1 - 2 * 256 - RootSectors <=
              uint64_t{MostFat16Clusters} * 64);

bool IsNameCharacter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
    // separately.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

// Gives one character for each byte, so the length is kept and a message cannot carry control
// characters.
std::string Printable(const uint8_t* bytes, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
    return text;
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// ---- Writing ----

struct Layout {
    uint32_t Sectors;  // of the partition
    uint32_t SectorsPerCluster;
    uint32_t SectorsPerFat;
    uint32_t Clusters;

    uint32_t ClusterBytes() const { return SectorsPerCluster * SectorBytes; }
    // Counted in sectors from the start of the volume: the boot sector, two FATs, the root
    // directory, then the clusters.
    uint32_t RootStart() const { return 1 + 2 * SectorsPerFat; }
    uint32_t DataStart() const { return RootStart() + RootSectors; }
};

// The cluster size DOS's own FORMAT gives a FAT16 volume of this many
// sectors, then the FAT that covers its clusters.
Layout LayoutOf(uint32_t sectors) {
    struct Step {
        uint32_t UpTo, PerCluster;
    };
    static const Step Steps[] = {{32680, 2},    {262144, 4},   {524288, 8},
                                 {1048576, 16}, {2097152, 32}, {4194304, 64}};
    // 64 sectors to a cluster stands for sizes beyond the last step, and one FAT sector is the
    // guess from which the loop below grows.
    Layout l{sectors, 64, 1, 0};
    for (const Step& s : Steps) {
        if (sectors <= s.UpTo) {
            l.SectorsPerCluster = s.PerCluster;
            break;
        }
    }
    // The FAT's size depends on the cluster count and the count on the room the FATs leave. For
    // 100000 sectors at 4 per cluster, a one-sector FAT leaves 24991 clusters, which need 98
    // sectors; with 98 there are 24942 clusters, which still need 98, and the loop ends. The FAT
    // only grows and the need only shrinks, so it must end.
    while (true) {
        l.Clusters = (sectors - l.DataStart()) / l.SectorsPerCluster;
        // The 2 added are the reserved entries 0 and 1; an entry takes two bytes, and the division
        // rounds up to whole sectors.
        uint32_t needed = ((l.Clusters + 2) * 2 + SectorBytes - 1) / SectorBytes;
        if (needed <= l.SectorsPerFat) break;
        l.SectorsPerFat = needed;
    }
    return l;
}

// The three bytes of a sector's cylinder, head and sector, as the BIOS
// counts them; a sector past cylinder 1023 gets the largest address there
// is, and the partition's sector numbers tell the rest.
void PutChs(uint8_t* at, uint32_t lba) {
    uint32_t cylinder = lba / (DiskHeads * DiskSectorsPerTrack);
    uint32_t head = lba / DiskSectorsPerTrack % DiskHeads;
    // Sectors are counted from 1, cylinders and heads from 0. FirstSector thus comes out as
    // cylinder 0, head 1, sector 1.
    uint32_t sector = lba % DiskSectorsPerTrack + 1;
    if (cylinder > 1023) {
        cylinder = 1023;
        head = DiskHeads - 1;
        sector = DiskSectorsPerTrack;
    }
    at[0] = static_cast<uint8_t>(head);
    // The top two bits of the ten-bit cylinder share a byte with the sector. Cylinder 300 is
    // 0x12C: 0x40 is added here and 0x2C goes into the next byte.
    at[1] = static_cast<uint8_t>(sector | ((cylinder >> 2) & 0xC0));
    at[2] = static_cast<uint8_t>(cylinder);
}

// Checks the whole tree for what the writer takes for granted: DOS names, no name twice in a
// folder, sizes that fit 32 bits and a bounded depth. It runs before the image file is opened.
bool CheckTree(const std::vector<FatEntry>& entries, const std::string& folder, int depth,
               std::string* why) {
    if (depth > DeepestFolder) {
        *why = folder + ": folders nest deeper than DOS can follow";
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const FatEntry& e = entries[i];
        std::string path = Joined(folder, e.Name);
        if (!IsDosName(e.Name)) {
            *why = "\"" + path + "\" is not a DOS name (8.3, upper case)";
            return false;
        }
        // An exact comparison is enough, since names with lower-case letters were refused just
        // above.
        for (size_t j = 0; j < i; ++j) {
            if (entries[j].Name == e.Name) {
                *why = path + " appears twice";
                return false;
            }
        }
        if (!e.Directory && e.Data.size() > 0xFFFFFFFFu) {
            *why = path + " is larger than a FAT file can be";
            return false;
        }
        if (e.Directory && !CheckTree(e.Children, path, depth + 1, why)) return false;
    }
    return true;
}

// Rounds up: with clusters of 2048 bytes, 2048 bytes take one, 2049 take two and an empty file
// takes none.
uint64_t ClustersOf(uint64_t bytes, uint32_t clusterBytes) {
    return (bytes + clusterBytes - 1) / clusterBytes;
}

// A folder's table: ".", ".." and its entries.
uint64_t FolderClusters(const FatEntry& folder, uint32_t clusterBytes) {
    // With clusters of 2048 bytes, 62 children and the two dot entries fill one cluster exactly; a
    // 63rd child makes it two.
    return std::max<uint64_t>(1, ClustersOf((folder.Children.size() + 2) * 32, clusterBytes));
}

// Must count just as ImageWriter::Fill takes clusters. WriteImage compares this sum with the
// layout once, and Take has no bound of its own.
uint64_t ClustersNeeded(const std::vector<FatEntry>& entries, uint32_t clusterBytes) {
    uint64_t n = 0;
    for (const FatEntry& e : entries)
        n += e.Directory
                 ? FolderClusters(e, clusterBytes) + ClustersNeeded(e.Children, clusterBytes)
                 : ClustersOf(e.Data.size(), clusterBytes);
    return n;
}

// Raises the given stamp to the latest in the tree, comparing dates first and times only on equal
// dates. The caller supplies the starting value, which is what an empty tree leaves.
void Newest(const std::vector<FatEntry>& entries, uint16_t* date, uint16_t* time) {
    for (const FatEntry& e : entries) {
        if (e.Date > *date || (e.Date == *date && e.Time > *time)) {
            *date = e.Date;
            *time = e.Time;
        }
        if (e.Directory) Newest(e.Children, date, time);
    }
}

// The serial number comes from the names, sizes and stamps rather than the
// clock, so that the same folder gives the same disk.
uint32_t SerialOf(const std::vector<FatEntry>& entries, uint32_t hash) {
    auto mix = [&hash](uint32_t v) {
        // An FNV-1a step for each of the four bytes, lowest first. The running hash passes through
        // the subfolders, so the order of the entries counts as well.
        for (int i = 0; i < 4; ++i) hash = (hash ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
    };
    for (const FatEntry& e : entries) {
        for (char c : e.Name) mix(static_cast<uint8_t>(c));
        mix(static_cast<uint32_t>(e.Data.size()));
        mix(e.Date << 16 | e.Time);
        if (e.Directory) hash = SerialOf(e.Children, hash);
    }
    return hash;
}

// Fills a 32-byte entry except for bytes 12 to 21, which stay as they are; the table must
// therefore be zeroed beforehand.
void PutEntry(uint8_t* at, const std::string& name, uint8_t attributes, uint16_t date,
              uint16_t time, uint32_t cluster, uint32_t size) {
    PutShortName(at, name);
    at[11] = attributes;
    Put16(at + 22, time);
    Put16(at + 24, date);
    Put16(at + 26, cluster);
    Put32(at + 28, size);
}

class ImageWriter {
  public:
    // Sized by the FAT's sectors rather than the clusters, so it may have spare entries at the
    // end, which stay 0 and so read as free. With 98 sectors there are 25088 entries.
    ImageWriter(int fd, const Layout& l) : fd_(fd), l_(l), fat_(l.SectorsPerFat * SectorBytes / 2) {
        fat_[0] = 0xFFF8;  // the media byte of a hard disk
        fat_[1] = 0xFFFF;  // shut down cleanly, no errors seen
    }

    // Writes at a given offset and moves no file position, so the parts of the image can go out in
    // any order. With nothing to write it succeeds and leaves the offset unused.
    bool Write(uint64_t at, const uint8_t* data, size_t n, std::string* why) {
        while (n > 0) {
            ssize_t done = pwrite(fd_, data, std::min<size_t>(n, 1 << 30), static_cast<off_t>(at));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                *why = std::string("cannot write the image: ") + std::strerror(errno ? errno : EIO);
                return false;
            }
            data += done;
            at += static_cast<uint64_t>(done);
            n -= static_cast<size_t>(done);
        }
        return true;
    }

    uint64_t VolumeByte(uint32_t sector) const {
        return (uint64_t{FirstSector} + sector) * SectorBytes;
    }
    uint64_t ClusterByte(uint32_t cluster) const {
        // Cluster numbers start at 2, which is the first of the data area. With data from sector
        // 229 and 4 sectors to a cluster, cluster 2 is at sector 229 and cluster 3 at 233.
        return VolumeByte(l_.DataStart() + (cluster - 2) * l_.SectorsPerCluster);
    }

    // Consecutive clusters, chained; 0 for none.
    uint32_t Take(uint64_t count) {
        if (count == 0) return 0;
        uint32_t first = next_;
        // Three clusters taken when `next_` is 5 make entry 5 hold 6, entry 6 hold 7 and entry 7
        // hold the end mark 0xFFFF; the result is 5 and `next_` becomes 8.
        for (uint64_t i = 0; i < count; ++i, ++next_)
            fat_[next_] = static_cast<uint16_t>(i + 1 == count ? 0xFFFF : next_ + 1);
        return first;
    }

    // Gives clusters to the folder's entries in their order, writes the
    // files, then fills each subfolder the same way. `self` is the folder's
    // first cluster, 0 for the root.
    bool Fill(const std::vector<FatEntry>& entries, uint8_t* table, uint32_t self,
              std::string* why) {
        // Kept for the second loop, which needs the place of each subfolder. The first loop gives
        // all entries of this folder their clusters before anything below is placed.
        std::vector<uint32_t> first(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const FatEntry& e = entries[i];
            first[i] = Take(e.Directory ? FolderClusters(e, l_.ClusterBytes())
                                        : ClustersOf(e.Data.size(), l_.ClusterBytes()));
            // Lets only these four attributes through, so a stray bit cannot turn a file into a
            // label; the folder bit comes from `Directory` alone.
            uint8_t attributes = e.Attributes & (FatReadOnly | FatHidden | FatSystem | FatArchive);
            if (e.Directory) attributes |= 0x10;
            PutEntry(table + 32 * i, e.Name, attributes, e.Date, e.Time, first[i],
                     e.Directory ? 0 : static_cast<uint32_t>(e.Data.size()));
            // An empty file has first cluster 0, for which ClusterByte gives no real place; Write
            // ignores the offset when there are no bytes.
            if (!e.Directory && !Write(ClusterByte(first[i]), e.Data.data(), e.Data.size(), why))
                return false;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            const FatEntry& e = entries[i];
            if (!e.Directory) continue;
            // Zeroed over its full clusters, since a first byte of 0 marks the end of a folder's
            // entries.
            std::vector<uint8_t> own(FolderClusters(e, l_.ClusterBytes()) * l_.ClusterBytes(), 0);
            PutEntry(own.data(), "", 0x10, e.Date, e.Time, first[i], 0);
            // The parent's first cluster; FAT puts 0 here when the parent is the root, which is
            // what `self` holds then.
            PutEntry(own.data() + 32, "", 0x10, e.Date, e.Time, self, 0);
            // The empty name left spaces in both entries, which now become "." and "..".
            own[0] = own[32] = own[33] = '.';
            // The children's entries follow the two dot entries. The recursion fills them in
            // memory, so this table can be written only after it returns.
            if (!Fill(e.Children, own.data() + 64, first[i], why)) return false;
            if (!Write(ClusterByte(first[i]), own.data(), own.size(), why)) return false;
        }
        return true;
    }

    // Must come after the last Take. Both copies get the same bytes, the first at sector 1 and the
    // second right behind it.
    bool WriteFats(std::string* why) {
        std::vector<uint8_t> bytes(fat_.size() * 2);
        for (size_t i = 0; i < fat_.size(); ++i) Put16(&bytes[2 * i], fat_[i]);
        for (uint32_t copy = 0; copy < 2; ++copy)
            if (!Write(VolumeByte(1 + copy * l_.SectorsPerFat), bytes.data(), bytes.size(), why))
                return false;
        return true;
    }

  private:
    int fd_;
    Layout l_;
    std::vector<uint16_t> fat_;
    uint32_t next_ = 2;
};

bool WriteImage(int fd, const HardDiskPlan& plan, const FatVolume& volume, uint64_t diskSectors,
                std::string* why) {
    const Layout l = LayoutOf(static_cast<uint32_t>(diskSectors - FirstSector));
    // Compared before the file is sized or written, as Fill hands out clusters without looking at
    // the limit.
    uint64_t needed = ClustersNeeded(volume.Root, l.ClusterBytes());
    if (needed > l.Clusters) {
        *why = "the files take " + std::to_string(needed * l.ClusterBytes()) +
               " bytes on the disk, which holds " +
               std::to_string(uint64_t{l.Clusters} * l.ClusterBytes());
        return false;
    }
    // Sets the full length at once. The bytes not written afterwards read as zeros, so free
    // clusters need no writing.
    if (ftruncate(fd, static_cast<off_t>(diskSectors * SectorBytes)) != 0) {
        *why = std::string("cannot size the image: ") + std::strerror(errno);
        return false;
    }

    uint8_t mbr[SectorBytes] = {};
    // WriteHardDiskImage has limited the code to 440 bytes, so it cannot run into the partition
    // table.
    std::copy(plan.MasterBootCode.begin(), plan.MasterBootCode.end(), mbr);
    uint8_t* part = mbr + PartitionTable;
    part[0] = 0x80;  // active: the one the boot code starts
    PutChs(part + 1, FirstSector);
    // Below 65536 sectors DOS takes the older type, whose 16-bit count fits.
    part[4] = l.Sectors < 65536 ? 0x04 : 0x06;
    // The partition reaches to the last sector of the disk, so this is its end address.
    PutChs(part + 5, static_cast<uint32_t>(diskSectors - 1));
    Put32(part + 8, FirstSector);
    Put32(part + 12, l.Sectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    uint8_t boot[SectorBytes];
    std::memcpy(boot, plan.VolumeBootSector.data(), SectorBytes);
    // Keeps the jump in the first three bytes and the code from 0x3E on. What stood between them
    // is cleared and then filled in with this volume's figures.
    std::memset(boot + ParameterStart, 0, ParameterEnd - ParameterStart);
    std::memcpy(boot + 3, "KESTRAL ", 8);
    Put16(boot + 0x0B, SectorBytes);
    boot[0x0D] = static_cast<uint8_t>(l.SectorsPerCluster);
    Put16(boot + 0x0E, 1);  // reserved sectors: the boot sector
    boot[0x10] = 2;         // FATs
    Put16(boot + 0x11, RootEntries);
    // The sector count goes into one of two fields and the other stays 0: 60000 sectors stand
    // here, while 100000 leave a 0 here and go into the 32-bit field at 0x20. VolumeReader chooses
    // by the same rule.
    Put16(boot + 0x13, l.Sectors < 65536 ? l.Sectors : 0);
    boot[0x15] = 0xF8;  // a hard disk
    Put16(boot + 0x16, l.SectorsPerFat);
    Put16(boot + 0x18, DiskSectorsPerTrack);
    Put16(boot + 0x1A, DiskHeads);
    Put32(boot + 0x1C, FirstSector);  // hidden: the sectors before the volume
    Put32(boot + 0x20, l.Sectors < 65536 ? 0 : l.Sectors);
    boot[0x24] = 0x80;  // the first hard disk
    boot[0x26] = 0x29;  // serial, label and type follow
    // A plan with serial 0 gets one worked out from the tree.
    Put32(boot + 0x27, plan.Serial ? plan.Serial : SerialOf(volume.Root, 2166136261u));
    PutShortName(boot + 0x2B, "");
    if (volume.Label.empty())
        std::memcpy(boot + 0x2B, "NO NAME    ", 11);
    else
        std::memcpy(boot + 0x2B, volume.Label.data(), volume.Label.size());
    std::memcpy(boot + 0x36, "FAT16   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;

    ImageWriter w(fd, l);
    if (!w.Write(0, mbr, sizeof mbr, why) || !w.Write(w.VolumeByte(0), boot, sizeof boot, why))
        return false;
    std::vector<uint8_t> root(RootEntries * 32, 0);
    uint8_t* first = root.data();
    if (!volume.Label.empty()) {
        // 0x21 is 1 January 1980, the first day a DOS date can hold, and serves when the tree has
        // no later stamp. The clock stays out of it, so the same input gives the same label entry.
        uint16_t date = 0x21, time = 0;
        Newest(volume.Root, &date, &time);
        std::memset(first, ' ', 11);
        std::memcpy(first, volume.Label.data(), volume.Label.size());
        first[11] = 0x08;
        Put16(first + 22, time);
        Put16(first + 24, date);
        // The files start after the label. The caller has counted the label among the 512 places,
        // so the table cannot overflow.
        first += 32;
    }
    // Fill completes both the root table and the FAT in memory; writing either before this call
    // would put unfinished tables on the disk.
    if (!w.Fill(volume.Root, first, 0, why)) return false;
    return w.Write(w.VolumeByte(l.RootStart()), root.data(), root.size(), why) && w.WriteFats(why);
}

// ---- Reading ----

class Source {
  public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // False when the bytes are not all there.
    virtual bool Read(uint64_t at, uint8_t* to, size_t n) const = 0;
};

// Refers to the caller's bytes without copying them, so they must last as long as the reader does.
class MemorySource : public Source {
  public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t at, uint8_t* to, size_t n) const override {
        // Subtracting the offset instead of adding the length keeps the test right where a sum
        // would wrap around.
        if (at > size_ || n > size_ - at) return false;
        if (n) std::memcpy(to, data_ + at, n);
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
};

class FileSource : public Source {
  public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    // Repeats short reads until all bytes are there; the end of the file and an error both give
    // false. It moves no file position and leaves the descriptor for the caller to close.
    bool Read(uint64_t at, uint8_t* to, size_t n) const override {
        while (n > 0) {
            ssize_t done = pread(fd_, to, std::min<size_t>(n, 1 << 30), static_cast<off_t>(at));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) return false;
            to += done;
            at += static_cast<uint64_t>(done);
            n -= static_cast<size_t>(done);
        }
        return true;
    }

  private:
    int fd_;
    uint64_t size_;
};

class VolumeReader {
  public:
    VolumeReader(const Source& source, uint64_t offset, std::string* why)
        : source_(source), base_(offset), why_(why) {}

    bool Read(FatVolume* out) {
        uint8_t boot[SectorBytes];
        // Once the offset is known to lie within the source, the subtraction `Size() - base_`
        // further down cannot wrap.
        if (base_ > source_.Size() || !source_.Read(base_, boot, sizeof boot))
            return Fail("the image ends before the volume's boot sector");
        sectorBytes_ = Get16(boot + 0x0B);
        perCluster_ = boot[0x0D];
        uint32_t reserved = Get16(boot + 0x0E), fats = boot[0x10];
        rootEntries_ = Get16(boot + 0x11);
        uint32_t perFat = Get16(boot + 0x16);
        // The 16-bit count holds unless it is 0, which sends the reader to the 32-bit one.
        uint64_t sectors = Get16(boot + 0x13) ? Get16(boot + 0x13) : Get32(boot + 0x20);
        auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
        // These checks guard the arithmetic that follows: sector and cluster sizes serve as
        // divisors, and the limits keep the sizes multiplied out of them within range.
        if (sectorBytes_ < 512 || sectorBytes_ > 4096 || !powerOfTwo(sectorBytes_) ||
            !powerOfTwo(perCluster_) || reserved == 0 || fats == 0 || fats > 4 || sectors == 0)
            return Fail("no FAT volume: its boot sector holds no valid BIOS parameter block");
        // FAT32 leaves the 16-bit field for the FAT's size at 0 and keeps the size elsewhere.
        if (perFat == 0) return Fail("a FAT32 volume, which is not read");
        if (rootEntries_ == 0) return Fail("the volume has no root directory");
        clusterBytes_ = sectorBytes_ * perCluster_;
        uint64_t rootSectors = (uint64_t{rootEntries_} * 32 + sectorBytes_ - 1) / sectorBytes_;
        uint64_t dataStart = reserved + uint64_t{fats} * perFat + rootSectors;
        // The whole volume has to be present, even when the missing end would hold no file.
        if (sectors * sectorBytes_ > source_.Size() - base_)
            return Fail("the image holds " + std::to_string(source_.Size() - base_) +
                        " bytes of a volume of " + std::to_string(sectors * sectorBytes_));
        // Must come before the next line, whose subtraction would wrap if the tables filled the
        // volume.
        if (dataStart >= sectors) return Fail("the volume's FATs and root fill all its sectors");
        uint64_t clusters = (sectors - dataStart) / perCluster_;
        if (clusters == 0) return Fail("the volume has no room for files");
        if (clusters > MostFat16Clusters) return Fail("a FAT32 volume, which is not read");
        // Decided by the number of clusters alone; the type text in the boot sector is not looked
        // at.
        fat12_ = clusters < LeastFat16Clusters;
        clusters_ = static_cast<uint32_t>(clusters);
        // A FAT12 entry takes one and a half bytes, but Next reads two. With 101 clusters the last
        // entry, 102, starts at byte 153 and needs byte 154 too: 103 * 3 / 2 + 1 is 155 bytes,
        // just enough.
        uint64_t fatBytes = fat12_ ? (uint64_t{clusters_} + 2) * 3 / 2 + 1 : (clusters_ + 2) * 2ull;
        if (fatBytes > uint64_t{perFat} * sectorBytes_)
            return Fail("the FAT is too small for the volume's " + std::to_string(clusters_) +
                        " clusters");
        fat_.resize(fatBytes);
        // Only the first copy of the FAT is read; any others merely count towards where the root
        // begins.
        if (!source_.Read(base_ + uint64_t{reserved} * sectorBytes_, fat_.data(), fat_.size()))
            return Fail("the image ends inside the FAT");
        dataAt_ = base_ + dataStart * sectorBytes_;
        // Two more than the clusters, so that a cluster's number is its index.
        used_.assign(clusters_ + 2, false);

        std::vector<uint8_t> root(uint64_t{rootEntries_} * 32);
        uint64_t rootAt = base_ + (reserved + uint64_t{fats} * perFat) * sectorBytes_;
        if (!source_.Read(rootAt, root.data(), root.size()))
            return Fail("the image ends inside the root directory");
        // Filled locally and moved out at the end, so a failed read leaves `*out` as it was.
        FatVolume volume;
        if (!Folder(root, "", 0, &volume.Root, &volume.Label)) return false;
        *out = std::move(volume);
        return true;
    }

  private:
    bool Fail(const std::string& text) {
        *why_ = text;
        return false;
    }

    uint32_t Next(uint32_t cluster) const {
        if (!fat12_) return Get16(&fat_[cluster * 2]);
        // Two FAT12 entries share three bytes. Cluster 4 reads at byte 6 and takes the low 12
        // bits; cluster 5 reads at byte 7 and takes the high 12.
        uint32_t pair = Get16(&fat_[cluster * 3 / 2]);
        return cluster % 2 ? pair >> 4 : pair & 0xFFF;
    }

    // The clusters of a chain, each claimed for this file alone: a chain
    // that loops or crosses another meets a claimed cluster, so no walk is
    // longer than the volume.
    bool Chain(uint32_t first, const std::string& path, std::vector<uint32_t>* out) {
        // Any value from here up ends a chain. The largest cluster number possible is 0xFF5 with
        // FAT12 and 0xFFF5 with FAT16, so no real cluster can be mistaken for an end or bad mark.
        const uint32_t end = fat12_ ? 0xFF8 : 0xFFF8;
        const uint32_t bad = fat12_ ? 0xFF7 : 0xFFF7;
        uint32_t cluster = first;
        while (true) {
            // Comes before both `used_` and Next, which take the number as an index without a test
            // of their own.
            if (cluster < 2 || cluster > clusters_ + 1) {
                std::string what = cluster == 0     ? "a free cluster"
                                   : cluster == bad ? "a cluster marked bad"
                                                    : "cluster " + std::to_string(cluster) +
                                                          ", outside the volume";
                return Fail(path + ": its chain of clusters leads to " + what);
            }
            if (used_[cluster])
                return Fail(path + ": its chain of clusters loops or crosses another at cluster " +
                            std::to_string(cluster));
            used_[cluster] = true;
            out->push_back(cluster);
            uint32_t next = Next(cluster);
            if (next >= end) return true;
            cluster = next;
        }
    }

    uint64_t ClusterAt(uint32_t cluster) const {
        return dataAt_ + uint64_t{cluster - 2} * clusterBytes_;
    }

    bool ReadClusters(const std::vector<uint32_t>& chain, uint64_t bytes, const std::string& path,
                      std::vector<uint8_t>* out) {
        out->resize(bytes);
        uint64_t done = 0;
        for (uint32_t cluster : chain) {
            // Clusters beyond the size are not read, though Chain has claimed them. A file of 5000
            // bytes in clusters of 2048 reads 2048, 2048 and 904.
            if (done == bytes) break;
            uint64_t n = std::min<uint64_t>(clusterBytes_, bytes - done);
            if (!source_.Read(ClusterAt(cluster), out->data() + done, n))
                return Fail(path + ": the image ends inside it");
            done += n;
        }
        return true;
    }

    // Reads a table into `out` and follows each subfolder by recursion. `label` is set only for
    // the root and null below it, where label entries are skipped.
    bool Folder(const std::vector<uint8_t>& table, const std::string& folder, int depth,
                std::vector<FatEntry>* out, std::string* label) {
        if (depth > DeepestFolder)
            return Fail(folder + ": folders nest deeper than DOS can follow");
        for (size_t at = 0; at + 32 <= table.size(); at += 32) {
            const uint8_t* e = &table[at];
            if (e[0] == 0x00) break;  // no entry was ever made from here on
            if (e[0] == 0xE5) continue;
            uint8_t attributes = e[11];
            // Tested before the label bit, which is among these four and would otherwise make such
            // a piece pass for a label.
            if ((attributes & 0x0F) == 0x0F) continue;  // a piece of a long name
            if (attributes & 0x08) {
                // The first label entry counts; a later one is passed over.
                if (label && label->empty()) {
                    size_t n = 11;
                    while (n > 0 && e[n - 1] == ' ') --n;
                    *label = Printable(e, n);
                }
                continue;
            }
            if (e[0] == '.') continue;  // the folder itself and its parent
            std::string name = ShortName(e);
            std::string path = Joined(folder, name);
            if (!IsDosName(name))
                return Fail((folder.empty() ? "the root" : folder) +
                            " holds an entry whose name DOS does not give: \"" + path + "\"");
            // A second entry of the same name is refused, so names in the finished tree are unique
            // within their folder.
            for (const FatEntry& earlier : *out)
                if (earlier.Name == name) return Fail(path + " appears twice in its folder");
            FatEntry entry;
            entry.Name = name;
            entry.Directory = (attributes & 0x10) != 0;
            entry.Attributes = attributes & (FatReadOnly | FatHidden | FatSystem | FatArchive);
            entry.Time = static_cast<uint16_t>(Get16(e + 22));
            entry.Date = static_cast<uint16_t>(Get16(e + 24));
            uint32_t first = Get16(e + 26);
            uint32_t size = Get32(e + 28);
            std::vector<uint32_t> chain;
            if (entry.Directory) {
                if (first == 0) return Fail(path + ": a folder without clusters");
                if (!Chain(first, path, &chain)) return false;
                std::vector<uint8_t> own;
                // A folder's length is that of its whole chain; the size field of its entry is not
                // used.
                if (!ReadClusters(chain, uint64_t{clusterBytes_} * chain.size(), path, &own) ||
                    !Folder(own, path, depth + 1, &entry.Children, nullptr))
                    return false;
            } else if (size > 0) {
                if (first == 0)
                    return Fail(path + ": " + std::to_string(size) +
                                " bytes without clusters to hold them");
                if (!Chain(first, path, &chain)) return false;
                // Checked before ReadClusters, which would otherwise run out of clusters and leave
                // the rest of the file as zeros.
                if (uint64_t{size} > uint64_t{clusterBytes_} * chain.size())
                    return Fail(path + ": " + std::to_string(size) + " bytes, its chain holds " +
                                std::to_string(uint64_t{clusterBytes_} * chain.size()));
                if (!ReadClusters(chain, size, path, &entry.Data)) return false;
            } else if (first != 0 && !Chain(first, path, &chain)) {
                return false;
            }
            out->push_back(std::move(entry));
        }
        return true;
    }

    static std::string ShortName(const uint8_t* e) {
        uint8_t raw[11];
        std::memcpy(raw, e, 11);
        if (raw[0] == 0x05) raw[0] = 0xE5;  // a name that starts with E5h, kept apart from deletion
        size_t base = 8, ext = 3;
        while (base > 0 && raw[base - 1] == ' ') --base;
        while (ext > 0 && raw[8 + ext - 1] == ' ') --ext;
        // A byte that is no ASCII character shows as "?", which no DOS
        // name holds.
        std::string name = Printable(raw, base);
        if (ext) {
            name += '.';
            name += Printable(raw + 8, ext);
        }
        return name;
    }

    // Held by reference, so the source has to outlive the reader.
    const Source& source_;
    uint64_t base_;
    std::string* why_;
    uint32_t sectorBytes_ = 0, perCluster_ = 0, clusterBytes_ = 0, rootEntries_ = 0;
    uint32_t clusters_ = 0;
    bool fat12_ = false;
    uint64_t dataAt_ = 0;
    std::vector<uint8_t> fat_;
    // Shared by the chains of all files and folders in the volume, which is how a crossing between
    // two of them shows.
    std::vector<bool> used_;
};

// The image open for reading, with its size.
int OpenImage(const std::string& path, uint64_t* size, std::string* why) {
    // On success the caller owns the descriptor and must close it; on failure it gets -1 and the
    // reason, with nothing left open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = path + ": " + (fd < 0 || errno ? std::strerror(errno) : "not a file");
        if (fd >= 0) close(fd);
        return -1;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace

bool IsDosName(const std::string& name) {
    // Split at the first dot, so a second one lands in the extension and is refused there as no
    // name character: "A.B.C" has the extension "B.C".
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    // A dot with nothing behind it is refused, so "README" has just one accepted spelling.
    if (dot != std::string::npos && ext.empty()) return false;
    return std::all_of(base.begin(), base.end(), IsNameCharacter) &&
           std::all_of(ext.begin(), ext.end(), IsNameCharacter);
}

// Base and extension are padded with spaces to 8 and 3 characters, without the dot: "README.TXT"
// becomes "README  TXT". Longer parts are cut, and an empty name gives 11 spaces.
void PutShortName(uint8_t* at, const std::string& name) {
    std::memset(at, ' ', 11);
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::memcpy(at, base.data(), std::min<size_t>(base.size(), 8));
    std::memcpy(at + 8, ext.data(), std::min<size_t>(ext.size(), 3));
}

bool WriteHardDiskImage(const std::string& path, const HardDiskPlan& plan, const FatVolume& volume,
                        std::string* why) {
    // Everything that can be judged from the arguments is checked before the open below, which
    // empties an existing file; a request refused here leaves that file as it was.
    if (plan.MasterBootCode.size() > MasterBootCodeBytes) {
        *why = "the master boot code is " + std::to_string(plan.MasterBootCode.size()) +
               " bytes, more than the 440 before the partition table";
        return false;
    }
    if (plan.VolumeBootSector.size() != SectorBytes) {
        *why = "the volume's boot sector is " + std::to_string(plan.VolumeBootSector.size()) +
               " bytes, not 512";
        return false;
    }
    if (plan.Bytes > LargestHardDisk) {
        *why = std::to_string(plan.Bytes) + " bytes: a FAT16 disk holds at most " +
               std::to_string(LargestHardDisk);
        return false;
    }
    if (volume.Label.size() > 11 ||
        !std::all_of(volume.Label.begin(), volume.Label.end(),
                     [](char c) { return c >= ' ' && c < 0x7F && !std::strchr("*?./\\", c); })) {
        *why = "\"" + volume.Label + "\" is no DOS label: at most 11 characters, no * ? . / \\";
        return false;
    }
    if (!CheckTree(volume.Root, "", 0, why)) return false;
    // The label entry takes one of the root's places.
    if (volume.Root.size() + !volume.Label.empty() > RootEntries) {
        *why = "the root holds " + std::to_string(volume.Root.size()) + " entries, more than the " +
               std::to_string(RootEntries) + " it has room for";
        return false;
    }
    uint64_t bytes = std::max(plan.Bytes, SmallestHardDisk);
    // Rounds up to whole cylinders of 1008 sectors, so a single byte over adds a full cylinder. A
    // smaller request has already been raised to the smallest disk.
    uint64_t sectors = (bytes + CylinderBytes - 1) / CylinderBytes * (CylinderBytes / SectorBytes);

    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteImage(fd, plan, volume, sectors, why);
    // A write error may show only on closing, so it counts as a failure of the image too.
    if (close(fd) != 0 && ok) {
        *why = path + ": " + std::strerror(errno);
        ok = false;
    }
    // Half an image is removed rather than left to be taken for a whole one.
    if (!ok) unlink(path.c_str());
    return ok;
}

// The bytes must begin with the volume's own boot sector, as no partition table is looked for.
bool ReadFatBytes(const uint8_t* data, size_t size, FatVolume* out, std::string* why) {
    MemorySource source(data, size);
    return VolumeReader(source, 0, why).Read(out);
}

// `offset` is the byte at which the volume starts in the file: 0 for a bare volume, the
// partition's start for a hard disk.
bool ReadFatImage(const std::string& path, uint64_t offset, FatVolume* out, std::string* why) {
    uint64_t size = 0;
    int fd = OpenImage(path, &size, why);
    if (fd < 0) return false;
    FileSource source(fd, size);
    bool ok = VolumeReader(source, offset, why).Read(out);
    close(fd);
    if (!ok) *why = path + ": " + *why;
    return ok;
}

bool ReadHardDiskImage(const std::string& path, FatVolume* out, std::string* why) {
    uint64_t size = 0;
    int fd = OpenImage(path, &size, why);
    if (fd < 0) return false;
    uint8_t mbr[SectorBytes];
    bool read = FileSource(fd, size).Read(0, mbr, sizeof mbr);
    // Only the first sector was needed; ReadFatImage opens the file again for itself.
    close(fd);
    if (!read || mbr[510] != 0x55 || mbr[511] != 0xAA) {
        *why = path + ": no master boot record";
        return false;
    }
    // The first slot in use decides. Empty slots before it are skipped and the partitions after it
    // are not looked at.
    for (int i = 0; i < 4; ++i) {
        const uint8_t* part = mbr + PartitionTable + 16 * i;
        uint8_t type = part[4];
        if (type == 0) continue;
        // The type only admits the partition; whether it is read as FAT12 or FAT16 follows from
        // its cluster count.
        if (type != 0x01 && type != 0x04 && type != 0x06 && type != 0x0E) {
            *why = path + ": its first partition is of type " + std::to_string(type) +
                   ", not FAT12 or FAT16";
            return false;
        }
        // The start is widened to 64 bits before the multiplication, as a 32-bit sector number
        // times 512 can exceed 32 bits.
        return ReadFatImage(path, uint64_t{Get32(part + 8)} * SectorBytes, out, why);
    }
    *why = path + ": no partition in the master boot record";
    return false;
}
