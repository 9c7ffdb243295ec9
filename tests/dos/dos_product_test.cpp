// The demo's DOS product as a distributor ships it: built by kestral-prep
// build onto three 360K diskettes, and installed by the DOS INSTALL.EXE in
// DOSBox, each archive unpacked by the DOS extractor in front of it, the
// diskettes swapped by the script when the installer asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "demo_product.h"
#include "script_run.h"
#include "temp_dir.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

class DosProductInDosbox : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir;
        built = BuildDemoProduct(work->path(), KESTRAL_PREP_PATH);
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override {
        ASSERT_EQ(built.Status, 0) << built.Output;
        fs::remove_all(C());
        fs::create_directories(C());
    }

    static fs::path C() { return work->path() / "c"; }
    // The diskettes as images (DISKn.IMG) or as the folders beside them.
    static std::string Diskettes(const std::string& suffix) {
        std::string disks = "A=";
        for (int n = 1; n <= 3; ++n)
            disks +=
                (n > 1 ? "," : "") + (built.Dist / ("DISK" + std::to_string(n) + suffix)).string();
        return disks;
    }
    ScriptRun Install(const std::string& diskettes, const std::string& script) {
        return RunScript(
            *work, {"--floppy", diskettes, "--drive", "C=" + C().string(), "--timeout", "200"},
            script, KESTRAL_DOSBOX_PATH);
    }
    // The installed product, byte for byte its source folders.
    static void ExpectTheProductInstalled() {
        std::map<std::string, std::string> installed = FileTree(C() / "KDOS");
        EXPECT_EQ(TreeDifference(installed, DemoInstalledTree(built.Product)), "");
    }

    static TempDir* work;
    static DemoProduct built;
};

TempDir* DosProductInDosbox::work = nullptr;
DemoProduct DosProductInDosbox::built;

TEST_F(DosProductInDosbox, InstallsFromTheThreeDisketteImages) {
    ScriptRun run = Install(Diskettes(".IMG"), DemoInstallScript);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("insert A 2"));
    EXPECT_TRUE(run.Logged("insert A 3"));
    ExpectTheProductInstalled();
    // Beside the product, only the start-up files of the boot drive, C:;
    // the shell DOSBox lent it for the run is gone again.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(C())) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"AUTOEXEC.BAT", "CONFIG.SYS", "KDOS"}));
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), "FILES=20\r\nBUFFERS=20\r\n");
    EXPECT_EQ(ReadBytes(C() / "AUTOEXEC.BAT"), "Path=C:\\KDOS\r\n");
}

// The DOS extractor asks before it replaces a file, reading one key; the
// installer answers Y. The diskettes are the folders this time.
TEST_F(DosProductInDosbox, AnExistingFileIsReplacedWhenTheInstallerAnswersY) {
    fs::create_directories(C() / "KDOS" / "DOCS");
    std::ofstream(C() / "KDOS" / "DOCS" / "FILES.TXT") << "an older list\r\n";
    const std::string begin = "expect Press <Enter> to begin installation\nkey Enter\n";
    std::string script = DemoInstallScript;
    ASSERT_EQ(script.rfind(begin, 0), 0u);
    script.insert(begin.size(),
                  "expect Directory of this name already exists. Continue?\nkey Enter\n");
    ScriptRun run = Install(Diskettes(""), script);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    ExpectTheProductInstalled();
}

// A key typed at the closing message is the one it waits for, not one
// swallowed by the look at the keyboard that clears it before it waits:
// the feeder counts only the tests of a program that neither draws nor
// pauses between them, as the host's script runner does.
TEST(DosProductWithoutStartupQuestions, TheKeyAfterTheLastArchiveClosesTheRun) {
    TempDir work;
    DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithoutStartupOffers);
    ASSERT_EQ(built.Status, 0) << built.Output;
    fs::path c = work.path() / "c";
    fs::create_directories(c);
    std::string disks = "A=";
    for (int n = 1; n <= 3; ++n)
        disks += (n > 1 ? "," : "") + (built.Dist / ("DISK" + std::to_string(n))).string();
    ScriptRun run =
        RunScript(work, {"--floppy", disks, "--drive", "C=" + c.string(), "--timeout", "200"},
                  DemoInstallScriptWithoutOffers, KESTRAL_DOSBOX_PATH);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("exit 0"));
    // Nothing was offered: the boot drive holds the product alone.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(c)) top.push_back(e.path().filename().string());
    EXPECT_EQ(top, (std::vector<std::string>{"KDOS"}));
    EXPECT_EQ(FileTree(c / "KDOS").size(), DemoInstalledTree(built.Product).size());
}

