// The demo's DOS product with a record, installed from its images on a
// whole PC under FreeDOS, and taken back by the uninstaller typed at the
// DOS prompt: the start-up files to the byte, what the user changed kept
// and named, the rest of the target gone.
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

TEST(DosUninstallInQemu, TheUninstallerTypedAtThePromptTakesTheInstallationBack) {
    if (std::string(KESTRAL_QEMU_SYSTEM_DIR).empty() ||
        !fs::exists(fs::path(KESTRAL_QEMU_SYSTEM_DIR) / "KERNEL.SYS"))
        GTEST_SKIP() << "no FreeDOS system files (KERNEL.SYS, COMMAND.COM, BOOT16.BIN): "
                        "configure with -DKESTRAL_QEMU_SYSTEM_DIR=DIR";
    TempDir work;
    DemoProduct built = BuildDemoProduct(work.path(), KESTRAL_PREP_PATH, WithUninstall);
    ASSERT_EQ(built.Status, 0) << built.Output;
    const fs::path c = work.path() / "c";
    fs::create_directories(c);
    // Start-up files FreeDOS boots from as they stand, each a line the
    // installation changes and one it leaves.
    const std::string config = "FILES=10\r\nLASTDRIVE=Z\r\n";
    const std::string autoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
    std::ofstream(c / "CONFIG.SYS", std::ios::binary) << config;
    std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << autoexec;
    const std::vector<std::string> pc = {
        "--drive", "C=" + c.string(), "--system", KESTRAL_QEMU_SYSTEM_DIR, "--timeout", "300"};
    std::vector<std::string> install = pc;
    std::string disks = "A=" + ImageList(built.Dist, 3);
    install.insert(install.begin(), {"--floppy", disks});
    ScriptRun installed = RunScript(work, install, DemoInstallScript, KESTRAL_QEMU_PATH);
    ASSERT_EQ(installed.Status, 0) << installed.Stderr;
    std::string record = ReadBytes(c / "KDOS" / "KESTRAL.REC");
    EXPECT_EQ(record.rfind("KESTRAL RECORD 2\r\n", 0), 0u) << record;
    const std::string sounds = ReadBytes(c / "KDOS" / "DATA" / "SOUNDS.DAT");
    EXPECT_NE(record.find("\r\nFILE DATA\\SOUNDS.DAT 250000 "), std::string::npos) << record;
    EXPECT_NE(record.find(" " + RecordCrc(sounds) + "\r\n"), std::string::npos) << record;
    EXPECT_NE(ReadBytes(c / "CONFIG.SYS"), config);
    EXPECT_NE(ReadBytes(c / "AUTOEXEC.BAT"), autoexec);

    std::ofstream(c / "KDOS" / "README.TXT", std::ios::binary | std::ios::app)
        << "my own notes\r\n";
    const std::string changed = ReadBytes(c / "KDOS" / "README.TXT");
    std::vector<std::string> remove = pc;
    remove.insert(remove.end(), {"--program", "C:\\KDOS\\UNINSTAL.EXE"});
    ScriptRun removed = RunScript(work, remove, R"(expect Remove Kestral DOS Demo from C:\KDOS?
key Y
expect Changed since the installation, and kept:
expect README.TXT
expect Kestral DOS Demo removed - Press any key
key Enter
)",
                                  KESTRAL_QEMU_PATH);
    EXPECT_EQ(removed.Status, 0) << removed.Stderr;
    EXPECT_EQ(ReadBytes(c / "CONFIG.SYS"), config);
    EXPECT_EQ(ReadBytes(c / "AUTOEXEC.BAT"), autoexec);
    std::map<std::string, std::string> left = FileTree(c / "KDOS");
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left["README.TXT"], changed);
    EXPECT_TRUE(left.count("KESTRAL.REC"));
    // Beside the target only the start-up files and their backups.
    std::map<std::string, std::string> rest = FileTree(c);
    for (const auto& [file, bytes] : rest)
        EXPECT_TRUE(file.rfind("KDOS/", 0) == 0 || file == "CONFIG.SYS" || file == "AUTOEXEC.BAT" ||
                    file == "CONFIG.OLD" || file == "AUTOEXEC.OLD")
            << file;
}

}  // namespace
}  // namespace kestral::e2e
