// The demo's DOS product from its folders to an installed tree: built by
// kestral-prep build onto three 360K diskettes of the DOS installer and our
// archives, read by mtools and fsck.fat, and installed on the virtual PC,
// which takes the block from A:\INSTALL.EXE and runs each archive through
// the host's kestral-extract.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Status and standard output of a command; standard error joins it.
int Capture(const std::string& command, std::string* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return -1;
    char buffer[4096];
    out->clear();
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out->append(buffer, n);
    int status = pclose(pipe.release());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file below `root` by its path from there, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root, const std::string& under = "") {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[under + fs::relative(e.path(), root).string()] = ReadFile(e.path());
    return files;
}

// The product is built once: the demo's description and text files, the
// filler its generator writes.
class DosProduct : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir;
        const fs::path demo = fs::path(KESTRAL_SOURCE_DIR) / "demo" / "dos";
        fs::create_directories(Product());
        fs::copy(demo / "product.toml", Product() / "product.toml");
        fs::copy(demo / "BASE", Product() / "BASE", fs::copy_options::recursive);
        std::string out;
        buildStatus = Capture(Quote(demo / "make-filler") + " " + Quote(Product()), &out);
        if (buildStatus == 0)
            buildStatus = Capture(std::string(Quote(KESTRAL_PREP_PATH)) + " build " +
                                      Quote(Product() / "product.toml") + " -o " + Quote(Dist()),
                                  &buildOutput);
        else
            buildOutput = out;
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override {
        if (!fs::exists(KESTRAL_INSTALL_EXE_PATH)) GTEST_SKIP() << "no DOS build of INSTALL.EXE";
        ASSERT_EQ(buildStatus, 0) << buildOutput;
        fs::create_directories(C());
    }
    void TearDown() override { fs::remove_all(C()); }

    static fs::path Product() { return work->path() / "product"; }
    static fs::path Dist() { return work->path() / "dist"; }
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
    static int buildStatus;
    static std::string buildOutput;
};

TempDir* DosProduct::work = nullptr;
int DosProduct::buildStatus = -1;
std::string DosProduct::buildOutput;

// The whole installation, a diskette swap before each archive that is not
// on the one in the drive.
const char* const InstallScript = R"(expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
insert A 2
expect Install the sounds and the music?
key Enter
expect Remove Disk 2
insert A 3
expect Update your CONFIG.SYS?
key Enter
expect Update your AUTOEXEC.BAT?
key Enter
expect ReBoot your Computer System ?
key Esc
expect Installation Complete - Press any key to continue
key Enter
)";

TEST_F(DosProduct, BuildsThreeDiskettesThatDosToolsRead) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("diskette " + std::to_string(n));
        const std::string name = "DISK" + std::to_string(n);
        const fs::path image = Dist() / (name + ".IMG");
        ASSERT_TRUE(fs::exists(image));
        EXPECT_EQ(fs::file_size(image), 368640u);
        std::string out;
        EXPECT_EQ(Capture("fsck.fat -n " + Quote(image), &out), 0) << out;
        ASSERT_EQ(Capture("mdir -i " + Quote(image) + " ::", &out), 0) << out;
        // Each file of the diskette's folder is in its image, byte for byte.
        for (const auto& [file, bytes] : Tree(Dist() / name)) {
            std::string base = fs::path(file).stem().string();
            EXPECT_NE(out.find(base), std::string::npos) << file << " not in\n" << out;
            std::string copied;
            ASSERT_EQ(Capture("mtype -i " + Quote(image) + " ::" + file, &copied), 0) << copied;
            EXPECT_TRUE(copied == bytes) << file << " differs in " << name << ".IMG";
        }
    }
    EXPECT_TRUE(fs::exists(Dist() / "DISK1" / "INSTALL.EXE"));
    EXPECT_FALSE(fs::exists(Dist() / "DISK4"));
}

TEST_F(DosProduct, InstallsOnTheHostFromTheThreeDiskettes) {
    ScriptRun run = Install(Dist(), InstallScript);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    // The block came from the diskette's INSTALL.EXE, not the host's own.
    EXPECT_TRUE(run.Logged("block A:\\INSTALL.EXE"));
    EXPECT_TRUE(run.Logged("insert A 3"));
    for (const char* archive : {"KDOS1.EXE", "KDOS2.EXE", "KDOS3.EXE"})
        EXPECT_TRUE(run.Logged("exec " + std::string(archive))) << archive;

    std::map<std::string, std::string> expected = Tree(Product() / "BASE");
    expected.merge(Tree(Product() / "DATA1", "DATA/"));
    expected.merge(Tree(Product() / "DATA2", "DATA/"));
    std::map<std::string, std::string> installed = Tree(C() / "KDOS");
    ASSERT_EQ(installed.size(), expected.size());
    for (const auto& [file, bytes] : expected) {
        ASSERT_TRUE(installed.count(file)) << file << " was not installed";
        EXPECT_TRUE(installed[file] == bytes) << file << " differs from its source";
    }
}

// The extractor asks before it replaces a file, with a single-key read;
// the installer answers Y (a refusal would fail the installation).
TEST_F(DosProduct, AnExistingFileIsReplacedWhenTheInstallerAnswersY) {
    fs::create_directories(C() / "KDOS" / "DOCS");
    std::ofstream(C() / "KDOS" / "DOCS" / "FILES.TXT") << "an older list\r\n";
    const std::string begin = "expect Press <Enter> to begin installation\nkey Enter\n";
    std::string script = InstallScript;
    ASSERT_EQ(script.rfind(begin, 0), 0u);
    script.insert(begin.size(),
                  "expect Directory of this name already exists. Continue?\nkey Enter\n");
    ScriptRun run = Install(Dist(), script);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(ReadFile(C() / "KDOS" / "DOCS" / "FILES.TXT"),
              ReadFile(Product() / "BASE" / "DOCS" / "FILES.TXT"));
}

// A few bytes changed in the data of a stored file: the extractor's CRC
// check finds them, and the installation fails.
TEST_F(DosProduct, ACorruptedArchiveFailsTheInstallation) {
    const fs::path bad = work->path() / "bad";
    fs::remove_all(bad);
    fs::copy(Dist(), bad, fs::copy_options::recursive);
    const fs::path archive = bad / "DISK2" / "KDOS2.EXE";
    std::string bytes = ReadFile(archive);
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

}  // namespace
}  // namespace kestral::e2e