// One script for a layout of three diskettes and one of two: the feeder
// reads the prompt on the screen and asks for the diskette it names.
TEST(DosProductInEveryLayout, OneScriptWithInsertAskedInstallsEach) {
    for (auto [edit, count] : {std::pair{&WithoutStartupOffers, 3}, std::pair{&For720K, 2}}) {
        SCOPED_TRACE(count);
        TempDir work;
        DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, edit);
        ASSERT_EQ(built.Status, 0) << built.Output;
        fs::path c = work.path() / "c";
        fs::create_directories(c);
        std::string disks = "A=" + ImageList(built.Dist, count);
        ASSERT_FALSE(fs::exists(built.Dist / ("DISK" + std::to_string(count + 1) + ".IMG")));
        ScriptRun run =
            RunScript(work, {"--floppy", disks, "--drive", "C=" + c.string(), "--timeout", "200"},
                      DemoLayoutFreeScript, KESTRAL_DOSBOX_PATH);
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        EXPECT_TRUE(run.Logged("insert A " + std::to_string(count)));
        EXPECT_EQ(TreeDifference(FileTree(c / "KDOS"), DemoInstalledTree(built.Product)), "");
    }
}

// No prompt on the screen: the script fails as an unmet expect does.
TEST(DosProductInEveryLayout, AnInsertAskedWithoutAPromptFailsTheRun) {
    TempDir work;
    DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH);
    ASSERT_EQ(built.Status, 0) << built.Output;
    fs::create_directories(work.path() / "c");
    ScriptRun run = RunScript(work,
                              {"--floppy", "A=" + (built.Dist / "DISK1.IMG").string(), "--drive",
                               "C=" + (work.path() / "c").string(), "--timeout", "200"},
                              "expect Press <Enter> to begin installation\ninsert A asked\n",
                              KESTRAL_DOSBOX_PATH);
    EXPECT_EQ(run.Status, 65);
    EXPECT_NE(run.Stderr.find("line 2: insert asked: no prompt on the screen asks for a diskette"),
              std::string::npos)
        << run.Stderr;
}

// A product built with [build] installer = "SETUP.EXE": without --program
// the run starts the program the build wrote, as a person would.
TEST(DosProductAsSetupExe, TheProgramTheBuildWroteRunsWithoutProgram) {
    TempDir work;
    DemoProduct built =
        BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithSetupExe, [](const fs::path& product) {
            fs::copy_file(KESTRAL_INSTALL_EXE_PATH, product / "SETUP.EXE");
        });
    ASSERT_EQ(built.Status, 0) << built.Output;
    ASSERT_TRUE(fs::exists(built.Dist / "DISK1" / "SETUP.EXE"));
    ASSERT_FALSE(fs::exists(built.Dist / "DISK1" / "INSTALL.EXE"));
    fs::create_directories(work.path() / "c");
    std::string disks = ImageList(built.Dist, 3);
    ScriptRun run = RunScript(work,
                              {"--floppy", "A=" + disks, "--drive",
                               "C=" + (work.path() / "c").string(), "--timeout", "200"},
                              DemoLayoutFreeScript, KESTRAL_DOSBOX_PATH);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(
        TreeDifference(FileTree(work.path() / "c" / "KDOS"), DemoInstalledTree(built.Product)), "");
}

// A standing order through the many diskettes of a product with a file
// cut over several: the feeder keeps the expect waiting through each swap.
TEST(DosProductInEveryLayout, OneStandingOrderInsertsEveryDisketteOfAManyDisketteProduct) {
    TempDir work;
    SpannedProduct built = BuildSpannedProduct(work.path(), KESTRAL_PREP_PATH);
    ASSERT_EQ(built.Status, 0) << built.Output;
    ASSERT_GT(built.Diskettes, 5) << built.Output;
    fs::path c = work.path() / "c";
    fs::create_directories(c);
    std::string disks = "A=" + ImageList(built.Dist, built.Diskettes);
    ScriptRun run =
        RunScript(work, {"--floppy", disks, "--drive", "C=" + c.string(), "--timeout", "400"},
                  ManyDisketteScript, KESTRAL_DOSBOX_PATH);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("insert A " + std::to_string(built.Diskettes)));
    EXPECT_EQ(TreeDifference(FileTree(c / "KDOS"), DemoInstalledTree(built.Product)), "");
}

}  // namespace
}  // namespace kestral::e2e
