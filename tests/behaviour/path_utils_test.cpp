// The path operations on the virtual PC, against real directories: drive C
// with C:\WORK and C:\FILE.TXT, drive D with D:\WORK, an empty drive E and
// a diskette drive A with no diskette.
#include "fsutil/path_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "temp_dir.h"
#include "tests/support/virtual_pc.h"

namespace fs = std::filesystem;

namespace {

// The length goes along because a TextView carries its own count and need not end in a zero byte.
std::string Str(TextView v) {
    return std::string(reinterpret_cast<const char*>(v.Chars), v.Length);
}

// The view points into s, which must outlive it. The length is kept in one byte, so a string over
// 255 characters would get a wrong length; 255 is the longest used here.
TextView View(const std::string& s) {
    return TextView{reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size())};
}

class PathUtilsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = tmp.path().string();
        c = root + "/c";
        for (const auto& dir : {c + "/WORK", root + "/d/WORK", root + "/e"})
            fs::create_directories(dir);
        std::ofstream(c + "/FILE.TXT") << "x";
        DosDrives& drives = pc.machine.Drives();
        drives.MapFixed(3, c);
        drives.MapFixed(4, root + "/d");
        drives.MapFixed(5, root + "/e");
        drives.MapDiskettes(1, {""});
        // Naming a drive makes it current as well as setting its directory, so every test starts
        // on C in C:\WORK.
        ChDir("C:\\WORK");
    }

    static uint8_t ChDir(const std::string& path) {
        return DosChDir(View(path).Chars, View(path).Length);
    }
    // Drive 0 asks for the current drive, 4 for D; the answer includes the drive letter, so one
    // comparison checks drive and directory together.
    static std::string GetDir(uint8_t drive) {
        Text255 dir;
        DosGetDir(drive, dir.Raw(), 255);
        return Str(dir);
    }
    // The log keeps growing over the whole test, so a caller notes its size first and gets back
    // only what was added after that.
    std::vector<std::string> EventsSince(size_t start) const {
        const auto& events = pc.machine.Log().Events();
        return std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(start),
                                        events.end());
    }

    VirtualPc pc;
    kestral::e2e::TempDir tmp;
    std::string root, c;
};

TEST_F(PathUtilsTest, ExpandPathCompletesFromTheCurrentDirectories) {
    // A path without a drive is completed from C, the current drive. "D:APP" goes below D's own
    // directory, giving D:\WORK\APP, unless D:\APP already exists, which then wins. A drive that
    // is not there, such as Q, counts as being at its root.
    struct Case {
        const char* dirOfD;
        bool appOnD;  // a directory D:\APP
        const char* dirOfC;
        const char* typed;
        const char* expanded;
    } cases[] = {
        {"D:\\", false, "C:\\WORK", "C:\\APP", "C:\\APP"},
        {"D:\\", false, "C:\\WORK", "\\APP", "C:\\APP"},
        {"D:\\", false, "C:\\WORK", "APP", "C:\\WORK\\APP"},
        {"D:\\", false, "C:\\WORK", "D:", "D:\\"},
        {"D:\\", false, "C:\\WORK", "D:APP", "D:\\APP"},
        {"D:\\WORK", false, "C:\\WORK", "D:APP", "D:\\WORK\\APP"},
        {"D:\\WORK", false, "C:\\WORK", "D:", "D:\\WORK"},
        {"D:\\WORK", true, "C:\\WORK", "D:APP", "D:\\APP"},
        {"D:\\", false, "C:\\", "APP", "C:\\APP"},
        {"D:\\", false, "C:\\", "", "C:\\"},
        {"D:\\", false, "C:\\WORK", "Q:", "Q:\\"},
        {"D:\\", false, "C:\\WORK", "Q:APP", "Q:\\APP"},
    };
    for (const Case& k : cases) {
        if (k.appOnD)
            fs::create_directory(root + "/d/APP");
        else
            fs::remove(root + "/d/APP");
        ASSERT_EQ(ChDir(k.dirOfD), 0);
        // C comes second because the last change of directory decides the current drive.
        ASSERT_EQ(ChDir(k.dirOfC), 0);
        Text255 path = MakeText(Lit(k.typed));
        ExpandPath(path);
        EXPECT_EQ(Str(path), k.expanded) << k.typed << " with D at " << k.dirOfD;
    }
}

