// The demo's DOS product as a distributor ships it, installed on a whole PC
// in QEMU under FreeDOS: a real BIOS, a diskette controller whose change
// line the diskette swaps raise, a real DOS kernel raising real critical
// errors, and a restart that boots the PC again from C:.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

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

bool HaveSystem() {
    return std::string(KESTRAL_QEMU_SYSTEM_DIR).size() > 0 &&
           fs::exists(fs::path(KESTRAL_QEMU_SYSTEM_DIR) / "KERNEL.SYS");
}

// The diskettes of DIST in drive A and WORK/c as C: on the FreeDOS PC.
ScriptRun InstallInQemu(TempDir& work, const fs::path& dist, int disks, const std::string& script,
                        const std::vector<std::string>& more = {}) {
    fs::path c = work.path() / "c";
    fs::create_directories(c);
    std::vector<std::string> args = {
        "--floppy", "A=" + ImageList(dist, disks), "--drive",   "C=" + c.string(),
        "--system", KESTRAL_QEMU_SYSTEM_DIR,       "--timeout", "300"};
    args.insert(args.end(), more.begin(), more.end());
    return RunScript(work, args, script, KESTRAL_QEMU_PATH);
}

// The demo's script with Yes to the restart: once the PC has booted again
// from C:, AFTER is typed at its prompt.
std::string WithTheRestart(const std::string& after) {
    std::string script = DemoInstallScript;
    size_t at = script.find("expect ReBoot your Computer System ?\nkey Esc\n");
    if (at == std::string::npos) {
        ADD_FAILURE() << "the demo's script asks no restart";
        return script;
    }
    return script.substr(0, at) +
           "expect ReBoot your Computer System ?\nkey Enter\n"
           "expect Open the Diskette Door\ninsert A 0\n"
           "expect C:\\>\n" +
           after;
}

class DosProductInQemu : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir;
        // One file of the product read-only and one dated in 1994, as the
        // archives then keep them: DOS must set both on the installed files.
        built =
            BuildDemoProduct(work->path(), KESTRAL_PREP_PATH, nullptr, [](const fs::path& product) {
                fs::permissions(
                    product / "BASE" / "README.TXT",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
                struct timeval times[2] = {{OldDate, 0}, {OldDate, 0}};
                utimes((product / "BASE" / "DOCS" / "FILES.TXT").c_str(), times);
            });
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override {
        if (!HaveSystem())
            GTEST_SKIP() << "no FreeDOS system files (KERNEL.SYS, COMMAND.COM, BOOT16.BIN): "
                            "configure with -DKESTRAL_QEMU_SYSTEM_DIR=DIR";
        ASSERT_EQ(built.Status, 0) << built.Output;
        fs::remove_all(C());
        fs::create_directories(C());
    }

    static fs::path C() { return work->path() / "c"; }
    ScriptRun Install(const std::string& script, const std::vector<std::string>& more = {}) {
        return InstallInQemu(*work, built.Dist, 3, script, more);
    }
    static std::vector<std::string> Top() {
        std::vector<std::string> top;
        for (const auto& e : fs::directory_iterator(C()))
            top.push_back(e.path().filename().string());
        std::sort(top.begin(), top.end());
        return top;
    }
    static void ExpectTheProductInstalled() {
        std::map<std::string, std::string> installed = FileTree(C() / "KDOS");
        EXPECT_EQ(TreeDifference(installed, DemoInstalledTree(built.Product)), "");
    }

    // 1994-06-15 12:00:00 UTC.
    static constexpr time_t OldDate = 771681600;
    static TempDir* work;
    static DemoProduct built;
};

TempDir* DosProductInQemu::work = nullptr;
DemoProduct DosProductInQemu::built;

