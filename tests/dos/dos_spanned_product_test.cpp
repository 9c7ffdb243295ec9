// A product with a file larger than a diskette, installed in DOSBox by the
// DOS INSTALL.EXE from its 360K images: the DOS extractor of each archive
// joins the file's parts beside it, and the installed tree is the host's,
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "demo_product.h"
#include "script_run.h"
#include "temp_dir.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

TEST(SpannedProductInDosbox, InstallsByteForByteFromTheImages) {
    TempDir work;
    SpannedProduct built = BuildSpannedProduct(work.path(), KESTRAL_PREP_PATH);
    ASSERT_EQ(built.Status, 0) << built.Output;
    ASSERT_GT(built.Diskettes, 5) << built.Output;
    const fs::path c = work.path() / "c";
    fs::create_directories(c);
    std::string disks = "A=" + ImageList(built.Dist, built.Diskettes);
    ScriptRun run =
        RunScript(work, {"--floppy", disks, "--drive", "C=" + c.string(), "--timeout", "400"},
                  SpannedInstallScript(built.Diskettes), KESTRAL_DOSBOX_PATH);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    std::map<std::string, std::string> installed = FileTree(c / "KDOS");
    EXPECT_EQ(TreeDifference(installed, DemoInstalledTree(built.Product)), "");
    EXPECT_EQ(installed["DATA/ATLAS.DAT"].size(), SpannedFileSize);
}

}  // namespace
}  // namespace kestral::e2e
