// The demo's DOS product with a record, in DOSBox: the DOS INSTALL.EXE
// keeps the record and copies itself into the target, and that copy,
// started from there, takes the installation back on DOS's own file
// services: the start-up files to the byte, what the user changed kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "demo_product.h"
#include "script_run.h"
#include "temp_dir.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

TEST(DosUninstallInDosbox, TheCopyInTheTargetTakesTheInstallationBack) {
    TempDir work;
    DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithUninstall);
    ASSERT_EQ(built.Status, 0) << built.Output;
    const fs::path c = work.path() / "c";
    fs::create_directories(c);
    const std::string config = "FILES=10\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n";
    const std::string autoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
    std::ofstream(c / "CONFIG.SYS", std::ios::binary) << config;
    std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << autoexec;
    std::string disks = "A=";
    for (int n = 1; n <= 3; ++n)
        disks += (n > 1 ? "," : "") + (built.Dist / ("DISK" + std::to_string(n))).string();
    ScriptRun install =
        RunScript(work, {"--floppy", disks, "--drive", "C=" + c.string(), "--timeout", "200"},
                  DemoInstallScript, KESTRAL_DOSBOX_PATH);
    ASSERT_EQ(install.Status, 0) << install.Stderr;
    std::string record = ReadBytes(c / "KDOS" / "KESTRAL.REC");
    EXPECT_EQ(record.rfind("KESTRAL RECORD 2\r\n", 0), 0u) << record;
    EXPECT_NE(record.find("\r\nFILE DATA\\SOUNDS.DAT 250000 "), std::string::npos) << record;
    EXPECT_NE(record.find("\r\nAUTOEXEC.BAT + PATH C:\\DOS;C:\\KDOS\r\n"), std::string::npos);
    EXPECT_EQ(ReadBytes(c / "KDOS" / "UNINSTAL.EXE"),
              ReadBytes(built.Dist / "DISK1" / "INSTALL.EXE"));

    std::ofstream(c / "KDOS" / "README.TXT", std::ios::app) << "my own notes\r\n";
    ScriptRun remove = RunScript(
        work,
        {"--drive", "C=" + c.string(), "--program", "C:\\KDOS\\UNINSTAL.EXE", "--timeout", "200"},
        R"(expect Remove Kestral DOS Demo from C:\KDOS?
key Y
expect README.TXT
expect Kestral DOS Demo removed - Press any key
key Enter
)",
        KESTRAL_DOSBOX_PATH);
    EXPECT_EQ(remove.Status, 0) << remove.Stderr;
    EXPECT_EQ(ReadBytes(c / "CONFIG.SYS"), config);
    EXPECT_EQ(ReadBytes(c / "AUTOEXEC.BAT"), autoexec);
    std::map<std::string, std::string> left = FileTree(c / "KDOS");
    EXPECT_EQ(left.size(), 2u);
    EXPECT_TRUE(left.count("README.TXT"));
    EXPECT_TRUE(left.count("KESTRAL.REC"));
}

}  // namespace
}  // namespace kestral::e2e
