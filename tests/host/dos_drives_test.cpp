// The virtual PC's DOS drives on real host directories: how DOS paths read,
// what the services answer, what they leave on the host, and that nothing
// reaches past a drive's directory.
#include "platform/host/vpc/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/host/vpc/dos_names.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "tests/support/virtual_pc.h"

namespace fs = std::filesystem;

namespace {

// The directory the drives map onto, as a string.
struct TempDir : kestral::e2e::TempDir {
    // Hides the base's path() function, so the tests read tmp.path as a plain string. The base is
    // constructed before this member, so the directory's path is already known here.
    std::string path = kestral::e2e::TempDir::path().string();
};

// The stream is a temporary that closes at the end of the statement, so the one-byte file is on
// the host before the next line runs.
void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// Names come back in the host's own case, and a link is listed under its own name, not its
// target's. The set makes the comparison independent of the order in which the host lists a
// directory.
std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The pointer borrows the string's storage. A temporary argument lives until the end of the full
// call expression, so it may be built in place but its pointer must not be kept.
const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}
// The DOS calls take a length of one byte, so a string here must stay within 255 characters; a
// longer one would wrap.
uint8_t Len(const std::string& s) {
    return static_cast<uint8_t>(s.size());
}

// Drive C holds a little of everything, drive D is empty, and beside them
// lies a directory the drives must never reach.
class DosDrivesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The drives map onto the first two directories. The third is their sibling, so a path
        // that climbs one step above a drive's root could name it.
        c = tmp.path + "/c";
        d = tmp.path + "/d";
        outside = tmp.path + "/outside";
        // "Mix" and "mix" differ only in case, so the fixture needs a host file system that tells
        // them apart.
        for (const auto& dir :
             {c, d, outside, c + "/Sub", c + "/Mix", c + "/mix", c + "/LongDirectoryName"})
            fs::create_directories(dir);
        // ONLYLOW.TXT lies in the lower-case "mix" alone, so finding it through MIX would show
        // that the wrong twin had been picked.
        for (const auto& file :
             {c + "/File.Txt", c + "/README", c + "/RO.TXT", c + "/LongFileName.txt",
              c + "/mix/ONLYLOW.TXT", outside + "/SECRET.TXT"})
            Touch(file);
        // Without write permission the file reports the read-only bit: 0x21 is archive 0x20 plus
        // read-only 0x01.
        chmod((c + "/RO.TXT").c_str(), 0444);
        // OUT is spelled as DOS would spell it and out2 is not, so links are tried both with an
        // exact match and with one that needs case folding.
        fs::create_directory_symlink(outside, c + "/OUT");
        fs::create_directory_symlink(outside, c + "/out2");
        fs::create_symlink(outside + "/SECRET.TXT", c + "/SECRET.TXT");
        // The target is relative to the link's own directory: from c/Sub two steps up is the
        // temporary directory that holds both drives and the outside directory.
        fs::create_directory_symlink("../..", c + "/Sub/UP");
        // Drives are numbered from A as 1, so 3 is C and 4 is D.
        drives.MapFixed(3, c);
        drives.MapFixed(4, d);
    }

    // Declared before the drives, so it is destroyed after them.
    TempDir tmp;
    std::string c, d, outside;
    DosDrives drives;
};

