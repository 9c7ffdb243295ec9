// The demo's DOS product from its folders to an installed tree: built by
// kestral-prep build onto three 360K diskettes of the DOS installer and our
// archives, read by mtools and fsck.fat, and installed on the virtual PC,
// which takes the block from A:\INSTALL.EXE and runs each archive through
// the host's kestral-extract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "demo_product.h"
#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// The product is built once: the demo's description and text files, the
// filler its generator writes.
class DosProduct : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir;
        built = BuildDemoProduct(work->path(), KESTRAL_PREP_PATH);
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override {
        if (!fs::exists(KESTRAL_INSTALL_EXE_PATH)) GTEST_SKIP() << "no DOS build of INSTALL.EXE";
        ASSERT_EQ(built.Status, 0) << built.Output;
        fs::create_directories(C());
    }
    void TearDown() override { fs::remove_all(C()); }

    static fs::path Product() { return built.Product; }
    static fs::path Dist() { return built.Dist; }
    static fs::path C() { return work->path() / "c"; }
    static std::vector<std::string> Floppy(const fs::path& dist) {
        std::string disks;
        for (int n = 1; n <= 3; ++n)
            disks += (n > 1 ? "," : "") + (dist / ("DISK" + std::to_string(n))).string();
        return {"--floppy",          "A=" + disks, "--drive",
                "C=" + C().string(), "--program",  "A:\\INSTALL.EXE"};
    }
    ScriptRun Install(const fs::path& dist, const std::string& script,
                      std::vector<std::string> more = {}) {
        std::vector<std::string> args = Floppy(dist);
        args.insert(args.end(), more.begin(), more.end());
        return RunScript(*work, args, script);
    }

    static TempDir* work;
    static DemoProduct built;
};

TempDir* DosProduct::work = nullptr;
DemoProduct DosProduct::built;

TEST_F(DosProduct, BuildsThreeDiskettesThatDosToolsRead) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("diskette " + std::to_string(n));
        const std::string name = "DISK" + std::to_string(n);
        const fs::path image = Dist() / (name + ".IMG");
        ASSERT_TRUE(fs::exists(image));
        EXPECT_EQ(fs::file_size(image), 368640u);
        std::string out;
        EXPECT_EQ(CaptureCommand("fsck.fat -n " + Quote(image), &out), 0) << out;
        ASSERT_EQ(CaptureCommand("mdir -i " + Quote(image) + " ::", &out), 0) << out;
        // Each file of the diskette's folder is in its image, byte for byte.
        for (const auto& [file, bytes] : FileTree(Dist() / name)) {
            std::string base = fs::path(file).stem().string();
            EXPECT_NE(out.find(base), std::string::npos) << file << " not in\n" << out;
            std::string copied;
            ASSERT_EQ(CaptureCommand("mtype -i " + Quote(image) + " ::" + file, &copied), 0)
                << copied;
            EXPECT_TRUE(copied == bytes) << file << " differs in " << name << ".IMG";
        }
    }
    EXPECT_TRUE(fs::exists(Dist() / "DISK1" / "INSTALL.EXE"));
    EXPECT_FALSE(fs::exists(Dist() / "DISK4"));
}

// The images themselves, as shipped, give the same installation as the
// folders, and are never written.
TEST_F(DosProduct, InstallsOnTheHostFromTheThreeImages) {
    std::string disks;
    std::vector<std::string> before;
    for (int n = 1; n <= 3; ++n) {
        fs::path image = Dist() / ("DISK" + std::to_string(n) + ".IMG");
        disks += (n > 1 ? "," : "") + image.string();
        before.push_back(ReadBytes(image));
    }
    ScriptRun run = RunScript(*work, {"--floppy", "A=" + disks, "--drive", "C=" + C().string()},
                              DemoInstallScript);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("block A:\\INSTALL.EXE"));
    EXPECT_TRUE(run.Logged("insert A 3"));
    std::map<std::string, std::string> installed = FileTree(C() / "KDOS");
    EXPECT_EQ(TreeDifference(installed, DemoInstalledTree(Product())), "");
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(ReadBytes(Dist() / ("DISK" + std::to_string(n) + ".IMG")) ==
                    before[static_cast<size_t>(n - 1)])
            << "DISK" << n << ".IMG was written";
}

TEST_F(DosProduct, InstallsOnTheHostFromTheThreeDiskettes) {
    ScriptRun run = Install(Dist(), DemoInstallScript);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    // The block came from the diskette's INSTALL.EXE, not the host's own.
    EXPECT_TRUE(run.Logged("block A:\\INSTALL.EXE"));
    EXPECT_TRUE(run.Logged("insert A 3"));
    for (const char* archive : {"KDOS1.EXE", "KDOS2.EXE", "KDOS3.EXE"})
        EXPECT_TRUE(run.Logged("exec " + std::string(archive))) << archive;

    std::map<std::string, std::string> installed = FileTree(C() / "KDOS");
    EXPECT_EQ(TreeDifference(installed, DemoInstalledTree(Product())), "");
}

// The extractor asks before it replaces a file, with a single-key read;
// the installer answers Y (a refusal would fail the installation).
TEST_F(DosProduct, AnExistingFileIsReplacedWhenTheInstallerAnswersY) {
    fs::create_directories(C() / "KDOS" / "DOCS");
    std::ofstream(C() / "KDOS" / "DOCS" / "FILES.TXT") << "an older list\r\n";
    const std::string begin = "expect Press <Enter> to begin installation\nkey Enter\n";
    std::string script = DemoInstallScript;
    ASSERT_EQ(script.rfind(begin, 0), 0u);
    script.insert(begin.size(),
                  "expect Directory of this name already exists. Continue?\nkey Enter\n");
    ScriptRun run = Install(Dist(), script);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(ReadBytes(C() / "KDOS" / "DOCS" / "FILES.TXT"),
              ReadBytes(Product() / "BASE" / "DOCS" / "FILES.TXT"));
}

