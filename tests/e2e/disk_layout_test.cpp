// The diskettes as a DOS user meets them (a loose README.TXT on disk 1,
// chosen volume labels, installed files hidden or read-only as the
// description says) and scripts that serve every layout of one product on
// diskettes: the demo's DOS product built for 360K, 720K and 1.44M.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo_product.h"
#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

std::string WithDiskOne(std::string d) {
    d = WithoutStartupOffers(d);
    const std::string base = "source = \"BASE\"\n";
    d.replace(d.find(base), base.size(),
              base + "hidden = [\"DOCS/FILES.TXT\"]\nread_only = [\"KDEMO.BAT\"]\n");
    return d + R"(label = "kdos #"
labels = ["KDOS SETUP"]

[[build.files]]
source = "BASE/README.TXT"

[[build.files]]
source = "FILE_ID.DIZ"
diskette = "last"
)";
}

const char* const LayoutFreeScript = DemoLayoutFreeScript;

class DiskLayout : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir;
        built = BuildDemoProduct(
            work->path(), KESTRAL_PREP_PATH, WithDiskOne, [](const fs::path& product) {
                std::ofstream(product / "FILE_ID.DIZ", std::ios::binary) << "Kestral DOS Demo\r\n";
            });
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override {
        if (!fs::exists(KESTRAL_INSTALL_EXE_PATH)) GTEST_SKIP() << "no DOS build of INSTALL.EXE";
        ASSERT_EQ(built.Status, 0) << built.Output;
        fs::remove_all(C());
        fs::create_directories(C());
    }

    static fs::path C() { return work->path() / "c"; }
    // The product built again for `size` into its own folder, from the same
    // description.
    static fs::path BuildFor(const std::string& size) {
        fs::path dist = work->path() / ("dist-" + size);
        std::string out;
        if (fs::exists(dist)) return dist;
        int status = CaptureCommand(Quote(KESTRAL_PREP_PATH) + " build " +
                                        Quote(built.Product / "product.toml") + " --diskette " +
                                        size + " -o " + Quote(dist),
                                    &out);
        EXPECT_EQ(status, 0) << out;
        return dist;
    }
    static int Diskettes(const fs::path& dist) {
        int n = 0;
        while (fs::exists(dist / ("DISK" + std::to_string(n + 1) + ".IMG"))) ++n;
        return n;
    }
    ScriptRun Install(const fs::path& dist, const std::string& script) {
        std::string images = ImageList(dist, Diskettes(dist));
        return RunScript(*work, {"--floppy", "A=" + images, "--drive", "C=" + C().string()},
                         script);
    }

    static TempDir* work;
    static DemoProduct built;
};

TempDir* DiskLayout::work = nullptr;
DemoProduct DiskLayout::built;

TEST_F(DiskLayout, TheImagesHoldTheLooseFilesUnderTheChosenLabels) {
    const fs::path dist = built.Dist;
    ASSERT_EQ(Diskettes(dist), 3);
    std::string out;
    ASSERT_EQ(CaptureCommand("minfo -i " + Quote(dist / "DISK1.IMG"), &out), 0) << out;
    EXPECT_NE(out.find("disk label=\"KDOS SETUP "), std::string::npos) << out;
    for (auto [disk, label] : {std::pair{2, "KDOS 2"}, std::pair{3, "KDOS 3"}}) {
        fs::path image = dist / ("DISK" + std::to_string(disk) + ".IMG");
        ASSERT_EQ(CaptureCommand("mdir -i " + Quote(image) + " ::", &out), 0) << out;
        EXPECT_NE(out.find(std::string("Volume in drive : is ") + label), std::string::npos) << out;
    }
    // Loose on the diskettes named, byte for byte, plain files there.
    for (auto [disk, file, source] : {std::tuple{1, "README.TXT", "BASE/README.TXT"},
                                      std::tuple{3, "FILE_ID.DIZ", "FILE_ID.DIZ"}}) {
        fs::path image = dist / ("DISK" + std::to_string(disk) + ".IMG");
        std::string bytes;
        ASSERT_EQ(CaptureCommand("mtype -i " + Quote(image) + " ::" + file, &bytes), 0) << bytes;
        EXPECT_EQ(bytes, ReadBytes(built.Product / source)) << file;
        ASSERT_EQ(CaptureCommand("mattrib -i " + Quote(image) + " ::" + file, &out), 0) << out;
        EXPECT_EQ(out.substr(0, 4), "  A ") << out;
        EXPECT_EQ(ReadBytes(dist / ("DISK" + std::to_string(disk)) / file), bytes);
    }
    EXPECT_FALSE(fs::exists(dist / "DISK2" / "README.TXT"));
    ASSERT_EQ(CaptureCommand("fsck.fat -n " + Quote(dist / "DISK1.IMG"), &out), 0) << out;
    // The archive tells the attributes the way every ZIP tool reads them.
    ASSERT_EQ(CaptureCommand("zipinfo " + Quote(dist / "DISK1" / "KDOS1.EXE"), &out), 0) << out;
    EXPECT_NE(out.find("-rw--h-"), std::string::npos) << out;
    EXPECT_NE(out.find("-r-x---     2.0 fat       54"), std::string::npos) << out;
}

