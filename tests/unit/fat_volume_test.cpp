// FAT volumes: the hard disk we write, read back by us and by mtools and
// fsck.fat, and images made by others, sound or damaged, read by us.
#include "platform/host/common/fat_volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using kestral::e2e::TempDir;

// The partition begins after one track of 63 sectors, at byte 32256. The dd command below spells
// out the same number, so the two must change together.
constexpr uint64_t VolumeOffset = 63 * 512;

// Packs years since 1980, month and day into 7, 4 and 5 bits, for years 1980 to 2107. 2024-05-17
// gives 44 << 9 | 5 << 5 | 17 = 0x58B1.
uint16_t DosDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored halved, so an odd second would not come back as given, and the stamps in
// these tests use even ones. 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF.
uint16_t DosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Byte i is i * 7 + seed modulo 256, so contents can be rebuilt for comparison instead of being
// stored. Different seeds make files differ from their first byte on.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// The stamp is fixed, so two calls with the same arguments give equal entries. Tests that need
// another stamp overwrite it afterwards.
FatEntry File(const std::string& name, std::vector<uint8_t> data, uint8_t attributes = FatArchive) {
    FatEntry e;
    e.Name = name;
    e.Attributes = attributes;
    e.Date = DosDate(2024, 5, 17);
    e.Time = DosTime(13, 45, 30);
    e.Data = std::move(data);
    return e;
}

// Folders get a stamp other than that of files, so mixing up the two would show.
FatEntry Folder(const std::string& name, std::vector<FatEntry> children) {
    FatEntry e;
    e.Name = name;
    e.Directory = true;
    e.Date = DosDate(1999, 12, 31);
    e.Time = DosTime(23, 59, 58);
    e.Children = std::move(children);
    return e;
}

// A boot loader first, as DOS's must be, then a bit of everything: empty
// files and folders, a file of exactly one cluster, folders three deep and
// one with more entries than a cluster holds.
FatVolume Sample() {
    // With "." and ".." the 70 files make 72 entries of 32 bytes, or 2304 bytes, more than the
    // 2048 of a four-sector cluster. The folder itself then needs a chain. F0.TXT is empty and the
    // others grow by a byte each.
    std::vector<FatEntry> many;
    for (int i = 0; i < 70; ++i)
        many.push_back(
            File(std::string("F").append(std::to_string(i)).append(".TXT"), Pattern(i, 3)));
    FatVolume v;
    v.Label = "KESTRAL";
    // The order matters to the tests below: KERNEL.SYS must come first to get the first cluster,
    // and RefusesWhatCannotBeWritten reaches README.TXT as entry 1 and DATA as entry 4. HIDDEN
    // fills one four-sector cluster exactly.
    v.Root = {
        File("KERNEL.SYS", Pattern(45000, 1), FatArchive | FatReadOnly | FatSystem),
        File("README.TXT", {'h', 'i', '\r', '\n'}, FatArchive | FatReadOnly),
        File("EMPTY.DAT", {}),
        File("HIDDEN", Pattern(2048, 2), FatHidden),
        Folder("DATA", {Folder("SUB", {Folder("DEEP", {File("X.BIN", Pattern(70000, 4))})}),
                        File("ONE.TXT", Pattern(100, 5))}),
        Folder("EMPTYDIR", {}),
        Folder("MANY", many),
    };
    return v;
}

// Zero bytes asks for the smallest disk. The filler values serve as marks:
// GeometryFollowsTheSizeAsked looks for them to see that the caller's boot code is kept around the
// fields the writer fills in.
HardDiskPlan Plan(uint64_t bytes) {
    HardDiskPlan plan;
    plan.Bytes = bytes;
    plan.MasterBootCode.assign(440, 0x90);
    plan.VolumeBootSector.assign(512, 0xF4);
    plan.VolumeBootSector[0] = 0xEB;
    plan.VolumeBootSector[1] = 0x3C;
    plan.VolumeBootSector[2] = 0x90;
    return plan;
}

