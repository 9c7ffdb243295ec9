// CONFIG.SYS and AUTOEXEC.BAT rewritten through their backups, on real
// files of a virtual PC's drive C:.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "installer/config.h"
#include "installer/startup_files.h"
#include "installer/state.h"
#include "temp_dir.h"
#include "tests/support/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

// Rewrites CONFIG.SYS and AUTOEXEC.BAT in a temporary directory that stands in for drive C:, and
// compares the resulting files byte for byte. A test writes the old file, sets the wanted values
// in InstallConfig and InstallState, runs one update on the virtual PC and reads back the new file
// and, where it matters, the .OLD backup. Tests with several cases share one machine and
// directory, so each case first removes what the last one left. InstallConfig is restored after
// each test, and values a test leaves alone are the shipped ones.
class StartupFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = InstallConfig;
        root = dir.path();
        pc.machine.Drives().MapFixed(3, root.string());
        pc.machine.Drives().SetCurrentDrive(3);
        // Both updates take the boot drive from this path; with it empty they stop at an error
        // box.
        InstallState.CommandInterpreter = Lit("C:\\COMMAND.COM");
        InstallState.TargetDir = Lit("C:\\ZK");
    }
    void TearDown() override { InstallConfig = saved; }

    void Write(const std::string& name, const std::string& content) {
        // Binary mode keeps CR, LF and 1Ah exactly as given, which the line-end and end-of-file
        // cases rely on.
        std::ofstream(root / name, std::ios::binary) << content;
    }
    // A missing file reads as empty text, so an expected "" holds for no file as well as for an
    // empty one.
    std::string Read(const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) { return fs::exists(root / name); }
    template <uint8_t N>
    static void Set(CountedString<N>& s, const std::string& text) {
        // The length is a single byte, so the text may have at most 255 characters.
        s = TextView{reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint8_t>(text.size())};
    }
    // Runs an update; false when the machine stopped the program.
    bool Update(void (*update)(), MachineStop* stop = nullptr) { return pc.Run(update, stop); }

    struct InstallConfig saved;
    VirtualPc pc;
    kestral::e2e::TempDir dir;
    fs::path root;
};

// A number below the wanted one is raised and a higher one kept: with 40 wanted, 30 becomes 40 and
// 1000 stays. ABC is no number and is replaced, a REM line does not count as a setting, and a
// wanted 0 adds no line. Text after 1Ah is not carried over. That literal is split because the F
// of FILES would otherwise be read as part of the hex escape. BUFFERS=20 comes from the shipped
// value.
TEST_F(StartupFiles, ConfigSysLines) {
    struct Case {
        const char* files;
        const char* before;  // nullptr: no CONFIG.SYS
        std::string after;
    } cases[] = {
        {"   40", "files = 30\r\n", "FILES=40\r\nBUFFERS=20\r\n"},
        {"   40", "FILES=40\r\nFILES=99\r\nbuffers=30\r\n",
         "FILES=40\r\nFILES=99\r\nbuffers=30\r\n"},
        {"   40", "FILES=1000\r\nBUFFERS=5\r\n", "FILES=1000\r\nBUFFERS=20\r\n"},
        {"   40", "FILES=ABC\r\n", "FILES=40\r\nBUFFERS=20\r\n"},
        {"   40", "REM FILES=10\r\nDEVICE=X.SYS\n",
         "REM FILES=10\r\nDEVICE=X.SYS\r\nFILES=40\r\nBUFFERS=20\r\n"},
        {"   40", nullptr, "FILES=40\r\nBUFFERS=20\r\n"},
        {"    0", "DOS=HIGH\r\n", "DOS=HIGH\r\nBUFFERS=20\r\n"},
        {"    0", nullptr, "BUFFERS=20\r\n"},
        {"   40",
         "FILES=10\r\n\x1A"
         "FILES=5\r\n",
         "FILES=40\r\nBUFFERS=20\r\n"},
        {"   40", "", "FILES=40\r\nBUFFERS=20\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(none)");
        Set(InstallConfig.FilesValue, c.files);
        fs::remove(root / "CONFIG.SYS");
        // A backup left by the case before would make the check for no backup fail.
        fs::remove(root / "CONFIG.OLD");
        if (c.before) Write("CONFIG.SYS", c.before);
        ASSERT_TRUE(Update(UpdateConfigSys));
        EXPECT_EQ(Read("CONFIG.SYS"), c.after);
        if (c.before) {
            // The backup holds the old bytes unchanged, including a bare LF and whatever follows
            // 1Ah, although the new file has neither.
            EXPECT_EQ(Read("CONFIG.OLD"), c.before);
        }
        EXPECT_FALSE(c.before == nullptr && Exists("CONFIG.OLD"));
    }
}