TEST_F(DiskLayout, TheInstalledFilesHaveTheAttributesTheDescriptionGives) {
    ScriptRun run = Install(built.Dist, LayoutFreeScript);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    struct stat st {};
    ASSERT_EQ(stat((C() / "KDOS" / "KDEMO.BAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "KDEMO.BAT is not read-only";
    ASSERT_EQ(stat((C() / "KDOS" / "DOCS" / "FILES.TXT").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u) << "a hidden file is not made read-only";
    EXPECT_EQ(ReadBytes(C() / "KDOS" / "DOCS" / "FILES.TXT"),
              ReadBytes(built.Product / "BASE" / "DOCS" / "FILES.TXT"));
    // The loose README.TXT stays on the diskette; the archive's is installed.
    EXPECT_FALSE(fs::exists(C() / "README.TXT"));
}

// One script, three layouts of one description: 3, 2 and 1 diskettes.
TEST_F(DiskLayout, OneScriptInstallsEveryLayout) {
    for (auto [size, count] : {std::pair{"360K", 3}, std::pair{"720K", 2}, std::pair{"1.44M", 1}}) {
        SCOPED_TRACE(size);
        fs::path dist = std::string(size) == "360K" ? built.Dist : BuildFor(size);
        ASSERT_EQ(Diskettes(dist), count);
        fs::remove_all(C());
        fs::create_directories(C());
        ScriptRun run = Install(dist, LayoutFreeScript);
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        for (int n = 2; n <= 3; ++n)
            EXPECT_EQ(run.Logged("insert A " + std::to_string(n)), n <= count) << n;
        EXPECT_EQ(TreeDifference(FileTree(C() / "KDOS"), DemoInstalledTree(built.Product)), "");
    }
}

TEST_F(DiskLayout, AnInsertAskedAtEachPromptTakesTheDisketteItNames) {
    std::string script = R"(expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1 from Drive A
insert A asked
expect Install the sounds and the music?
key Enter
expect Remove Disk 2 from Drive A
insert A 0
expect Place Disk 3 in Drive A
insert A asked
expect Installation Complete - Press any key to continue
key Enter
)";
    ScriptRun run = Install(built.Dist, script);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("insert A 2"));
    EXPECT_TRUE(run.Logged("insert A 3"));
}

TEST_F(DiskLayout, AnInsertAskedWithoutAPromptFailsTheScript) {
    ScriptRun run =
        Install(built.Dist, "expect Press <Enter> to begin installation\ninsert A asked\n");
    EXPECT_EQ(run.Status, 65);
    EXPECT_NE(
        run.Stderr.find(
            "line 2: insert A asked: no prompt on the screen asks for a diskette in drive A:"),
        std::string::npos)
        << run.Stderr;
    // A prompt asking for a diskette the drive lacks: the 360K build's
    // diskettes, but only the first in the drive.
    ScriptRun lacking = RunScript(
        *work,
        {"--floppy", "A=" + (built.Dist / "DISK1.IMG").string(), "--drive", "C=" + C().string()},
        "expect Press <Enter> to begin installation\nkey Enter\n"
        "expect Remove Disk 1 from Drive A\ninsert A asked\n");
    EXPECT_EQ(lacking.Status, 65);
    EXPECT_NE(lacking.Stderr.find("insert A asked: the prompt asks for diskette 2, but drive A: "
                                  "has only 1 diskette"),
              std::string::npos)
        << lacking.Stderr;
}

// A standing order through many diskettes: the expect of the closing
// message waits through every swap, its time counted afresh at each.
TEST(ManyDiskettes, OneStandingOrderInsertsEveryDisketteAsked) {
    if (!fs::exists(KESTRAL_INSTALL_EXE_PATH)) GTEST_SKIP() << "no DOS build of INSTALL.EXE";
    TempDir work;
    SpannedProduct built = BuildSpannedProduct(work.path(), KESTRAL_PREP_PATH);
    ASSERT_EQ(built.Status, 0) << built.Output;
    ASSERT_GT(built.Diskettes, 5) << built.Output;
    fs::create_directories(work.path() / "c");
    std::string disks = ImageList(built.Dist, built.Diskettes);
    // Each swap comes well within 20 seconds of the one before; the whole
    // run takes longer.
    setenv("KESTRAL_TEST_EXPECT_LIMIT_MS", "20000", 1);
    ScriptRun run =
        RunScript(work, {"--floppy", "A=" + disks, "--drive", "C=" + (work.path() / "c").string()},
                  ManyDisketteScript);
    unsetenv("KESTRAL_TEST_EXPECT_LIMIT_MS");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("insert A " + std::to_string(built.Diskettes)));
    EXPECT_EQ(
        TreeDifference(FileTree(work.path() / "c" / "KDOS"), DemoInstalledTree(built.Product)), "");
}

}  // namespace
}  // namespace kestral::e2e
