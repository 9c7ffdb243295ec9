// The DOS installer on PCs of less memory, under FreeDOS: what an archive
// it runs is given, and a 512 KB machine. The diskettes are folders here,
// made into diskette images for the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "patched_installer.h"
#include "script_run.h"
#include "temp_dir.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SmallPc : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(KESTRAL_QEMU_SYSTEM_DIR) / "KERNEL.SYS"))
            GTEST_SKIP() << "no FreeDOS system files: configure with -DKESTRAL_QEMU_SYSTEM_DIR=DIR";
        for (auto d : {"disk1", "disk2", "c"}) fs::create_directories(work.path() / d);
        PatchedInstaller()
            .Archive(1, "ZKSARC1.EXE", "ONE")
            .Archive(2, "ZKSARC2.EXE", "TWO")
            .Archive(3, "")
            .Byte(0x1B59, 'N')  // no restart offer
            .WriteFrom(KESTRAL_INSTALL_EXE_PATH, work.path() / "disk1" / "INSTALL.EXE");
        fs::copy_file(KESTRAL_ARCHIVE_COM_PATH, work.path() / "disk1" / "ZKSARC1.EXE");
        fs::copy_file(KESTRAL_ARCHIVE_COM_PATH, work.path() / "disk2" / "ZKSARC2.EXE");
    }
    ScriptRun Install(const std::string& memoryKb) {
        return RunScript(
            work,
            {"--floppy",
             "A=" + (work.path() / "disk1").string() + "," + (work.path() / "disk2").string(),
             "--drive", "C=" + (work.path() / "c").string(), "--system", KESTRAL_QEMU_SYSTEM_DIR,
             "--memory", memoryKb, "--timeout", "200"},
            "expect Press <Enter> to begin installation\nkey Enter\n"
            "expect Remove Disk 1 from Drive A\ninsert A 2\n"
            "expect Update your CONFIG.SYS?\nkey n\n"
            "expect Update your AUTOEXEC.BAT?\nkey n\n"
            "expect Installation Complete - Press any key to continue\nkey Enter\n",
            KESTRAL_QEMU_PATH);
    }
    long ArchiveMemory() { return std::atol(ReadAll(work.path() / "c" / "CHILDMEM.TXT").c_str()); }

    TempDir work;
};

TEST_F(SmallPc, InstallsOnA640KAndA512KMachine) {
    ScriptRun full = Install("640");
    ASSERT_EQ(full.Status, 0) << full.Stderr;
    long given640 = ArchiveMemory();
    EXPECT_EQ(ReadAll(work.path() / "c" / "ZK" / "TWO" / "UNPACKED.TXT"), "hello");
    fs::remove_all(work.path() / "c");
    fs::create_directories(work.path() / "c");

    ScriptRun small = Install("512");
    ASSERT_EQ(small.Status, 0) << small.Stderr;
    long given512 = ArchiveMemory();
    EXPECT_EQ(ReadAll(work.path() / "c" / "ZK" / "TWO" / "UNPACKED.TXT"), "hello");
    // The 128 KB less are the archive's less, to within the reporter's and
    // the BIOS's kilobyte each.
    EXPECT_LE(std::labs(given640 - given512 - 128 * 1024), 2 * 1024) << given640 << " " << given512;
}

}  // namespace
}  // namespace kestral::e2e