// Gives n bytes in any case: where the file is shorter or cannot be read, the rest stays zero.
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t at, size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::vector<uint8_t> bytes(n);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
}

// Reads little-endian, as FAT and the partition table store numbers. The caller must keep `at` and
// the byte after it within the vector, because the index is not checked.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    // Get16 returns an unsigned 32-bit value, so shifting the upper half by 16 cannot run into a
    // sign bit.
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

// The command's status, its output and errors in `*output`.
int Shell(const std::string& command, std::string* output) {
    output->clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, n);
    // This is a wait status, not a bare exit code. Zero still means that the command exited with
    // 0, which is what the callers test for.
    return pclose(pipe);
}

// Compares the whole tree through our own reader, then looks at the raw sectors, since a mistake
// shared by writer and reader would cancel out in the first check.
TEST(HardDiskImage, ReadsBackAsWritten) {
    TempDir dir;
    std::string image = (dir.path() / "c.img").string();
    std::string why;
    ASSERT_TRUE(WriteHardDiskImage(image, Plan(0), Sample(), &why)) << why;
    FatVolume back;
    ASSERT_TRUE(ReadHardDiskImage(image, &back, &why)) << why;
    EXPECT_EQ(back, Sample());
    // The boot loader's file starts at the first cluster, in one run.
    std::vector<uint8_t> boot = ReadBytes(image, VolumeOffset, 512);
    // The root directory follows one reserved sector and two FATs, whose length in sectors is at
    // 0x16. With 64 sectors to a FAT, for instance, it starts at sector 1 + 128 = 129 of the
    // volume.
    uint32_t rootAt = VolumeOffset + (1 + 2 * Get16(boot, 0x16)) * 512;
    std::vector<uint8_t> root = ReadBytes(image, rootAt, 64);
    // The label takes the first directory entry, padded with spaces to 11 characters, so the first
    // file is found in the second entry, 32 bytes on.
    EXPECT_EQ(std::string(root.begin(), root.begin() + 11), "KESTRAL    ");
    EXPECT_EQ(std::string(root.begin() + 32, root.begin() + 43), "KERNEL  SYS");
    // An entry holds its first cluster at offset 26. Cluster numbers start at 2, so this is the
    // very start of the data area.
    EXPECT_EQ(Get16(root, 32 + 26), 2u);
}

// mtools and fsck.fat are the DOS-like readers at hand: they see no fault
// and the same files, stamps and attributes, on the smallest disk, one of
// clusters of 8 sectors and the largest.
TEST(HardDiskImage, OthersReadItAsWritten) {
    for (uint64_t size : {uint64_t{0}, uint64_t{200'000'000}, LargestHardDisk}) {
        SCOPED_TRACE(size);
        TempDir dir;
        std::string image = (dir.path() / "c.img").string();
        std::string why, out;
        ASSERT_TRUE(WriteHardDiskImage(image, Plan(size), Sample(), &why)) << why;
        // mtools takes a byte offset after @@, which lets it open the volume inside the
        // partitioned disk.
        std::string at = " -i '" + image + "@@" + std::to_string(VolumeOffset) + "' ";

        // The status of a pipeline is that of grep, so zero means only that some line matched. The
        // three searches that follow check the names, sizes and stamps themselves.
        ASSERT_EQ(
            Shell("MTOOLS_NO_VFAT=1 mdir -/ -a" + at + "::/ | grep -E 'KERNEL|X +BIN|DEEP'", &out),
            0)
            << out;
        EXPECT_NE(out.find("KERNEL   SYS     45000 2024-05-17  13:45"), std::string::npos) << out;
        EXPECT_NE(out.find("X        BIN     70000 2024-05-17  13:45"), std::string::npos) << out;
        EXPECT_NE(out.find("DEEP         <DIR>     1999-12-31  23:59"), std::string::npos) << out;

        // mattrib prints attributes in fixed columns, so the spaces in the expected strings
        // matter: they also show which attributes are not set.
        ASSERT_EQ(Shell("mattrib -/" + at + "::/", &out), 0) << out;
        EXPECT_NE(out.find("  A  S R     ::/KERNEL.SYS"), std::string::npos) << out;
        EXPECT_NE(out.find("  A    R     ::/README.TXT"), std::string::npos) << out;
        EXPECT_NE(out.find("      H      ::/HIDDEN"), std::string::npos) << out;

        // The target folder must exist before mcopy runs, so that DATA lands inside it under its
        // own name. X.BIN is three folders down and 70000 bytes long, so finding it equal
        // exercises both the folder chain and the file chain.
        std::string copy = (dir.path() / "copy").string();
        ASSERT_EQ(
            Shell("mkdir '" + copy + "' && mcopy -s -m" + at + "::/DATA '" + copy + "'", &out), 0)
            << out;
        std::ifstream x(copy + "/DATA/SUB/DEEP/X.BIN", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(x)),
                                   std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, Pattern(70000, 4));

        std::string volume = (dir.path() / "volume.img").string();
        // fsck.fat wants the volume at the start of its file, so dd cuts it out first. skip_bytes
        // makes the 32256 count bytes instead of 1 MiB blocks, and conv=sparse keeps the copy of
        // the largest disk from filling the host's disk. With -n nothing is repaired.
        ASSERT_EQ(
            Shell(
                "dd if='" + image + "' of='" + volume +
                    "' bs=1M iflag=skip_bytes skip=32256 conv=sparse status=none && fsck.fat -n '" +
                    volume + "'",
                &out),
            0)
            << out;
        // Its name and one line of counts: no warning either.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
        EXPECT_NE(out.find(" files, "), std::string::npos) << out;
    }
}