// Slot 1 stays blank between two filled ones and comes out as an empty line, while nothing is
// written after slot 2. A line of 300 characters is cut to 255.
TEST_F(StartupFiles, ConfigSysExtraLinesOnEveryRunAndLongLinesCut) {
    Set(InstallConfig.ConfigLines[0], "DEVICE=C:\\ZK\\ZK.SYS");
    Set(InstallConfig.ConfigLines[2], "REM the end");
    std::string longLine(300, 'x');
    Write("CONFIG.SYS", longLine + "\r\n");
    ASSERT_TRUE(Update(UpdateConfigSys));
    std::string first =
        std::string(255, 'x') +
        "\r\nFILES=40\r\nBUFFERS=20\r\nDEVICE=C:\\ZK\\ZK.SYS\r\n\r\nREM the end\r\n";
    EXPECT_EQ(Read("CONFIG.SYS"), first);
    // The second run finds FILES and BUFFERS already high enough and leaves them, but appends the
    // extra lines again without looking for earlier copies. Its backup is the first run's result,
    // no longer the user's long line.
    ASSERT_TRUE(Update(UpdateConfigSys));
    EXPECT_EQ(Read("CONFIG.OLD"), first);
    EXPECT_EQ(Read("CONFIG.SYS"), first + "DEVICE=C:\\ZK\\ZK.SYS\r\n\r\nREM the end\r\n");
    EXPECT_EQ(pc.Tones(), (std::vector<std::string>{"tone 897 500", "tone 897 500"}));
}

// Each search-path line gets the target, with a semicolon only if the line does not end in one and
// after trailing blanks are dropped. The target counts as present wherever its characters occur,
// so C:\ZKX already matches C:\ZK. With every line remmed out, even the blank one, no search path
// is left and a new Path line is added at the end.
TEST_F(StartupFiles, AutoexecBatLines) {
    struct Case {
        bool remOut, addPath;
        std::string target;
        const char* before;
        std::string after;
    } cases[] = {
        {false, true, "C:\\ZK", "PATH C:\\DOS\r\n", "PATH C:\\DOS;C:\\ZK\r\n"},
        {false, true, "C:\\ZK", "path=c:\\dos;\r\n", "path=c:\\dos;C:\\ZK\r\n"},
        {false, true, "C:\\ZK", "PATH C:\\ZKX;C:\\DOS\r\n", "PATH C:\\ZKX;C:\\DOS\r\n"},
        {false, true, "C:\\ZK", "PATH C:\\DOS   \r\n", "PATH C:\\DOS;C:\\ZK\r\n"},
        {false, true, "C:\\ZK", "PATH A\r\nSET PATH=B\r\npath b\r\n",
         "PATH A;C:\\ZK\r\nSET PATH=B;C:\\ZK\r\npath b;C:\\ZK\r\n"},
        {false, true, "C:\\ZK", "@ECHO OFF\r\n", "@ECHO OFF\r\nPath=C:\\ZK\r\n"},
        {true, true, "C:\\ZK", "PATH C:\\DOS\r\n\r\nREM x\r\n",
         "REM PATH C:\\DOS\r\nREM \r\nREM REM x\r\nPath=C:\\ZK\r\n"},
        {false, true, "C:", nullptr, "Path=C:\r\n"},
        {false, false, "C:\\ZK", nullptr, ""},
        // A target in lower case is never found in the upper-cased line.
        {false, true, "c:\\zk", "PATH C:\\ZK\r\n", "PATH C:\\ZK;c:\\zk\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(none)");
        InstallConfig.RemOutAutoexec = c.remOut ? 'Y' : 'N';
        // Only a capital Y switches the path on; the lower-case y stands for off here.
        InstallConfig.AddTargetToPath = c.addPath ? 'Y' : 'y';
        Set(InstallState.TargetDir, c.target);
        // An empty first entry keeps the shipped SET line out of the expected files.
        InstallConfig.AutoexecLines[0].Len = 0;
        fs::remove(root / "AUTOEXEC.BAT");
        fs::remove(root / "AUTOEXEC.OLD");
        if (c.before) Write("AUTOEXEC.BAT", c.before);
        ASSERT_TRUE(Update(UpdateAutoexecBat));
        EXPECT_EQ(Read("AUTOEXEC.BAT"), c.after);
    }
}