// Each part is upper-cased and cut on both sides of the dot: "LongFileName.Text" keeps eight
// characters, LONGFILE, and three, TEX. Trailing blanks go from either side, and a dot with
// nothing behind it is dropped, while a leading blank, a missing name or a second dot refuses the
// part. Wildcards pass only when a pattern is asked for.
TEST(DosNames, PartsReadAsDosKeepsThem) {
    struct Case {
        const char* part;
        bool pattern;
        const char* kept;  // nullptr: refused
    } cases[] = {
        {"readme.txt", false, "README.TXT"},
        {"LongFileName.Text", false, "LONGFILE.TEX"},
        {"a.", false, "A"},
        {"A B", false, "A B"},
        {"AB  .T  ", false, "AB.T"},
        {"\xE4\x84", false, "\xE4\x84"},  // national characters pass unchanged
        {" A", false, nullptr},
        {".TXT", false, nullptr},
        {"A.B.C", false, nullptr},
        {"", false, nullptr},
        {"*.*", false, nullptr},
        {"*.*", true, "*.*"},
        {"LONGNAMEX*.TEXT", true, "LONGNAME.TEX"},
        {"A\x01", false, nullptr},
    };
    for (const Case& k : cases) {
        std::string kept;
        bool ok = MakeDosName(k.part, k.pattern, &kept);
        EXPECT_EQ(ok, k.kept != nullptr) << k.part;
        // Both conditions are needed: should a part meant to be refused be accepted, k.kept is
        // null and must not be compared as a string.
        if (ok && k.kept) {
            EXPECT_EQ(kept, k.kept) << k.part;
        }
    }
    // Each character stands in the middle of an otherwise good name, so it alone causes the
    // refusal. The wildcards are in the list because no pattern is asked for here.
    for (char ch : std::string("\"*+,/:;<=>?[\\]|")) {
        std::string kept;
        EXPECT_FALSE(MakeDosName(std::string("A") + ch + "B", false, &kept)) << ch;
    }
}

// Name and pattern are compared as eight plus three positions filled up with blanks. A * turns the
// rest of its own side into ?, and ? also matches a blank. So F* leaves the extension blank and
// misses FILE.TXT, A*B ignores the B, and FILE.T? fails because its third extension position is
// blank where the name has a T.
TEST(DosNames, PatternsMatchByTheElevenPositions) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "FILE.TXT", true},
        {"*", "README", true},
        {"*", "FILE.TXT", false},
        {"F*", "FILE.TXT", false},
        {"F*.T*", "FILE.TXT", true},
        {"FILE.T?", "FILE.TXT", false},
        {"FILE.T??", "FILE.TXT", true},
        {"FILE????.TXT", "FILE.TXT", true},
        {"?ILE.*", "FILE.TXT", true},
        {"A*B", "AXYZ", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"A*", "..", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(MatchesDosPattern(k.pattern, k.name), k.matches) << k.pattern << " " << k.name;
}

// The codes part two failures: 2 when the directory was found but the last name was not, 3 when
// the path itself cannot be followed or is malformed. So NOPE.TXT gives 2 and NOPE\FILE.TXT gives
// 3. In the attributes 0x20 is archive, 0x10 directory and 0x01 read-only.
TEST_F(DosDrivesTest, AttributesOfExactNames) {
    struct Case {
        const char* name;
        uint8_t rc;
        uint8_t attributes;
    } cases[] = {
        {"C:\\FILE.TXT", 0, 0x20},
        {"c:\\file.txt", 0, 0x20},
        {"C:/File.Txt", 0, 0x20},
        {"C:\\FILE.TXTX", 0, 0x20},  // the extension is cut to three
        {"C:\\SUB", 0, 0x10},
        {"C:\\RO.TXT", 0, 0x21},
        {"C:\\SUB\\..\\README", 0, 0x20},
        {"C:\\SUB\\.\\..\\FILE.TXT", 0, 0x20},
        {"C:\\NOPE.TXT", 2, 0},
        {"C:\\LONGFILE.TXT", 2, 0},  // a long host name is not seen cut
        {"C:\\LONGFILENAME.TXT", 2, 0},
        {"C:\\MIX\\ONLYLOW.TXT", 2, 0},  // MIX is "Mix", first in sorted order
        {"C:\\NOPE\\FILE.TXT", 3, 0},
        {"C:\\FILE.TXT\\X", 3, 0},
        {"C:\\F*.TXT", 3, 0},
        {"C:\\FI|E.TXT", 3, 0},
        {"C:\\SUB\\", 3, 0},
        {"C:\\", 3, 0},
        {"Q:\\FILE.TXT", 3, 0},
    };
    for (const Case& k : cases) {
        uint8_t attributes = 0;
        EXPECT_EQ(drives.GetFileAttr(k.name, &attributes), k.rc) << k.name;
        // The attributes are compared only after a success; nothing is expected of them when the
        // call fails.
        if (k.rc == 0) {
            EXPECT_EQ(attributes, k.attributes) << k.name;
        }
    }
    std::string host;
    // The missing ONLYLOW.TXT shows only that "mix" was not taken; the host path shows that "Mix"
    // was, in the host's spelling.
    ASSERT_EQ(drives.Resolve("C:\\MIX", &host), 0);
    EXPECT_EQ(host, c + "/Mix");
}