TEST_F(PathUtilsTest, PathNamesValidChecksEachNameAfterTheFirstBackslash) {
    // 250 characters of valid names, for paths of exactly 255 that leave no
    // room for the backslash the check appends.
    std::string long250 = "C:";
    while (long250.size() < 250) long250 += "\\ABCDEFG";
    // Each name may have up to eight characters and no dot, while an empty name between two
    // backslashes passes. The string grows by 8 from 2 to exactly 250, and five more make 255. In
    // the long refused path the "+" sits in those last five, so a check that lost the end would
    // wrongly answer true.
    struct Case {
        std::string path;
        bool valid;
    } cases[] = {
        {"C:\\ABCDEFGH", true},
        {"C:\\ABCDEFGHI", false},
        {"C:\\APP.1", false},
        {"C:\\A\\\\B", true},
        {"APP", true},
        {"ABCDEFGHIJK", true},  // no backslash: nothing is checked
        {"C:\\A B", true},
        {"C:\\A+B", false},
        {"C:\\A,B[1]", true},
        {"   ", false},
        {"", false},
        {"  C:\\APP\\DATA  ", true},
        {"C:\\APP\\DATA?", false},
        {"C:\\APP\\", true},
        {long250 + "\\ABCD", true},
        {long250 + "\\A+BC", false},
        {std::string(255, 'A'), true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PathNamesValid(View(k.path)), k.valid) << k.path.size() << ": " << k.path;
    // The characters come from the list the code itself uses, so this shows that each one is
    // refused, not that the list is complete.
    for (uint8_t ch : RefusedNameChars.Chars) {
        std::string path = std::string("C:\\A") + static_cast<char>(ch);
        EXPECT_FALSE(PathNamesValid(View(path))) << path;
    }
}

TEST_F(PathUtilsTest, DriveValidLeavesDriveAndDirectoryAsTheyWere) {
    // D is put in a directory other than its root, so that a check which moved D and did not
    // restore it would show up in GetDir(4).
    ASSERT_EQ(ChDir("D:\\WORK"), 0);
    ASSERT_EQ(ChDir("C:\\WORK"), 0);
    struct Case {
        const char* path;
        bool valid;
    } cases[] = {
        {"APP", true},      {"\\APP", true},  {"D:\\X", true}, {"d:\\x", true}, {"E:", true},
        {"Q:\\APP", false}, {"A:\\X", false}, {"   ", false},  {"", false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(DriveValid(Lit(k.path)), k.valid) << k.path;
        EXPECT_EQ(GetDir(0), "C:\\WORK") << k.path;
        EXPECT_EQ(GetDir(4), "D:\\WORK") << k.path;
    }
    // Only a failure to get back is fatal: here the noted drive is the
    // empty diskette drive.
    ASSERT_EQ(ChDir("A:"), 0);
    MachineStop stop{};
    // Run is needed here to catch the stop and report its kind and code; the calls above must not
    // stop the machine, so they are made directly.
    EXPECT_FALSE(pc.Run([] { DriveValid(Lit("C:\\X")); }, &stop));
    EXPECT_EQ(stop.Kind, StopKind::RunError);
    EXPECT_EQ(stop.Code, 152);
}

TEST_F(PathUtilsTest, PresenceOfDirectoriesAndFiles) {
    struct Case {
        const char* path;
        bool dir;
        bool file;
    } cases[] = {
        {"E:\\", true, false},  // a root with no entry at all
        {"E:", true, false},           {"C:\\WORK", true, false},
        {"C:\\WORK\\", true, false},   {"", true, false},
        {"C:\\FILE.TXT", false, true}, {"c:\\work\\..\\file.txt", false, true},
        {"C:\\NOPE", false, false},    {"C:\\FILE.TXT\\X", false, false},
        {"A:\\X", false, false},       {"Q:\\", false, false},
    };
    // A copy taken beforehand: asking about the empty diskette drive or the missing Q must leave
    // nothing on the screen.
    const ScreenImage before = pc.machine.Screen;
    for (const Case& k : cases) {
        EXPECT_EQ(DirExists(Lit(k.path)), k.dir) << k.path;
        EXPECT_EQ(FileExists(Lit(k.path)), k.file) << k.path;
    }
    EXPECT_TRUE(before == pc.machine.Screen);

    // A blank name is not even asked for: on the empty diskette drive any
    // question would be a wait for the diskette.
    ASSERT_EQ(ChDir("A:"), 0);
    // The counter is cleared because the A:\X questions above may have added to it. " X" then
    // proves the measure works: it is not blank, so drive A is asked and time passes.
    pc.frontEnd.idleMs = 0;
    EXPECT_FALSE(FileExists(Lit("   ")));
    EXPECT_FALSE(FileExists(Lit("")));
    EXPECT_EQ(pc.frontEnd.idleMs, 0u);
    EXPECT_FALSE(FileExists(Lit(" X")));
    EXPECT_GT(pc.frontEnd.idleMs, 0u);
}

TEST_F(PathUtilsTest, MakeDirTreeCreatesFromTheHighestMissingLevel) {
    // Each attempt is a path and its result: 0 when made, 5 when the name is taken. Failing with
    // 3, the walk climbs until a level gives something else or the root is next, then comes back
    // down. With APP a file, it climbs to "APP 5", fails again at DATA and ends there, so the path
    // left is C:\APP\DATA and OLD is not tried twice.
    struct Case {
        bool appIsFile;
        const char* typed;
        const char* left;
        std::vector<std::string> attempts;
        const char* made;  // below drive C's directory
    } cases[] = {
        {false,
         "C:\\APP\\DATA\\OLD",
         "C:\\APP\\DATA\\OLD",
         {"C:\\APP\\DATA\\OLD 3", "C:\\APP\\DATA 3", "C:\\APP 0", "C:\\APP\\DATA 0",
          "C:\\APP\\DATA\\OLD 0"},
         "APP/DATA/OLD"},
        {true,
         "C:\\APP\\DATA\\OLD",
         "C:\\APP\\DATA",
         {"C:\\APP\\DATA\\OLD 3", "C:\\APP\\DATA 3", "C:\\APP 5", "C:\\APP\\DATA 3"},
         nullptr},
        {false, "C:\\WORK", "C:\\WORK", {"C:\\WORK 5"}, nullptr},
        {false, "WORK", "C:\\WORK\\WORK", {"C:\\WORK\\WORK 0"}, "WORK/WORK"},
        {false, " C:\\ AP P\\ ", "C:\\APP", {"C:\\APP 0"}, "APP"},
        {false,
         "NEW\\SUB",
         "C:\\WORK\\NEW\\SUB",
         {"C:\\WORK\\NEW\\SUB 3", "C:\\WORK\\NEW 0", "C:\\WORK\\NEW\\SUB 0"},
         "WORK/NEW/SUB"},
        // The walk upward stops below the drive's root, also on a drive
        // that is not there or under a name DOS refuses.
        {false,
         "Q:\\APP\\DATA",
         "Q:\\APP\\DATA",
         {"Q:\\APP\\DATA 3", "Q:\\APP 3", "Q:\\APP\\DATA 3"},
         nullptr},
        {false, "C:\\A<B", "C:\\A<B", {"C:\\A<B 3"}, nullptr},
    };
    for (const Case& k : cases) {
        // Only the contents are rebuilt; the current directory stays C:\WORK, which the relative
        // cases "WORK" and "NEW\SUB" depend on, so WORK must be made again.
        fs::remove_all(c);
        fs::create_directories(c + "/WORK");
        if (k.appIsFile) std::ofstream(c + "/APP") << "x";
        size_t start = pc.machine.Log().Events().size();
        Text255 path = MakeText(Lit(k.typed));
        MakeDirTree(path);
        EXPECT_EQ(Str(path), k.left) << k.typed;
        std::vector<std::string> attempts;
        // The first six characters of an event are dropped, leaving path and result. All new
        // events are compared, so an extra or reordered attempt fails too.
        for (const std::string& e : EventsSince(start)) attempts.push_back(e.substr(6));
        EXPECT_EQ(attempts, k.attempts) << k.typed;
        if (k.made) {
            EXPECT_TRUE(fs::is_directory(c + "/" + k.made)) << k.typed;
        }
        // A file in the way is left alone.
        if (k.appIsFile) {
            EXPECT_TRUE(fs::is_regular_file(c + "/APP")) << k.typed;
        }
    }
}

}  // namespace