// The disk's geometry and layout for the sizes asked: whole cylinders of
// 16 heads and 63 sectors, the partition type and sector count fields that
// fit, and clusters as DOS's FORMAT sizes them.
TEST(HardDiskImage, GeometryFollowsTheSizeAsked) {
    // A cylinder is 16 * 63 = 1008 sectors or 516096 bytes, and sizes round up to whole ones:
    // 200,000,000 bytes is 387.5 cylinders, so 388. One byte past the smallest disk costs a
    // cylinder, and its 66528 - 63 = 66465 sectors no longer fit 16 bits, which changes the type
    // from 4 to 6.
    struct Case {
        uint64_t bytes;
        uint32_t cylinders;
        uint8_t type;
        uint32_t perCluster;
    } cases[] = {
        {0, 65, 0x04, 4},
        {SmallestHardDisk, 65, 0x04, 4},
        {SmallestHardDisk + 1, 66, 0x06, 4},
        {200'000'000, 388, 0x06, 8},
        {LargestHardDisk, 4160, 0x06, 64},
    };
    // The cases share one path, so each image takes the place of the one before it, and the exact
    // size check covers that too.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string image = (dir.path() / "c.img").string();
        std::string why;
        ASSERT_TRUE(WriteHardDiskImage(image, Plan(c.bytes), Sample(), &why)) << why;
        uint32_t sectors = c.cylinders * 16 * 63;
        struct stat st;
        ASSERT_EQ(stat(image.c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), uint64_t{sectors} * 512);
        // st_blocks counts units of 512 bytes. The limit is 4 MiB even for the disk of nearly 2
        // GiB, so the temporary folder must lie on a file system that supports sparse files.
        EXPECT_LT(st.st_blocks * 512, 4 << 20);  // a hole where no file is

        std::vector<uint8_t> mbr = ReadBytes(image, 0, 512);
        EXPECT_EQ(mbr[0], 0x90);
        // The first partition entry starts at 446: the active flag, then the start address, the
        // type at +4, the end address, and the first sector and sector count at +8 and +12.
        EXPECT_EQ(mbr[446], 0x80);
        EXPECT_EQ(mbr[446 + 4], c.type);
        EXPECT_EQ(Get32(mbr, 446 + 8), 63u);
        EXPECT_EQ(Get32(mbr, 446 + 12), sectors - 63);
        // Start: cylinder 0, head 1, sector 1. End: the last sector, or
        // the largest address when past cylinder 1023.
        EXPECT_EQ(mbr[447], 1);
        EXPECT_EQ(mbr[448], 1);
        EXPECT_EQ(mbr[449], 0);
        // The address has ten bits for the cylinder: the low eight in the last byte, the top two
        // above the sector number. With 388 cylinders the last is 387, which gives 63 | 0x40 =
        // 0x7F and 0x83. With 4160 it is held at 1023, which gives 0xFF and 0xFF.
        uint32_t last = std::min(c.cylinders - 1, 1023u);
        EXPECT_EQ(mbr[451], 15);
        EXPECT_EQ(mbr[452], 63 | ((last >> 2) & 0xC0));
        EXPECT_EQ(mbr[453], last & 0xFF);
        EXPECT_EQ(Get16(mbr, 510), 0xAA55u);

        std::vector<uint8_t> boot = ReadBytes(image, VolumeOffset, 512);
        EXPECT_EQ(boot[0], 0xEB);  // the boot code's own bytes stay
        EXPECT_EQ(boot[0x3E], 0xF4);
        EXPECT_EQ(boot[0x0D], c.perCluster);
        // The sector count goes into the 16-bit field if it fits and into the 32-bit one
        // otherwise, with zero in the field not used. 65 cylinders give 65457 at 0x13, 66 give
        // 66465 at 0x20.
        EXPECT_EQ(Get16(boot, 0x13), sectors - 63 < 65536 ? sectors - 63 : 0);
        EXPECT_EQ(Get32(boot, 0x20), sectors - 63 < 65536 ? 0 : sectors - 63);
        // The sectors before the volume must equal the partition's start in the table, 63, since
        // boot code adds this field to reach the volume on the disk.
        EXPECT_EQ(Get32(boot, 0x1C), 63u);
        EXPECT_EQ(Get16(boot, 0x18), 63u);
        EXPECT_EQ(Get16(boot, 0x1A), 16u);
        EXPECT_EQ(boot[0x15], 0xF8);
        EXPECT_EQ(boot[0x24], 0x80);
        EXPECT_EQ(boot[0x26], 0x29);
        EXPECT_EQ(std::string(boot.begin() + 0x36, boot.begin() + 0x3E), "FAT16   ");
        // Readers tell FAT16 from its relatives by the number of clusters, not by the type text,
        // so the count must lie from 4085 to 65524. What is subtracted is the boot sector, two
        // FATs and 32 sectors for a root of 512 entries.
        uint32_t perFat = Get16(boot, 0x16);
        uint32_t clusters = (sectors - 63 - 1 - 2 * perFat - 32) / c.perCluster;
        EXPECT_GE(clusters, 4085u);
        EXPECT_LE(clusters, 65524u);
        // A FAT sector holds 256 entries of two bytes, and the first two entries belong to no
        // cluster, hence the 2.
        EXPECT_GE(perFat * 256, clusters + 2);

        FatVolume back;
        ASSERT_TRUE(ReadHardDiskImage(image, &back, &why)) << why;
        EXPECT_EQ(back, Sample());
    }
}