// A few bytes changed in the data of a stored file: the extractor's CRC
// check finds them, and the installation fails.
TEST_F(DosProduct, ACorruptedArchiveFailsTheInstallation) {
    const fs::path bad = work->path() / "bad";
    fs::remove_all(bad);
    fs::copy(Dist(), bad, fs::copy_options::recursive);
    const fs::path archive = bad / "DISK2" / "KDOS2.EXE";
    std::string bytes = ReadBytes(archive);
    ASSERT_GT(bytes.size(), 100016u);
    for (size_t i = 100000; i < 100016; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

    ScriptRun run = Install(bad, R"(expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
insert A 2
expect CRC error in
expect CONSULT YOUR SUPPLIER
key Enter
)");
    EXPECT_EQ(run.Status, 2) << run.Stderr;
    EXPECT_TRUE(run.Logged("exec KDOS2.EXE"));
    EXPECT_TRUE(run.Logged("end unpack-failed"));
    EXPECT_FALSE(fs::exists(C() / "KDOS" / "DATA" / "SOUNDS.DAT"));
}

// Links planted in the target where the first archive unpacks: a folder
// linked out of the drive and a file linked out fail the installation
// with nothing written outside; a hard link is replaced by the new file,
// the file it shared left as it was.
TEST_F(DosProduct, LinksPlantedInTheTargetAreNeverWrittenThrough) {
    enum Kind { FolderLink, FileLink, HardLink };
    struct Case {
        const char* Name;
        Kind How;
        int Status;
    } cases[] = {
        {"DOCS a symbolic link out", FolderLink, 2},
        {"FILES.TXT a symbolic link out", FileLink, 2},
        {"FILES.TXT a hard link to a file outside", HardLink, 0},
    };
    const fs::path outside = work->path() / "outside";
    const std::string begin = "expect Press <Enter> to begin installation\nkey Enter\n";
    const std::string exists =
        "expect Directory of this name already exists. Continue?\nkey Enter\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(C());
        fs::remove_all(outside);
        fs::create_directories(outside);
        std::ofstream(outside / "SENTINEL.TXT") << "outside the drive\r\n";
        fs::create_directories(C() / "KDOS");
        if (c.How == FolderLink) {
            fs::create_directory_symlink(outside, C() / "KDOS" / "DOCS");
        } else {
            fs::create_directories(C() / "KDOS" / "DOCS");
            if (c.How == FileLink)
                fs::create_symlink(outside / "SENTINEL.TXT", C() / "KDOS" / "DOCS" / "FILES.TXT");
            else
                fs::create_hard_link(outside / "SENTINEL.TXT", C() / "KDOS" / "DOCS" / "FILES.TXT");
        }
        std::string script = DemoInstallScript;
        ASSERT_EQ(script.rfind(begin, 0), 0u);
        script.insert(begin.size(), exists);
        if (c.Status != 0)
            script =
                begin + exists + "expect Cannot create\nexpect CONSULT YOUR SUPPLIER\nkey Enter\n";
        ScriptRun run = Install(Dist(), script);
        EXPECT_EQ(run.Status, c.Status) << run.Stderr;
        EXPECT_EQ(FileTree(outside),
                  (std::map<std::string, std::string>{{"SENTINEL.TXT", "outside the drive\r\n"}}));
        if (c.Status != 0) {
            EXPECT_TRUE(run.Logged("end unpack-failed"));
        } else {
            EXPECT_EQ(ReadBytes(C() / "KDOS" / "DOCS" / "FILES.TXT"),
                      ReadBytes(Product() / "BASE" / "DOCS" / "FILES.TXT"));
        }
    }
}

TEST_F(DosProduct, ATargetDiskTooSmallIsRefused) {
    ScriptRun run = Install(Dist(), R"(expect Press <Enter> to begin installation
key Enter
expect only    1000 available
key Enter
)",
                            {"--free", "C=1000"});
    EXPECT_EQ(run.Status, 2) << run.Stderr;
    EXPECT_TRUE(run.Logged("end no-space"));
    EXPECT_FALSE(run.Logged("exec KDOS1.EXE"));
}

// The script every home runs alike: the closing message right after the
// last archive's pause, its key the only one.
TEST(DosProductWithoutOffers, TheSameScriptAsInDosboxAndQemuInstallsIt) {
    if (!fs::exists(KESTRAL_INSTALL_EXE_PATH)) GTEST_SKIP() << "no DOS build of INSTALL.EXE";
    TempDir work;
    DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithoutStartupOffers);
    ASSERT_EQ(built.Status, 0) << built.Output;
    fs::create_directories(work.path() / "c");
    std::string disks;
    for (int n = 1; n <= 3; ++n)
        disks += (n > 1 ? "," : "") + (built.Dist / ("DISK" + std::to_string(n))).string();
    ScriptRun run = RunScript(work,
                              {"--floppy", "A=" + disks, "--drive",
                               "C=" + (work.path() / "c").string(), "--program", "A:\\INSTALL.EXE"},
                              DemoInstallScriptWithoutOffers);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(FileTree(work.path() / "c" / "KDOS").size(), DemoInstalledTree(built.Product).size());
}

}  // namespace
}  // namespace kestral::e2e