// Nothing is set here, so the shipped lines and flags decide: one SET line and no Path line. The
// second run does not look for the line it added before.
TEST_F(StartupFiles, ShippedAutoexecLinesAppendedTwice) {
    ASSERT_TRUE(Update(UpdateAutoexecBat));
    EXPECT_EQ(Read("AUTOEXEC.BAT"), "SET ZKDIR=C:\\ZK\r\n");
    ASSERT_TRUE(Update(UpdateAutoexecBat));
    EXPECT_EQ(Read("AUTOEXEC.BAT"), "SET ZKDIR=C:\\ZK\r\nSET ZKDIR=C:\\ZK\r\n");
    EXPECT_EQ(Read("AUTOEXEC.OLD"), "SET ZKDIR=C:\\ZK\r\n");
}

TEST_F(StartupFiles, NoCommandInterpreterMeansNoBootDrive) {
    InstallState.CommandInterpreter.Clear();
    Write("CONFIG.SYS", "FILES=10\r\n");
    // Run still returns true, because a missing boot drive ends the update with a message and does
    // not stop the program.
    for (auto update : {UpdateConfigSys, UpdateAutoexecBat}) {
        pc.machine.PushKey(0x1C0D);  // dismisses the error box
        ASSERT_TRUE(Update(update));
    }
    EXPECT_EQ(Read("CONFIG.SYS"), "FILES=10\r\n");
    EXPECT_FALSE(Exists("CONFIG.OLD"));
    EXPECT_FALSE(Exists("AUTOEXEC.BAT"));
    // Each error box sounds its tone; the update's own closing tone never
    // comes.
    EXPECT_EQ(pc.Tones(), (std::vector<std::string>{"tone 897 500", "tone 897 500"}));
}

TEST_F(StartupFiles, ARefusedRenameStopsTheRunAndKeepsTheUsersFile) {
    Write("CONFIG.SYS", "FILES=10\r\nmine\r\n");
    // A directory named CONFIG.OLD cannot be deleted as a file nor renamed
    // over.
    fs::create_directory(root / "CONFIG.OLD");
    MachineStop stop{};
    EXPECT_FALSE(Update(UpdateConfigSys, &stop));
    EXPECT_EQ(stop.Kind, StopKind::RunError);
    // DOS error 5, access denied, becomes the code of the run-time error that ends the program.
    EXPECT_EQ(stop.Code, 5);
    // The user's file must still be there under its own name, since it could not be moved to the
    // backup's.
    EXPECT_EQ(Read("CONFIG.SYS"), "FILES=10\r\nmine\r\n");
}

}  // namespace
