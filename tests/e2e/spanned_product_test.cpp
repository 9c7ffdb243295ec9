// A product with a file larger than a diskette: built by kestral-prep build
// onto 360K diskettes, the file cut into parts on several of them, every
// archive read by the standard ZIP tools, and installed on the virtual PC
// from the images, the parts joined by the host's kestral-extract.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "demo_product.h"
#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

class SpannedProductOnTheHost : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir;
        built = BuildSpannedProduct(work->path(), KESTRAL_PREP_PATH);
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override {
        if (!fs::exists(KESTRAL_INSTALL_EXE_PATH)) GTEST_SKIP() << "no DOS build of INSTALL.EXE";
        ASSERT_EQ(built.Status, 0) << built.Output;
        fs::remove_all(C());
        fs::create_directories(C());
    }

    static fs::path C() { return work->path() / "c"; }
    static std::vector<std::string> Images() {
        std::string disks = ImageList(built.Dist, built.Diskettes);
        return {"--floppy", "A=" + disks, "--drive", "C=" + C().string()};
    }

    static TempDir* work;
    static SpannedProduct built;
};

TempDir* SpannedProductOnTheHost::work = nullptr;
SpannedProduct SpannedProductOnTheHost::built;

// Every archive lists and tests cleanly with unzip, zipinfo and Python's
// zipfile; the big file's parts stand in archives of several diskettes.
TEST_F(SpannedProductOnTheHost, EveryArchiveTestsCleanAndTheFileIsInParts) {
    EXPECT_GT(built.Diskettes, 5) << built.Output;
    int withPart = 0, archives = 0;
    for (int n = 1; n <= built.Diskettes; ++n) {
        for (const auto& e : fs::directory_iterator(built.Dist / ("DISK" + std::to_string(n)))) {
            const std::string name = e.path().filename().string();
            if (name == "INSTALL.EXE") continue;
            SCOPED_TRACE(name);
            ++archives;
            std::string out;
            EXPECT_EQ(CaptureCommand("unzip -tq " + Quote(e.path()), &out), 0) << out;
            ASSERT_EQ(CaptureCommand("zipinfo -1 " + Quote(e.path()), &out), 0) << out;
            if (out.find("ATLAS.DAT") != std::string::npos) ++withPart;
            EXPECT_EQ(
                CaptureCommand("python3 -c 'import sys, zipfile; "
                               "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                                   Quote(e.path()),
                               &out),
                0)
                << out;
        }
    }
    EXPECT_GE(archives, built.Diskettes);
    EXPECT_GE(withPart, 4);
}

TEST_F(SpannedProductOnTheHost, InstallsByteForByteFromTheImages) {
    ScriptRun run = RunScript(*work, Images(), SpannedInstallScript(built.Diskettes));
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("insert A " + std::to_string(built.Diskettes)));
    std::map<std::string, std::string> expected = DemoInstalledTree(built.Product);
    std::map<std::string, std::string> installed = FileTree(C() / "KDOS");
    ASSERT_TRUE(expected.count("DATA/ATLAS.DAT"));
    EXPECT_EQ(expected["DATA/ATLAS.DAT"].size(), SpannedFileSize);
    EXPECT_EQ(TreeDifference(installed, expected), "");
}

// Esc at the prompt for a diskette in the middle of the file's parts: the
// installation ends, nothing stands under the file's own name, and what the
// parts so far made stays as DATA\ATLAS.$$$ (docs/distributors.md).
TEST_F(SpannedProductOnTheHost, CancelledBetweenPartsLeavesNoFileUnderItsName) {
    std::string script =
        "expect Press <Enter> to begin installation\nkey Enter\n"
        "expect Remove Disk 1\ninsert A 2\n"
        "expect Remove Disk 2\nkey Esc\n"
        "expect Installation\nkey Enter\n";
    ScriptRun run = RunScript(*work, Images(), script);
    EXPECT_NE(run.Status, 0) << run.Stderr;
    EXPECT_FALSE(fs::exists(C() / "KDOS" / "DATA" / "ATLAS.DAT"));
    EXPECT_TRUE(fs::exists(C() / "KDOS" / "DATA" / "ATLAS.$$$"));
}

}  // namespace
}  // namespace kestral::e2e