TEST_F(DosDrivesTest, SearchesForAFirstEntry) {
    // Gives Sub a true directory to be found and, in Inner, a directory whose only entries are the
    // two dot names.
    fs::create_directories(c + "/Sub/Inner");
    // 18 means that the directory was read and nothing in it matched; 3 means that there was no
    // directory to read or that the pattern was malformed. The directory attribute 0x10 adds
    // directories to the files found, so SUB\*.* gives 18 without it and 0 with it.
    struct Case {
        const char* pattern;
        uint8_t attributes;
        uint8_t rc;
    } cases[] = {
        {"C:\\*.*", 0x10, 0},
        {"C:\\*.TXT", 0, 0},
        {"C:\\*.DOC", 0x10, 18},
        {"C:\\SUB", 0, 18},  // a directory needs the directory attribute
        {"C:\\SUB", 0x10, 0},
        {"C:\\F*", 0, 18},  // * stops at the extension
        {"C:\\F*.*", 0, 0},
        {"C:\\*", 0, 0},
        {"C:\\????????.???", 0, 0},
        {"C:\\SUB\\*.*", 0, 18},
        {"C:\\SUB\\*.*", 0x10, 0},
        {"C:\\SUB\\INNER\\*.*", 0x10, 0},  // "." and ".." in every subdirectory
        {"C:\\SUB\\", 0x10, 18},
        {"C:*.*", 0x10, 0},
        {"\\*.*", 0x10, 0},
        {"D:\\*.*", 0x10, 18},  // an empty root
        {"C:\\NOPE\\*.*", 0x10, 3},
        {"C:\\FILE.TXT\\*.*", 0x10, 3},
        {"C:\\S*\\*.*", 0x10, 3},
        {"C:\\A+B*", 0x10, 3},
        {"Q:\\*.*", 0x10, 3},
    };
    for (const Case& k : cases)
        EXPECT_EQ(drives.FindFirst(k.pattern, k.attributes), k.rc) << k.pattern;
}

