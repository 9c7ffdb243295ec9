// A host folder as a FAT tree and back: names, stamps and the read-only
// bit, the trip through a disk image, and writing back all or nothing.
#include "platform/host/common/fat_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "temp_dir.h"

// What a failed comparison shows of a tree: names, kinds, stamps and sizes.
void PrintTo(const FatEntry& e, std::ostream* out) {
    *out << e.Name << (e.Directory ? "/" : "") << " a" << int{e.Attributes} << " " << e.Date << " "
         << e.Time << " " << e.Data.size() << " {";
    for (const FatEntry& child : e.Children) PrintTo(child, out), *out << " ";
    *out << "}";
}
// GoogleTest finds these printers by argument-dependent lookup, so they stand outside the unnamed
// namespace below. Inside it, a failed EXPECT_EQ on volumes would not find them and would fall
// back to its default printing.
void PrintTo(const FatVolume& v, std::ostream* out) {
    *out << "[" << v.Label << "]";
    for (const FatEntry& e : v.Root) PrintTo(e, out), *out << " ";
}

namespace {

namespace fs = std::filesystem;
using kestral::e2e::TempDir;

// Builds the instant from a wall-clock time in the machine's own zone, because DOS stamps carry
// local time and no zone. The results below therefore hold in whatever zone the test runs.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value makes mktime work out for itself whether summer time applies on that day.
    // Zero would shift summer dates by an hour in zones that have it.
    t.tm_isdst = -1;
    return mktime(&t);
}

// Sets access and modification time alike, with no nanoseconds, on the path itself even if it is a
// link. ASSERT_EQ returns from this helper only, so the calling test goes on after a failure.
void SetTime(const fs::path& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Everything a write-back could change, for each path under the folder and
// the folder itself: kind, bytes, mode and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Keyed by relative path, so two snapshots compare equal whatever order the host lists its
    // folders in.
    std::map<std::string, std::string> all;
    auto note = [&all](const fs::path& path, const std::string& key) {
        struct stat st;
        // lstat describes a link itself, not its target, so a folder swapped for a link shows up
        // as a change.
        lstat(path.c_str(), &st);
        std::string value = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) +
                            "." + std::to_string(st.st_mtim.tv_nsec);
        // Only regular files are opened, and a link adds its target's path instead of the target's
        // bytes. Other kinds are told apart by the mode alone, which includes the file type bits.
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            value += " " + std::string(std::istreambuf_iterator<char>(in), {});
        } else if (S_ISLNK(st.st_mode)) {
            value += " -> " + fs::read_symlink(path).string();
        }
        all[key] = value;
    };
    note(dir, ".");
    // The iterator does not enter linked folders by default, so what lies behind a link stays out
    // of the snapshot.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        note(e.path(), fs::relative(e.path(), dir).string());
    return all;
}

// Gives a pointer into the vector, good only until that vector grows, shrinks or is reordered. A
// missing name records a failure and gives null.
FatEntry* Find(std::vector<FatEntry>& entries, const std::string& name) {
    for (FatEntry& e : entries)
        if (e.Name == name) return &e;
    ADD_FAILURE() << "no " << name;
    return nullptr;
}

// Orders by the bytes of the name at each level, the order in which the tests expect
// VolumeFromFolder to list entries.
void Sort(std::vector<FatEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const FatEntry& a, const FatEntry& b) { return a.Name < b.Name; });
    for (FatEntry& e : entries) Sort(e.Children);
}

// Covers the mapping from host to DOS: upper-case names, the missing write bit as the read-only
// attribute, local stamps in two-second steps, and dates outside DOS's range moved to its nearest
// end.
TEST(VolumeFromFolder, NamesStampsAndReadOnly) {
    TempDir dir;
    dir.Write("readme.txt", "hello");
    dir.Write("Sub/Deeper/x.bin", "x");
    dir.Write("old", "");
    dir.Write("late", "");
    fs::permissions(dir.path() / "readme.txt", fs::perms::owner_write, fs::perm_options::remove);
    // Giving explicit times takes ownership, not write permission, so this works after the write
    // bit is gone. The odd second is deliberate: 9 / 2 is stored as 4, which reads back as 8.
    SetTime(dir.path() / "readme.txt", LocalTime(2003, 4, 5, 6, 7, 9));
    // The folder is stamped after its contents are made, since adding an entry would set its
    // modification time anew.
    SetTime(dir.path() / "Sub", LocalTime(1999, 12, 31, 23, 59, 58));
    SetTime(dir.path() / "old", LocalTime(1975, 1, 1, 0, 0, 0));
    SetTime(dir.path() / "late", LocalTime(2200, 1, 1, 0, 0, 0));

    FatVolume v;
    std::string why;
    ASSERT_TRUE(VolumeFromFolder(dir.path().string(), &v, &why)) << why;
    ASSERT_EQ(v.Root.size(), 4u);
    EXPECT_EQ(v.Root[0].Name, "LATE");
    EXPECT_EQ(v.Root[0].Date, (127 << 9) | (12 << 5) | 31);  // the last day DOS can stamp
    EXPECT_EQ(v.Root[1].Name, "OLD");
    EXPECT_EQ(v.Root[1].Date, (1 << 5) | 1);  // 1980-01-01, the first
    EXPECT_EQ(v.Root[1].Time, 0);
    const FatEntry& readme = v.Root[2];
    EXPECT_EQ(readme.Name, "README.TXT");
    EXPECT_EQ(readme.Attributes, FatArchive | FatReadOnly);
    // A date packs years since 1980, month and day into 7, 4 and 5 bits. 2003 gives 23, so the
    // word is 11776 + 128 + 5 = 11909.
    EXPECT_EQ(readme.Date, (23 << 9) | (4 << 5) | 5);
    EXPECT_EQ(readme.Time, (6 << 11) | (7 << 5) | 4);
    EXPECT_EQ(readme.Data, Bytes("hello"));
    const FatEntry& sub = v.Root[3];
    EXPECT_EQ(sub.Name, "SUB");
    EXPECT_TRUE(sub.Directory);
    EXPECT_EQ(sub.Date, (19 << 9) | (12 << 5) | 31);
    // Second 58 is stored as 58 / 2 = 29, the highest value that a normal minute needs.
    EXPECT_EQ(sub.Time, (23 << 11) | (59 << 5) | 29);
    ASSERT_EQ(sub.Children.size(), 1u);
    EXPECT_EQ(sub.Children[0].Name, "DEEPER");
    EXPECT_EQ(sub.Children[0].Children.at(0).Name, "X.BIN");
}

// Each case puts one unacceptable thing into a fresh folder and expects a refusal that names it.
// The expected text is a fragment, searched for anywhere in the message.
TEST(VolumeFromFolder, RefusesWhatDosCannotHold) {
    struct Case {
        std::function<void(const TempDir&)> make;
        std::string why;
    } cases[] = {
        {[](const TempDir& d) { d.Write("a b.txt", ""); }, "a b.txt: not a DOS name"},
        {[](const TempDir& d) { d.Write("toolongname.txt", ""); }, "toolongname.txt: not a DOS"},
        {[](const TempDir& d) { d.Write("sub/a.b.c", ""); }, "sub/a.b.c: not a DOS name"},
        {[](const TempDir& d) { d.Write("x+y.txt", ""); }, "x+y.txt: not a DOS name"},
        {[](const TempDir& d) { d.Write("abc.long", ""); }, "abc.long: not a DOS name"},
        {[](const TempDir& d) { d.Write(".profile", ""); }, ".profile: not a DOS name"},
        {[](const TempDir& d) { d.Write("caf\xC3\xA9", ""); }, "not a DOS name"},
        {[](const TempDir& d) { d.Write("con.txt", ""); },
         "con.txt: DOS takes the name for a device"},
        {[](const TempDir& d) {
             // Two names that differ only in case become one DOS name. The case needs a host file
             // system that keeps both.
             d.Write("a.txt", "");
             d.Write("A.TXT", "");
         },
         "A.TXT and " /* sorted: upper case first */},
        {[](const TempDir& d) { fs::create_symlink("/etc/passwd", d.path() / "LINK"); },
         "LINK: a symbolic link"},
        {[](const TempDir& d) { mkfifo((d.path() / "PIPE").c_str(), 0600); },
         "PIPE: neither a file nor a folder"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        FatVolume v;
        std::string why;
        EXPECT_FALSE(VolumeFromFolder(dir.path().string(), &v, &why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // Besides the offending entry, the message must give the host folder, so that a user knows
        // where to look.
        EXPECT_NE(why.find(dir.path().string()), std::string::npos) << why;
    }
}

// The whole trip a run makes: the folder onto a disk with the system's
// files added, the disk read back, and nothing to write back when DOS
// changed nothing.
TEST(WriteBackToFolder, AnUnchangedDiskChangesNothing) {
    TempDir dir;
    // 70000 bytes is 136 sectors of 512 and 368 bytes more, so the file needs a chain of clusters
    // and ends partway into a sector.
    dir.Write("setup.exe", std::string(70000, 'S'));
    dir.Write("DATA/A.TXT", "a");
    fs::create_directories(dir.path() / "DATA/EMPTY");
    // Dropping every bit and then adding the owner's read leaves mode 0400, so a read-only file
    // makes the trip too.
    fs::permissions(dir.path() / "DATA/A.TXT", fs::perms::all, fs::perm_options::remove);
    fs::permissions(dir.path() / "DATA/A.TXT", fs::perms::owner_read, fs::perm_options::add);
    FatVolume before;
    std::string why;
    ASSERT_TRUE(VolumeFromFolder(dir.path().string(), &before, &why)) << why;
    // The kernel goes into a copy, so that `before` still describes just the host folder. The
    // write-back compares against it.
    FatVolume disk = before;
    FatEntry kernel;
    kernel.Name = "KERNEL.SYS";
    kernel.Data = Bytes("kernel");
    disk.Root.insert(disk.Root.begin(), kernel);

    HardDiskPlan plan;
    plan.VolumeBootSector.assign(512, 0);
    // The image lies beside the folder, not in it, or the snapshots would take it for part of the
    // tree.
    std::string image =
        (dir.path().parent_path() / (dir.path().filename().string() + ".img")).string();
    ASSERT_TRUE(WriteHardDiskImage(image, plan, disk, &why)) << why;
    FatVolume after;
    // The result is kept and judged only after the image is removed, because a failing ASSERT_TRUE
    // returns at once and would leave the image behind.
    bool read = ReadHardDiskImage(image, &after, &why);
    fs::remove(image);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(after, disk);

    auto was = Snapshot(dir.path());
    std::vector<std::string> changed;
    // KERNEL.SYS is on the disk but not in `before`, which would make it look like something DOS
    // added. Listing it here keeps it out of the folder and out of `changed`.
    ASSERT_TRUE(
        WriteBackToFolder(before, after, dir.path().string(), {"KERNEL.SYS"}, &why, &changed))
        << why;
    EXPECT_EQ(changed, std::vector<std::string>{});
    EXPECT_EQ(Snapshot(dir.path()), was);
}

// A host folder and what DOS made of it.
struct DosRun {
    TempDir Dir;
    // `Before` is the folder as read before the run. `After` is a copy edited by hand in place of
    // a real DOS session. Neither follows later changes to `Dir`.
    FatVolume Before, After;

    // Makes one change of each sort: bytes, stamp, attribute, removal, addition and file into
    // folder. The check here is an EXPECT because GoogleTest's fatal assertions return and cannot
    // stand in a constructor.
    DosRun() {
        Dir.Write("readme.txt", "old text");
        Dir.Write("STAMP.TXT", "same bytes");
        Dir.Write("LOCKED.TXT", "locked");
        Dir.Write("FREE.TXT", "free");
        Dir.Write("GONE/X.TXT", "x");
        Dir.Write("GONE/Y/Z.TXT", "z");
        Dir.Write("Keep/A.TXT", "a");
        Dir.Write("TURN", "a file that DOS makes a folder");
        fs::permissions(Dir.path() / "LOCKED.TXT", fs::perms::owner_write,
                        fs::perm_options::remove);
        std::string why;
        EXPECT_TRUE(VolumeFromFolder(Dir.path().string(), &Before, &why)) << why;
        After = Before;
        Find(After.Root, "README.TXT")->Data = Bytes("new text, longer");
        // Only the date moves, to 2020-01-02, so the write-back must notice a stamp even when the
        // bytes are equal.
        Find(After.Root, "STAMP.TXT")->Date = (40 << 9) | (1 << 5) | 2;
        FatEntry* locked = Find(After.Root, "LOCKED.TXT");
        // The file stays read-only while its bytes change, so the write-back has to replace a file
        // that it may not open for writing. The time 0x1234 is 02:17:40: hour 2, minute 17, 20
        // two-second steps.
        locked->Data = Bytes("still locked");
        locked->Time = 0x1234;
        Find(After.Root, "FREE.TXT")->Attributes |= FatReadOnly;
        // The pointer from Find less the start of the vector is the index to erase. Pointers found
        // in the root earlier are not used after this.
        After.Root.erase(After.Root.begin() + (Find(After.Root, "GONE") - After.Root.data()));
        FatEntry added;
        added.Name = "NEW.TXT";
        added.Attributes = FatArchive;
        added.Date = (30 << 9) | (6 << 5) | 7;
        added.Data = Bytes("new");
        Find(After.Root, "KEEP")->Children.push_back(added);
        FatEntry deep = added;
        deep.Name = "DEEP.TXT";
        FatEntry inner;
        inner.Name = "INNER";
        inner.Directory = true;
        inner.Date = (31 << 9) | (1 << 5) | 1;
        inner.Children = {deep};
        // Copying `inner` and then replacing its children nests the two folders, which gives
        // NEWDIR/INNER/DEEP.TXT: a new folder whose parent is new as well.
        FatEntry folder = inner;
        folder.Name = "NEWDIR";
        folder.Children = {inner};
        After.Root.push_back(folder);
        // Looked up only after NEWDIR was appended, because that append may move the root's
        // entries.
        FatEntry* turn = Find(After.Root, "TURN");
        turn->Directory = true;
        turn->Attributes = 0;
        turn->Data.clear();
        turn->Children = {added};
        FatEntry kernel = added;
        kernel.Name = "KERNEL.SYS";
        // Kept at the front: the next test takes it out again by dropping the first entry.
        After.Root.insert(After.Root.begin(), kernel);
    }
};

TEST(WriteBackToFolder, WritesAddsChangesAndRemovals) {
    DosRun run;
    std::string why;
    std::vector<std::string> changed;
    ASSERT_TRUE(WriteBackToFolder(run.Before, run.After, run.Dir.path().string(), {"KERNEL.SYS"},
                                  &why, &changed))
        << why;
    // The marks are ~ for changed, - for removed and + for added. The paths sort by the host's
    // spelling, so readme.txt follows the upper-case names. A removed folder is one line, an added
    // one lists its contents, and Keep gets no line for gaining a file.
    EXPECT_EQ(changed, (std::vector<std::string>{"~ FREE.TXT", "- GONE", "+ Keep/NEW.TXT",
                                                 "~ LOCKED.TXT", "+ NEWDIR", "+ NEWDIR/INNER",
                                                 "+ NEWDIR/INNER/DEEP.TXT", "~ STAMP.TXT", "~ TURN",
                                                 "+ TURN/NEW.TXT", "~ readme.txt"}));
    // The host's spelling stays; what DOS added is in its upper case.
    EXPECT_TRUE(fs::exists(run.Dir.path() / "readme.txt"));
    EXPECT_TRUE(fs::exists(run.Dir.path() / "Keep/NEW.TXT"));
    EXPECT_FALSE(fs::exists(run.Dir.path() / "KERNEL.SYS"));

    // Reading the folder afresh must give what DOS left, less the system's file. Sorting is needed
    // because NEWDIR and others were appended, while the folder is read in name order.
    FatVolume now;
    ASSERT_TRUE(VolumeFromFolder(run.Dir.path().string(), &now, &why)) << why;
    FatVolume expected = run.After;
    expected.Root.erase(expected.Root.begin());  // KERNEL.SYS
    Sort(expected.Root);
    EXPECT_EQ(now, expected);
}

// A fault found while the new bytes are still under temporary names leaves
// the folder as it was, down to the modification times; the changes that
// came before the fault in the tree are among those undone.
TEST(WriteBackToFolder, AFaultLeavesTheFolderAsItWas) {
    // The target of the link made in one case below. It must stay empty, which shows that nothing
    // was written through the link.
    TempDir outside;
    struct Case {
        std::string name;
        // Each fault strikes after DosRun has read the folder, and may alter the host's side, the
        // DOS side or both.
        std::function<void(DosRun&)> fault;
        std::string why;
    } cases[] = {
        {"a name made on the host meanwhile",
         [](DosRun& r) {
             // The names differ in case but are one DOS name. ZCLASH is appended last in the root,
             // so other changes precede the fault.
             r.Dir.Write("zclash", "the host's own");
             FatEntry clash;
             clash.Name = "ZCLASH";
             clash.Data = Bytes("DOS's");
             r.After.Root.push_back(clash);
         },
         "zclash was made on the host"},
        {"a file in the way of a new folder",
         [](DosRun& r) { r.Dir.Write("newdir", "in the way"); }, "newdir was made on the host"},
        {"a folder turned into a link",
         [&outside](DosRun& r) {
             // With Keep now a link, adding Keep/NEW.TXT by its path alone would create the file
             // in `outside`.
             fs::remove_all(r.Dir.path() / "Keep");
             fs::create_directory_symlink(outside.path(), r.Dir.path() / "Keep");
         },
         "Keep is no longer a plain file or folder"},
        {"a file turned into a folder",
         [](DosRun& r) {
             // The DOS side still has STAMP.TXT as a file with a new date, so the kinds no longer
             // agree.
             fs::remove(r.Dir.path() / "STAMP.TXT");
             fs::create_directory(r.Dir.path() / "STAMP.TXT");
         },
         "STAMP.TXT changed from file to folder"},
        {"a name no DOS name",
         [](DosRun& r) { Find(r.After.Root, "NEWDIR")->Children[0].Children[0].Name = "a/../B"; },
         "\"NEWDIR/INNER/a/../B\" is not a DOS name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosRun run;
        c.fault(run);
        // Taken after the fault, so the host's own change belongs to the state that must survive.
        auto was = Snapshot(run.Dir.path());
        std::string why;
        std::vector<std::string> changed;
        EXPECT_FALSE(WriteBackToFolder(run.Before, run.After, run.Dir.path().string(),
                                       {"KERNEL.SYS"}, &why, &changed));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // A refused write-back reports no changes, even those it had prepared before it met the
        // fault.
        EXPECT_EQ(changed, std::vector<std::string>{});
        EXPECT_EQ(Snapshot(run.Dir.path()), was);
        EXPECT_TRUE(fs::is_empty(outside.path()));
    }
}

}  // namespace