TEST_F(DosProductInQemu, InstallsFromTheThreeDisketteImages) {
    ScriptRun run = Install(DemoInstallScript);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("insert A 2"));
    EXPECT_TRUE(run.Logged("insert A 3"));
    ExpectTheProductInstalled();
    // The DOS booted for the run is not left behind.
    EXPECT_EQ(Top(), (std::vector<std::string>{"AUTOEXEC.BAT", "CONFIG.SYS", "KDOS"}));
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), "FILES=20\r\nBUFFERS=20\r\n");
    EXPECT_EQ(ReadBytes(C() / "AUTOEXEC.BAT"), "Path=C:\\KDOS\r\n");
    // The date and the read-only attribute the extractor set through DOS.
    struct stat st {};
    ASSERT_EQ(stat((C() / "KDOS" / "DOCS" / "FILES.TXT").c_str(), &st), 0);
    EXPECT_LE(std::abs(st.st_mtime - OldDate), 2);
    ASSERT_EQ(stat((C() / "KDOS" / "README.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((C() / "KDOS" / "DOCS" / "FILES.TXT").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

// The diskette is taken out while the installer waits for the next one:
// FreeDOS raises a real critical error at the installer's look at the
// drive, which its own handler answers; no DOS question reaches the screen.
TEST_F(DosProductInQemu, AnEmptyDriveAtTheSwapIsTheInstallersToAnswer) {
    std::string script = DemoInstallScript;
    const std::string swap = "expect Remove Disk 1\ninsert A 2\n";
    ASSERT_NE(script.find(swap), std::string::npos);
    fs::path empty = work->path() / "empty-drive.txt";
    script.replace(script.find(swap), swap.size(),
                   "expect Remove Disk 1\ninsert A 0\nexpect Place Disk 2\ndump " + empty.string() +
                       "\ninsert A 2\n");
    ScriptRun run = Install(script);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    ScriptRun shown = LoadDump(empty);
    for (const auto& row : shown.Screen) {
        EXPECT_EQ(row.find("Abort"), std::string::npos) << row;
        EXPECT_EQ(row.find("Fail"), std::string::npos) << row;
    }
    ExpectTheProductInstalled();
}

// The diskette taken out while the command interpreter copies the second
// archive from it. The copy is a child, and the shell would install a
// critical-error handler of its own that asks Abort, Retry; the installer
// keeps its own in place for the child, so the copy fails at once, the
// archive's run with it, and the installation ends as a failed unpacking.
TEST_F(DosProductInQemu, ADisketteTakenOutDuringTheCopyFailsTheUnpacking) {
    std::string script = DemoInstallScript;
    const std::string swap = "expect Remove Disk 1\ninsert A 2\n";
    ASSERT_NE(script.find(swap), std::string::npos);
    script = script.substr(0, script.find(swap)) + swap +
             "expect Fatal Error During Decompression\nkey Enter\n";
    // The installer's fourth program is the copy of KDOS2.EXE: the
    // diskette goes as it starts.
    setenv("KESTRAL_TEST_EJECT_AT_EXEC", "4", 1);
    ScriptRun run = Install(script);
    unsetenv("KESTRAL_TEST_EJECT_AT_EXEC");
    ASSERT_EQ(run.Status, 2) << run.Stderr;
    EXPECT_TRUE(run.Logged("insert A 0"));
    for (const auto& row : run.Screen) EXPECT_EQ(row.find("Abort"), std::string::npos) << row;
    // What the first diskette brought stays.
    EXPECT_TRUE(fs::exists(C() / "KDOS" / "README.TXT"));
}

// A read-only file already where the product goes: DOS refuses to create
// over it, so the extractor clears its attributes and creates it again; the
// new file is the product's, read-only as the archive has it.
TEST_F(DosProductInQemu, AReadOnlyFileInTheTargetIsReplaced) {
    fs::create_directories(C() / "KDOS");
    std::ofstream(C() / "KDOS" / "README.TXT") << "an older read-me\r\n";
    fs::permissions(C() / "KDOS" / "README.TXT",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string begin = "expect Press <Enter> to begin installation\nkey Enter\n";
    std::string script = DemoInstallScript;
    ASSERT_EQ(script.rfind(begin, 0), 0u);
    script.insert(begin.size(),
                  "expect Directory of this name already exists. Continue?\nkey Enter\n");
    ScriptRun run = Install(script);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    ExpectTheProductInstalled();
    struct stat st {};
    ASSERT_EQ(stat((C() / "KDOS" / "README.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

// A real Ctrl-Break, as the keyboard gives it, at the welcome box.
TEST_F(DosProductInQemu, CtrlBreakAtTheWelcomeBoxEnds255) {
    ScriptRun run = Install("expect Press <Enter> to begin installation\nkey Ctrl-Break\n");
    ASSERT_EQ(run.Status, 255) << run.Stderr;
    EXPECT_TRUE(run.Logged("break"));
    std::string log;
    for (const auto& line : run.Log) log += line + "\n";
    EXPECT_TRUE(run.Logged("vectors unchanged")) << log;
    // The screen as it stood: the welcome box.
    bool welcome = false;
    for (const auto& row : run.Screen)
        welcome = welcome || row.find("Press <Enter> to begin installation") != std::string::npos;
    EXPECT_TRUE(welcome);
    // DOS itself never saw the break: it would have echoed ^C over the box.
    for (const auto& row : run.Screen) EXPECT_EQ(row.find("^C"), std::string::npos) << row;
    EXPECT_EQ(Top(), std::vector<std::string>{});
}

// Yes to the restart: the PC boots again from C:, reads the CONFIG.SYS and
// AUTOEXEC.BAT the installer wrote, and the product runs by its name from
// the new PATH.
TEST_F(DosProductInQemu, AfterTheRestartTheProductRunsFromThePath) {
    ScriptRun run = Install(WithTheRestart("type KDEMO\nkey Enter\nexpect KESTRAL DOS DEMO\n"));
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("restart"));
    ExpectTheProductInstalled();
    EXPECT_EQ(ReadBytes(C() / "AUTOEXEC.BAT"), "Path=C:\\KDOS\r\n");
}

// The script every home runs alike: the closing message right after the
// last archive's pause, its key the only one.
TEST(DosProductWithoutOffersInQemu, TheSameScriptAsOnTheHostAndInDosboxInstallsIt) {
    if (!HaveSystem()) GTEST_SKIP() << "no FreeDOS system files";
    TempDir work;
    DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithoutStartupOffers);
    ASSERT_EQ(built.Status, 0) << built.Output;
    ScriptRun run = InstallInQemu(work, built.Dist, 3, DemoInstallScriptWithoutOffers);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(FileTree(work.path() / "c" / "KDOS").size(), DemoInstalledTree(built.Product).size());
}

// The layout-free script of the other homes, on a real DOS: three
// diskettes of 360K and two of 720K from one description.
TEST(DosProductInEveryLayoutInQemu, OneScriptWithInsertAskedInstallsEach) {
    if (!HaveSystem()) GTEST_SKIP() << "no FreeDOS system files";
    for (auto [edit, count] : {std::pair{&WithoutStartupOffers, 3}, std::pair{&For720K, 2}}) {
        SCOPED_TRACE(count);
        TempDir work;
        DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, edit);
        ASSERT_EQ(built.Status, 0) << built.Output;
        ScriptRun run = InstallInQemu(work, built.Dist, count, DemoLayoutFreeScript);
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        EXPECT_TRUE(run.Logged("insert A " + std::to_string(count)));
        EXPECT_EQ(
            TreeDifference(FileTree(work.path() / "c" / "KDOS"), DemoInstalledTree(built.Product)),
            "");
    }
}

// A product built with [build] installer = "SETUP.EXE": without --program
// the run starts the program the build wrote, as a person would.
TEST(DosProductAsSetupExeInQemu, TheProgramTheBuildWroteRunsWithoutProgram) {
    if (!HaveSystem()) GTEST_SKIP() << "no FreeDOS system files";
    TempDir work;
    DemoProduct built =
        BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithSetupExe, [](const fs::path& product) {
            fs::copy_file(KESTRAL_INSTALL_EXE_PATH, product / "SETUP.EXE");
        });
    ASSERT_EQ(built.Status, 0) << built.Output;
    ASSERT_TRUE(fs::exists(built.Dist / "DISK1" / "SETUP.EXE"));
    ASSERT_FALSE(fs::exists(built.Dist / "DISK1" / "INSTALL.EXE"));
    ScriptRun run = InstallInQemu(work, built.Dist, 3, DemoLayoutFreeScript);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(
        TreeDifference(FileTree(work.path() / "c" / "KDOS"), DemoInstalledTree(built.Product)), "");
}

// The attributes a description gives the installed files, as DOS itself
// lists them once the PC has booted again from the target: DIR /AH shows
// only hidden files, DIR /AR only read-only ones.
std::string WithAttributes(std::string description) {
    const std::string base = "source = \"BASE\"\n";
    return description.replace(
        description.find(base), base.size(),
        base + "hidden = [\"DOCS/FILES.TXT\"]\nread_only = [\"KDEMO.BAT\"]\n");
}

TEST(DosProductWithAttributesInQemu, DosListsTheHiddenAndTheReadOnlyFiles) {
    if (!HaveSystem()) GTEST_SKIP() << "no FreeDOS system files";
    TempDir work;
    DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithAttributes);
    ASSERT_EQ(built.Status, 0) << built.Output;
    fs::path hidden = work.path() / "hidden.txt", readOnly = work.path() / "read-only.txt";
    std::string script = WithTheRestart(
        "type DIR /AH C:\\KDOS\\DOCS\nkey Enter\nexpect FILES    TXT\ndump " + hidden.string() +
        "\ntype CLS\nkey Enter\ntype DIR /AR C:\\KDOS\nkey Enter\nexpect KDEMO    BAT\ndump " +
        readOnly.string() + "\n");
    ScriptRun run = InstallInQemu(work, built.Dist, 3, script);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    // Each listing holds its file alone: README.TXT is neither.
    for (const fs::path& dump : {hidden, readOnly}) {
        std::string screen;
        for (const std::string& row : LoadDump(dump).Screen) screen += row + "\n";
        EXPECT_EQ(screen.find("README"), std::string::npos) << screen;
    }
    EXPECT_EQ(
        TreeDifference(FileTree(work.path() / "c" / "KDOS"), DemoInstalledTree(built.Product)), "");
}

}  // namespace
}  // namespace kestral::e2e