TEST_F(DosDrivesTest, CreatesDirectoriesAsDosNamesThem) {
    // The rows run in order on one drive and each creation stays. New names are cut and
    // upper-cased, but parents that exist keep the host's spelling, hence "Sub/DEEP". LONGDIRE can
    // be created beside LongDirectoryName because the long host name is not seen cut.
    struct Case {
        const char* path;
        uint8_t rc;
        const char* created;  // below the drive's directory
    } cases[] = {
        {"C:\\new", 0, "NEW"},
        {"C:\\LongDirectoryName", 0, "LONGDIRE"},
        {"C:\\ABCDEFGHIJ.KLMNO", 0, "ABCDEFGH.KLM"},
        {"C:\\sub\\deep", 0, "Sub/DEEP"},
        {"C:\\A B", 0, "A B"},
        {"C:\\SUB", 5, nullptr},
        {"C:\\FILE.TXT", 5, nullptr},
        {"C:\\OUT", 5, nullptr},  // a link DOS cannot see stands in the way
        {"C:", 5, nullptr},
        {"C:\\NOPE\\NEW", 3, nullptr},
        {"C:\\FILE.TXT\\NEW", 3, nullptr},
        {"C:\\NEW2\\", 3, nullptr},
        {"C:\\NE*", 3, nullptr},
        {"Q:\\NEW", 3, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(drives.MakeDir(k.path), k.rc) << k.path;
        if (k.created) {
            EXPECT_TRUE(fs::is_directory(c + "/" + k.created)) << k.path;
        }
    }
    // Nothing else appeared: no lower-case twin, no cut-off remains.
    EXPECT_EQ(Listing(c),
              (std::set<std::string>{"A B", "ABCDEFGH.KLM", "File.Txt", "LONGDIRE",
                                     "LongDirectoryName", "LongFileName.txt", "Mix", "NEW", "OUT",
                                     "README", "RO.TXT", "SECRET.TXT", "Sub", "mix", "out2"}));
    // A refused character anywhere fails the request and leaves nothing.
    for (char ch : std::string("\"+,:;<=>?[]|\x01\x1f")) {
        // The refused character is put in the last part here and, in the second request, in a
        // directory on the way.
        std::string bad = std::string("C:\\A") + ch + "B";
        EXPECT_EQ(drives.MakeDir(bad), 3) << bad;
        // substr(3) drops "C:\" and keeps the bad part, so the request reads C:\SUB\A?B\X for the
        // character ?.
        EXPECT_EQ(drives.MakeDir("C:\\SUB\\" + bad.substr(3) + "\\X"), 3) << bad;
    }
    // The same fifteen names as in the full list above.
    EXPECT_EQ(Listing(c).size(), 15u);

    // DOS keeps directory paths of up to 63 characters below the root.
    std::string path = "C:";
    // Each level adds a backslash and eight letters, nine characters, so seven levels make exactly
    // the 63 allowed.
    for (int level = 1; level <= 7; ++level) {
        path += "\\ABCDEFGH";
        // Each directory is the parent of the next, so going on after a failure would only repeat
        // it.
        ASSERT_EQ(drives.MakeDir(path), 0) << path;
    }
    // Two more characters would make 65, which is over the limit even though the name itself is
    // good.
    EXPECT_EQ(drives.MakeDir(path + "\\A"), 3);
}

TEST_F(DosDrivesTest, EachDriveKeepsItsCurrentDirectory) {
    // Each step starts where the one before it ended. A failed change leaves C's directory alone,
    // but it may still have switched the drive; an unknown drive, code 15, switches nothing.
    struct Step {
        const char* path;
        uint8_t rc;
        int currentDrive;
        const char* dirOfC;
    } steps[] = {
        {"C:\\SUB", 0, 3, "C:\\SUB"},
        {"D:", 0, 4, "C:\\SUB"},
        {"Q:\\", 15, 4, "C:\\SUB"},
        {"C:\\NOPE", 3, 3, "C:\\SUB"},  // the drive is selected before the directory fails
        {"C:\\FILE.TXT", 3, 3, "C:\\SUB"},
        {"C:\\", 0, 3, "C:\\"},
        {"C:\\SUB\\", 3, 3, "C:\\"},
        {"..", 3, 3, "C:\\"},
        {"sub", 0, 3, "C:\\SUB"},
        {"..", 0, 3, "C:\\"},
        {"D:\\", 0, 4, "C:\\"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(drives.ChangeDir(s.path), s.rc) << s.path;
        EXPECT_EQ(drives.CurrentDrive(), s.currentDrive) << s.path;
        // Asked of C at every step, also while D is current, so a change meant for one drive
        // cannot slip into the other's directory.
        EXPECT_EQ(drives.CurrentDirText(3), s.dirOfC) << s.path;
    }
    // A drive-relative name reads from that drive's own directory.
    ASSERT_EQ(drives.ChangeDir("C:\\SUB"), 0);
    // Makes D current while C stays in SUB, which the next two reads need.
    ASSERT_EQ(drives.ChangeDir("D:\\"), 0);
    uint8_t attributes = 0;
    // Starts from C's SUB, goes up to the root and finds README there; started from the root, the
    // .. would fail.
    EXPECT_EQ(drives.GetFileAttr("C:..\\README", &attributes), 0);
    // Without a drive letter the name is read on D, which is empty.
    EXPECT_EQ(drives.GetFileAttr("README", &attributes), 2);
    EXPECT_EQ(drives.CurrentDirText(4), "D:\\");
}

TEST_F(DosDrivesTest, NothingLeadsOutOfTheDrive) {
    // Both listings are taken before the attempts and compared after them, so that a stray
    // creation shows even if the call reported a failure.
    const std::set<std::string> outsideBefore = Listing(outside);
    const std::set<std::string> aroundBefore = Listing(tmp.path);
    // A host path with forward slashes, which DOS paths accept as separators. It is tried behind a
    // drive letter, bare, and without its leading slash.
    std::string hostAbsolute = outside;
    const std::string attempts[] = {
        "C:\\OUT",
        "C:\\out2",
        "C:\\SECRET.TXT",
        "C:\\SUB\\UP",
        "C:\\SUB\\UP\\OUTSIDE",
        "C:\\..",
        "C:\\..\\OUTSIDE",
        "C:..\\OUTSIDE",
        "C:\\SUB\\..\\..\\OUTSIDE",
        "C:/../outside",
        "C:\\SUB/../../outside",
        "C:\\...\\OUTSIDE",
        "C:\\SUB\\....\\OUTSIDE",
        "C:" + hostAbsolute,
        hostAbsolute,
        hostAbsolute.substr(1),
        std::string("C:\\SUB\\UP\0\\..", 13),
    };
    // Each attempt is used as a name and as a directory on the way to another name, through
    // reading, resolving, searching, creating and changing directory. The last one is built with
    // its length, 13, so that the null character inside it is kept.
    for (const std::string& p : attempts) {
        uint8_t attributes = 0;
        std::string host;
        EXPECT_NE(drives.GetFileAttr(p, &attributes), 0) << p;
        EXPECT_NE(drives.GetFileAttr(p + "\\SECRET.TXT", &attributes), 0) << p;
        EXPECT_NE(drives.Resolve(p + "\\SECRET.TXT", &host), 0) << p;
        // NEW.TXT exists nowhere, so the refusal has to come from the path before it and not from
        // a missing file.
        EXPECT_NE(drives.ResolveForWrite(p + "\\NEW.TXT", &host), 0) << p;
        // A file may go next to a link of another case, never through one.
        if (drives.ResolveForWrite(p, &host) == 0) {
            EXPECT_EQ(fs::path(host).parent_path(), c) << p;
            // symlink_status looks at the link itself, so a link standing at the resolved place
            // counts as existing wherever it points.
            EXPECT_FALSE(fs::exists(fs::symlink_status(host))) << p;
        }
        // 0 and 18 would both mean that the directory had been opened and read, so neither may
        // come back.
        uint8_t found = drives.FindFirst(p + "\\*.*", 0x10);
        EXPECT_TRUE(found != 0 && found != 18) << p;
        EXPECT_NE(drives.MakeDir(p + "\\NEW"), 0) << p;
        EXPECT_NE(drives.ChangeDir(p), 0) << p;
        // C must still be at its root, also because the drive-relative attempts that follow start
        // from there.
        EXPECT_EQ(drives.CurrentDirText(3), "C:\\") << p;
    }
    EXPECT_EQ(Listing(outside), outsideBefore);
    EXPECT_EQ(Listing(tmp.path), aroundBefore);
}

TEST_F(DosDrivesTest, AnEmptyDisketteDriveFailsEveryRequestAtOnce) {
    std::string disk2 = tmp.path + "/disk2";
    fs::create_directories(disk2);
    Touch(disk2 + "/DISK2.ARC");
    // Drive A gets two choices and starts on the first, for which every look is expected to answer
    // 152.
    drives.MapDiskettes(1, {"", disk2});
    // want is the code for a plain look: 152 while the drive is empty, 0 once the diskette is in.
    auto everyRequest = [this](uint8_t want) {
        uint8_t attributes = 0;
        EXPECT_EQ(drives.FindFirst("A:\\*.*", 0x10), want);
        EXPECT_EQ(drives.GetFileAttr("A:\\DISK2.ARC", &attributes), want);
        // An empty drive fails before the path is looked at; with a diskette in, the missing
        // directory NOPE gives the usual 3.
        EXPECT_EQ(drives.GetFileAttr("A:\\NOPE\\X", &attributes), want == 0 ? 3 : want);
        EXPECT_EQ(drives.ChangeDir("A:\\"), want);
        // A name without a drive letter must meet the same answer, so A is made current for one
        // request and C is put back afterwards.
        drives.SetCurrentDrive(1);
        EXPECT_EQ(drives.GetFileAttr("DISK2.ARC", &attributes), want);
        drives.SetCurrentDrive(3);
    };
    everyRequest(152);
    EXPECT_EQ(drives.MakeDir("A:\\NEW"), 152);
    EXPECT_EQ(drives.ChangeDir("A:"), 0);  // selecting the drive reads nothing
    // The change to A: just made has selected it.
    drives.SetCurrentDrive(3);
    // Diskettes are counted from 1 in the order they were mapped, so 2 is disk2; 0, further down,
    // takes the diskette out.
    ASSERT_TRUE(drives.InsertDiskette(1, 2));
    everyRequest(0);
    ASSERT_TRUE(drives.InsertDiskette(1, 0));
    everyRequest(152);
    EXPECT_EQ(Listing(disk2), (std::set<std::string>{"DISK2.ARC"}));
}

// Through the platform door: a look at a diskette drive that finds nothing
// lets the outside world in, as an empty keyboard poll does, and asks the
// user nothing; creations are logged.
TEST(DosDoor, LooksAtADisketteDriveWaitForTheDiskette) {
    TempDir tmp;
    std::string c = tmp.path + "/c";
    std::string disk2 = tmp.path + "/disk2";
    fs::create_directories(c);
    fs::create_directories(disk2);
    Touch(disk2 + "/DISK2.ARC");
    VirtualPc pc;
    pc.machine.Drives().MapFixed(3, c);
    pc.machine.Drives().MapDiskettes(1, {"", disk2});
    // A copy of the whole screen, so that any message or prompt put up by the looks would show as
    // a difference.
    const ScreenImage before = pc.machine.Screen;

    std::string wanted = "A:\\DISK2.ARC";
    uint8_t attributes = 0;
    EXPECT_EQ(DosGetFileAttr(Bytes(wanted), Len(wanted), &attributes), 152);
    EXPECT_EQ(DosFindFirst(Bytes("A:\\*.*"), 6, 0x10), 152);
    // The failed looks must have passed time to the front end, or a program looking in a loop
    // would leave it no chance to act.
    EXPECT_GT(pc.frontEnd.idleMs, 0u);
    EXPECT_TRUE(before == pc.machine.Screen);

    // A script acts while the program waits for the diskette.
    pc.frontEnd.onIdle = [](Machine& m, PollKind kind) {
        // Only a poll that found nothing brings the diskette, so it arrives during a failed look
        // and not before one.
        if (kind == PollKind::EmptyInput) m.Drives().InsertDiskette(1, 2);
    };
    // Starts at 1 because the look that ends the loop is not counted by it: the first fails and
    // lets the diskette in, looks becomes 2, and the second succeeds. The limit of ten stops the
    // loop should the diskette never arrive.
    int looks = 1;
    while (DosGetFileAttr(Bytes(wanted), Len(wanted), &attributes) != 0 && looks < 10) ++looks;
    EXPECT_EQ(looks, 2);

    std::string missing = "C:\\NOPE";
    EXPECT_EQ(DosGetFileAttr(Bytes(missing), Len(missing), &attributes), 2);

    std::string made = "C:\\new";
    EXPECT_EQ(DosMkDir(Bytes(made), Len(made)), 0);
    EXPECT_EQ(DosMkDir(Bytes(made), Len(made)), 5);
    const auto& events = pc.machine.Log().Events();
    // Guards the index below, which would wrap around with fewer than two events.
    ASSERT_GE(events.size(), 2u);
    // The log keeps the path as the caller wrote it, although the directory is created as NEW, and
    // puts the result code behind it.
    EXPECT_EQ(events[events.size() - 2], "mkdir C:\\new 0");
    EXPECT_EQ(events.back(), "mkdir C:\\new 5");
}

}  // namespace