// Each case spoils one thing in an otherwise valid request and expects a message that names it,
// with no file left at the path.
TEST(HardDiskImage, RefusesWhatCannotBeWritten) {
    FatVolume badName = Sample();
    badName.Root[1].Name = "read me.txt";
    FatVolume twice = Sample();
    // Entry 4 is DATA, which already holds a ONE.TXT. The clash lies in a subfolder, so the
    // message must give the path.
    twice.Root[4].Children.push_back(File("ONE.TXT", {}));
    FatVolume tooMuch;
    // The file alone is as large as the whole disk, so the tables and the root directory leave too
    // little room for it.
    tooMuch.Root.push_back(File("BIG.DAT", std::vector<uint8_t>(SmallestHardDisk, 1)));
    FatVolume crowded;
    // 512 files alone would fill the root exactly. The label set below takes an entry as well,
    // making 513.
    for (int i = 0; i < 512; ++i)
        crowded.Root.push_back(File(std::string("F").append(std::to_string(i)), {}));
    crowded.Label = "FULL";
    FatVolume badLabel = Sample();
    badLabel.Label = "A*B";
    HardDiskPlan shortBoot = Plan(0);
    shortBoot.VolumeBootSector.resize(500);
    HardDiskPlan longCode = Plan(0);
    // One byte more than the 440 allowed for the boot code, to test the limit right at its edge.
    longCode.MasterBootCode.resize(441);
    struct Case {
        FatVolume volume;
        HardDiskPlan plan;
        std::string why;
    } cases[] = {
        {badName, Plan(0), "\"read me.txt\" is not a DOS name"},
        {twice, Plan(0), "DATA/ONE.TXT appears twice"},
        {tooMuch, Plan(0), "the files take"},
        {crowded, Plan(0), "more than the 512"},
        {badLabel, Plan(0), "\"A*B\" is no DOS label"},
        {Sample(), shortBoot, "not 512"},
        {Sample(), longCode, "more than the 440"},
        {Sample(), Plan(LargestHardDisk + 1), "at most"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string image = (dir.path() / "c.img").string();
        std::string why;
        EXPECT_FALSE(WriteHardDiskImage(image, c.plan, c.volume, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        struct stat st;
        // A later case can share the path only because none leaves a file behind. Here stat must
        // fail, so a nonzero result is the success.
        EXPECT_NE(stat(image.c_str(), &st), 0) << "left behind for " << c.why;
    }
}

// ---- Images made by others ----

std::string Write(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& data) {
    return dir.Write(name, std::string(data.begin(), data.end())).string();
}

TEST(ReadFatImage, ReadsWhatMtoolsWrote) {
    // IMG stands for the image's path and is replaced once, so a command must contain it exactly
    // once. The offsets are zero because these images are bare volumes without a partition table.
    // Between them they cover FAT12 and FAT16.
    struct Case {
        std::string format;
        uint64_t offset;
    } cases[] = {
        {"mformat -C -f 1440 -v FLOPPY -i IMG ::", 0},
        {"mformat -C -f 360 -v FLOPPY -i IMG ::", 0},
        {"mkfs.fat -F 16 -n FLOPPY -C IMG 20000 >/dev/null", 0},
        {"mkfs.fat -F 12 -n FLOPPY -C IMG 4000 >/dev/null", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TempDir dir;
        std::string image = (dir.path() / "a.img").string();
        Write(dir, "src/BIG.BIN", Pattern(30000, 9));
        Write(dir, "src/SUB/INNER.TXT", {'x'});
        Write(dir, "src/SUB/NONE", {});
        std::string format = c.format;
        format.replace(format.find("IMG"), 3, "'" + image + "'");
        std::string out;
        std::string at = " -i '" + image + "' ";
        // The stamps are set on the host and carried over by -m. The attributes are changed only
        // after the copy: BIG.BIN gains read-only and hidden on top of archive, and NONE loses
        // archive, which leaves it with none.
        ASSERT_EQ(Shell(format + " && cd '" + dir.path().string() + "/src' && " +
                            "touch -d '2001-02-03 04:05:06' BIG.BIN SUB/INNER.TXT SUB/NONE SUB && "
                            "mcopy -s -m" +
                            at + "BIG.BIN SUB ::/ && mattrib +r +h" + at +
                            "::/BIG.BIN && mattrib -a" + at + "::/SUB/NONE",
                        &out),
                  0)
            << out;
        FatVolume back;
        std::string why;
        ASSERT_TRUE(ReadFatImage(image, c.offset, &back, &why)) << why;
        FatEntry big = File("BIG.BIN", Pattern(30000, 9), FatArchive | FatReadOnly | FatHidden);
        FatEntry inner = File("INNER.TXT", {'x'});
        FatEntry none = File("NONE", {}, 0);
        // File() gives its usual 2024 stamp, so the one set by touch has to be put in before the
        // entries can be compared whole.
        for (FatEntry* e : {&big, &inner, &none}) {
            e->Date = DosDate(2001, 2, 3);
            e->Time = DosTime(4, 5, 6);
        }
        ASSERT_EQ(back.Root.size(), 2u);
        EXPECT_EQ(back.Label, "FLOPPY");
        EXPECT_EQ(back.Root[0], big);
        EXPECT_EQ(back.Root[1].Name, "SUB");
        EXPECT_TRUE(back.Root[1].Directory);
        // mtools lists a folder's names in the order its host gives them.
        ASSERT_EQ(back.Root[1].Children.size(), 2u);
        // Compared by name, not by position, so the test does not depend on the host's listing
        // order.
        for (const FatEntry& child : back.Root[1].Children)
            EXPECT_EQ(child, child.Name == "NONE" ? none : inner);
    }
}

// A small FAT12 diskette with a two-cluster file and a folder holding a
// file, and where its parts lie, for the damage below.
struct Diskette {
    std::vector<uint8_t> Bytes;
    // Byte offsets into `Bytes` of the first FAT and of the root directory, worked out from the
    // boot sector and not assumed.
    size_t Fat = 0, Root = 0;

    // Lets mtools build the image, so the damage below starts from a volume our own writer had no
    // part in. A failing command is recorded but does not stop the constructor.
    explicit Diskette(const TempDir& dir) {
        std::string image = (dir.path() / "d.img").string();
        Write(dir, "A.TXT", Pattern(600, 1));
        Write(dir, "SUB/B.TXT", Pattern(10, 2));
        std::string out, at = " -i '" + image + "' ";
        EXPECT_EQ(Shell("mformat -C -f 160" + at + ":: && cd '" + dir.path().string() +
                            "' && mcopy -s" + at + "A.TXT SUB ::/",
                        &out),
                  0)
            << out;
        Bytes = ReadBytes(image, 0, 160 * 1024);
        // The count of reserved sectors is at 0x0E, the number of FATs at 0x10 and the sectors in
        // each at 0x16. With one reserved sector and two FATs of one sector, the FAT would be at
        // 512 and the root at 1536.
        Fat = Get16(Bytes, 0x0E) * 512;
        Root = Fat + Bytes[0x10] * Get16(Bytes, 0x16) * 512;
    }
    // Takes the name as stored on disk, eight and three characters padded with spaces and no dot.
    // The name has to be there, because a match is the loop's only way out.
    size_t Entry(const std::string& name11) const {
        for (size_t at = Root;; at += 32)
            if (std::string(Bytes.begin() + at, Bytes.begin() + at + 11) == name11) return at;
    }
    uint32_t First(const std::string& name11) const { return Get16(Bytes, Entry(name11) + 26); }
    void Put16(size_t at, uint32_t v) {
        Bytes[at] = static_cast<uint8_t>(v);
        Bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    // FAT12 packs two entries into three bytes, so each write must keep the four bits of its
    // neighbour. Setting cluster 2 to 0xFF7 writes 0xF7 at offset 3 and F in the low half of the
    // next byte. For cluster 3 it is 7 in the high half at offset 4, then 0xFF. Only the first FAT
    // is changed.
    void SetFat(uint32_t cluster, uint32_t value) {
        uint8_t* at = &Bytes[Fat + cluster * 3 / 2];
        if (cluster % 2 == 0) {
            at[0] = static_cast<uint8_t>(value);
            at[1] = static_cast<uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
        } else {
            at[0] = static_cast<uint8_t>((at[0] & 0x0F) | ((value << 4) & 0xF0));
            at[1] = static_cast<uint8_t>(value >> 4);
        }
    }
};

// Builds one good diskette and damages a fresh copy for each case, so the damage does not add up
// and mtools runs only once.
TEST(ReadFatImage, RefusesDamagedImages) {
    TempDir dir;
    const Diskette sound(dir);
    FatVolume volume;
    std::string why;
    // The undamaged image must read without error, or the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(ReadFatBytes(sound.Bytes.data(), sound.Bytes.size(), &volume, &why)) << why;
    ASSERT_EQ(volume.Root.size(), 2u);

    // A.TXT has 600 bytes in clusters of 512, so its chain is this cluster and the next, 1024
    // bytes in all. The cases use that: pointing the second cluster back at the first, for one,
    // makes the loop.
    const uint32_t first = sound.First("A       TXT");
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas capture nothing. What they need,
        // the first cluster of A.TXT, comes as the second argument.
        void (*damage)(Diskette&, uint32_t a);
        std::string why;
    } cases[] = {
        {"a chain that loops", [](Diskette& d, uint32_t a) { d.SetFat(a + 1, a); }, "loops"},
        {"a start past the volume",
         [](Diskette& d, uint32_t) { d.Put16(d.Entry("A       TXT") + 26, 4000); },
         "cluster 4000, outside the volume"},
        {"a chain into free space", [](Diskette& d, uint32_t a) { d.SetFat(a, 0); },
         "a free cluster"},
        {"a chain into a bad cluster", [](Diskette& d, uint32_t a) { d.SetFat(a, 0xFF7); },
         "marked bad"},
        {"a size past its chain",
         [](Diskette& d, uint32_t) { d.Put16(d.Entry("A       TXT") + 28, 5000); },
         "A.TXT: 5000 bytes, its chain holds 1024"},
        {"a size past the image",
         [](Diskette& d, uint32_t) {
             // The size is a 32-bit field at offset 28, so both halves are set to get 4294967295,
             // the largest there is. The reader must refuse it without trying to provide that many
             // bytes.
             size_t at = d.Entry("A       TXT") + 28;
             d.Put16(at, 0xFFFF);
             d.Put16(at + 2, 0xFFFF);
         },
         "its chain holds"},
        {"bytes without clusters",
         [](Diskette& d, uint32_t) { d.Put16(d.Entry("A       TXT") + 26, 0); },
         "without clusters"},
        {"a folder sharing a file's clusters",
         [](Diskette& d, uint32_t a) { d.Put16(d.Entry("SUB        ") + 26, a); },
         "crosses another"},
        {"a folder inside itself",
         [](Diskette& d, uint32_t) {
             // Finds SUB's data: the root's 64 entries end where cluster 2 begins, and each
             // cluster is 512 bytes. The third slot there is B.TXT's, and SUB's own entry is
             // copied over it, so going down into SUB leads to SUB again.
             uint32_t sub = d.First("SUB        ");
             size_t data = d.Root + 64 * 32;
             size_t self = data + (sub - 2) * 512 + 2 * 32;  // after "." and ".."
             std::copy_n(d.Bytes.begin() + d.Entry("SUB        "), 32, d.Bytes.begin() + self);
         },
         "loops or crosses"},
        {"a name DOS does not give",
         [](Diskette& d, uint32_t) { d.Bytes[d.Entry("A       TXT") + 1] = 0x07; }, "\"A?.TXT\""},
        {"a name twice",
         [](Diskette& d, uint32_t) {
             // Only the 11 name bytes are replaced, so SUB remains a folder. A file and a folder
             // of one name clash all the same.
             std::copy_n("A       TXT", 11, d.Bytes.begin() + d.Entry("SUB        "));
         },
         "A.TXT appears twice"},
        {"no parameter block", [](Diskette& d, uint32_t) { d.Put16(0x0B, 0); },
         "no valid BIOS parameter block"},
        {"a FAT32 volume", [](Diskette& d, uint32_t) { d.Put16(0x16, 0); }, "FAT32"},
        {"more sectors than the image", [](Diskette& d, uint32_t) { d.Put16(0x13, 60000); },
         "image holds"},
        {"a cut image", [](Diskette& d, uint32_t) { d.Bytes.resize(20000); }, "image holds"},
        {"no boot sector", [](Diskette& d, uint32_t) { d.Bytes.resize(100); }, "ends before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Diskette damaged = sound;
        c.damage(damaged, first);
        FatVolume out;
        // Cleared so that a message from the case before cannot satisfy the search below.
        why.clear();
        EXPECT_FALSE(ReadFatBytes(damaged.Bytes.data(), damaged.Bytes.size(), &out, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Rebuilds the start of the root directory with three entries that are no files ahead of the two
// real ones. The reader must pass over them and carry on, not stop at the first.
TEST(ReadFatImage, SkipsWhatIsNoFile) {
    TempDir dir;
    Diskette d(dir);
    // A long name's piece, a deleted entry and a second label before A.TXT.
    size_t a = d.Entry("A       TXT");
    std::vector<uint8_t> entryA(d.Bytes.begin() + a, d.Bytes.begin() + a + 32);
    // SUB's entry follows A.TXT's directly, since mcopy was given them in that order. Both are
    // saved before the loop below overwrites the slots they came from.
    std::vector<uint8_t> sub(d.Bytes.begin() + a + 32, d.Bytes.begin() + a + 64);
    std::vector<uint8_t> piece(32, 0x41), deleted = entryA, label(32, ' ');
    // The attribute byte is at offset 11: 0x0F marks a piece of a long name and 0x08 alone a
    // volume label. A deleted entry is known by 0xE5 as its first byte. This one keeps A.TXT's
    // cluster and size, so a reader that took it for a file would find the same chain used twice.
    piece[11] = 0x0F;
    deleted[0] = 0xE5;
    label[11] = 0x08;
    size_t at = d.Root;
    for (const auto& e : {label, piece, deleted, entryA, sub}) {
        std::copy(e.begin(), e.end(), d.Bytes.begin() + at);
        at += 32;
    }
    FatVolume out;
    std::string why;
    ASSERT_TRUE(ReadFatBytes(d.Bytes.data(), d.Bytes.size(), &out, &why)) << why;
    // Just two entries may come through, and their contents are checked as well, since moving an
    // entry must not affect the clusters it points to.
    ASSERT_EQ(out.Root.size(), 2u);
    EXPECT_EQ(out.Root[0].Name, "A.TXT");
    EXPECT_EQ(out.Root[0].Data, Pattern(600, 1));
    EXPECT_EQ(out.Root[1].Children.at(0).Name, "B.TXT");
}

// Each image gets one step further into the reader than a blank one: first the signature, then the
// type of the partition, then its place on the disk.
TEST(ReadHardDiskImage, RefusesWhatIsNoDisk) {
    TempDir dir;
    std::vector<uint8_t> blank(1024, 0);
    std::vector<uint8_t> ntfs = blank;
    // The two signature bytes at the end of the first sector make it a master boot record. The
    // images copied from this one inherit them.
    ntfs[510] = 0x55;
    ntfs[511] = 0xAA;
    ntfs[446 + 4] = 0x07;
    std::vector<uint8_t> empty = ntfs;
    // Type zero marks an unused slot. As the other three are zero too, the table is empty.
    empty[446 + 4] = 0;
    std::vector<uint8_t> beyond = ntfs;
    beyond[446 + 4] = 0x06;
    // The volume would start at sector 200, byte 102400, far beyond the 1024 bytes there are. The
    // type is an accepted one, so the place is what gets refused.
    beyond[446 + 8] = 200;
    struct Case {
        std::vector<uint8_t> bytes;
        std::string why;
    } cases[] = {
        {blank, "no master boot record"},
        {ntfs, "of type 7"},
        {empty, "no partition"},
        {beyond, "ends before the volume's boot sector"},
    };
    for (const Case& c : cases) {
        FatVolume out;
        std::string why;
        EXPECT_FALSE(ReadHardDiskImage(Write(dir, "x.img", c.bytes), &out, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // A file that does not exist must be reported with the system's own reason, not as a damaged
    // disk.
    std::string why;
    FatVolume out;
    EXPECT_FALSE(ReadHardDiskImage((dir.path() / "none.img").string(), &out, &why));
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace
