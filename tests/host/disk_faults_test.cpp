// The built installer on a target disk that fills, and on start-up files
// and a drive root it may not change: it refuses with its messages, never
// crashes, never loses the user's data, and a second run once the fault is
// gone completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "background_run.h"
#include "patched_installer.h"
#include "script_run.h"
#include "tests/support/test_child_script.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int HangMs = 60000;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The immutable flag (chattr +i), where the host lets this process set it.
bool SetImmutable(const fs::path& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

const char* const ToTheEnd =
    "expect Update your CONFIG.SYS?\n"
    "key y\n"
    "expect Update your AUTOEXEC.BAT?\n"
    "key y\n"
    "expect Installation Complete\n"
    "key Enter\n";

class DiskFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto d : {"disk", "c"}) fs::create_directories(outer.path() / d);
        program = PatchedInstaller()
                      .Archive(2, "")
                      .Archive(3, "")
                      .Byte(0x1B59, 'N')            // no restart offer
                      .Text(0x12FA, 8, "       1")  // any disk has room enough
                      .Write(work.path());
    }
    void TearDown() override {
        if (mounted) umount2(C().c_str(), MNT_DETACH);
    }
    fs::path C() const { return outer.path() / "c"; }
    fs::path Disk() const { return outer.path() / "disk"; }
    // Drive C: on a file system of its own of that size, when this process
    // may mount one (root in a sandbox that allows it); otherwise false and
    // the runs go under a file size limit instead.
    bool SmallDisk(int kilobytes) {
        std::string size = "size=" + std::to_string(kilobytes) + "k";
        if (mounted) return mount("tmpfs", C().c_str(), "tmpfs", MS_REMOUNT, size.c_str()) == 0;
        mounted = mount("tmpfs", C().c_str(), "tmpfs", 0, size.c_str()) == 0;
        return mounted;
    }
    void Archive(const std::vector<std::string>& lines) {
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                           (Disk() / "ZKSARC1.EXE").string(), lines));
    }
    // A scripted run; fileSizeLimit < 0 for none.
    ScriptRun Run(const std::string& script, long fileSizeLimit = -1) {
        std::ofstream(work.path() / "run.script") << script;
        fs::path dump = work.path() / "final";
        fs::remove(dump);
        BackgroundRun run;
        if (fileSizeLimit >= 0) run.LimitFileSize(fileSizeLimit);
        EXPECT_TRUE(run.Start({program.string(), "--script", (work.path() / "run.script").string(),
                               "--dump", dump.string(), "--dump-attrs", dump.string() + ".attrs",
                               "--log", (work.path() / "events.log").string(), "--floppy",
                               "A=" + Disk().string(), "--drive", "C=" + C().string()},
                              work.path() / "stderr.txt"));
        int status = run.Wait(HangMs);
        ScriptRun result = LoadDump(dump);
        result.Status = status;
        std::istringstream log(ReadFile(work.path() / "events.log"));
        for (std::string line; std::getline(log, line);) result.Log.push_back(line);
        result.Stderr = ReadFile(work.path() / "stderr.txt");
        return result;
    }
    static std::string Said(const ScriptRun& run) {
        std::string said;
        for (const auto& row : run.Screen) said += row + "\n";
        return said + run.Stderr;
    }
    std::vector<std::string> FilesIn(const fs::path& dir) const {
        std::vector<std::string> names;
        if (!fs::exists(dir)) return names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir outer;
    TempDir work;
    fs::path program;
    bool mounted = false;
};

// The disk fills while the archive unpacks, then while the archive is
// copied to the target; a second run once there is room completes. On a
// host that allows no mount, a file size limit stands in for the full disk.
TEST_F(DiskFaults, AFullTargetThenASecondRun) {
    struct Case {
        const char* Name;
        long Fill;           // what the archive unpacks
        int DiskKb;          // the small disk, or the file size limit
        const char* Failed;  // the program run that failed
    } cases[] = {
        // Room for the archive's copy (some 450 KB), not for what it
        // unpacks.
        {"while the archive unpacks", 2000000, 1024, "exec ZKSARC1.EXE"},
        // No room for the copy.
        {"while the archive is copied", 1000, 256,
         "exec C:\\COMMAND.COM /C copy A:\\ZKSARC1.EXE > Nul"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (mounted) umount2(C().c_str(), MNT_DETACH);
        mounted = false;
        fs::remove_all(C());
        fs::create_directories(C());
        Archive({"fill DATA.BIN " + std::to_string(c.Fill), "exit 0"});
        bool small = SmallDisk(c.DiskKb);
        long limit = small ? -1 : c.DiskKb * 1024L;
        auto full =
            Run("expect Press <Enter> to begin installation\n"
                "key Enter\n"
                "expect Fatal Error During Decompression\n"
                "key Enter\n",
                limit);
        // The archive failed: the installation failed.
        EXPECT_EQ(full.Status, 2) << Said(full);
        auto failed = std::find(full.Log.begin(), full.Log.end(), c.Failed);
        ASSERT_NE(failed, full.Log.end());
        ASSERT_NE(failed + 1, full.Log.end());
        EXPECT_NE(failed[1], "return 0");
        // Nothing half-copied is left behind: no copy, no temporary file.
        for (const auto& name : FilesIn(C() / "ZK")) EXPECT_EQ(name, "DATA.BIN");
        if (small) {
            ASSERT_TRUE(SmallDisk(8192));
        }
        auto again =
            Run("expect Press <Enter> to begin installation\n"
                "key Enter\n"
                "expect Continue?\n"
                "key Enter\n" +
                std::string(ToTheEnd));
        EXPECT_EQ(again.Status, 0) << Said(again);
        EXPECT_EQ(fs::file_size(C() / "ZK" / "DATA.BIN"), static_cast<uintmax_t>(c.Fill));
        EXPECT_EQ(FilesIn(C() / "ZK"), std::vector<std::string>{"DATA.BIN"});
        if (!small) std::printf("No mount allowed here: a file size limit stood in.\n");
    }
}

// Start-up files, their backups and the drive root that may not be
// changed: read-only, and immutable where the host allows the flag. The
// user's CONFIG.SYS and AUTOEXEC.BAT are whole afterwards, as themselves or
// as their .OLD.
TEST_F(DiskFaults, StartupFilesThatMayNotChange) {
    enum How { ReadOnly, Immutable };
    // DOS renames a read-only file but neither deletes nor overwrites one;
    // nothing at all can be done to an immutable one. A drive root that
    // takes no new directory makes the target's creation fail, which reads
    // as a target already there: the run ends when it cannot go in. The
    // superuser creates in a read-only directory all the same.
    bool root = geteuid() == 0;
    struct Case {
        const char* Name;  // on C:, "" for its root
        How Fault;
        const char* Ends;  // how the run ends: "" when it completes
    } cases[] = {
        {"CONFIG.SYS", ReadOnly, ""},
        {"CONFIG.SYS", Immutable, "Runtime error 5"},
        {"AUTOEXEC.BAT", ReadOnly, ""},
        {"AUTOEXEC.BAT", Immutable, "Runtime error 5"},
        {"CONFIG.OLD", ReadOnly, "Error - The .OLD file is read-only"},
        {"CONFIG.OLD", Immutable, "Runtime error 5"},
        {"AUTOEXEC.OLD", ReadOnly, "Error - The .OLD file is read-only"},
        {"AUTOEXEC.OLD", Immutable, "Runtime error 5"},
        {"", ReadOnly, root ? "" : "Invalid path"},
        {"", Immutable, "Invalid path"},
    };
    Archive({"exit 0"});
    const std::string config = "FILES=10\r\n";
    const std::string autoexec = "PATH C:\\DOS\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Fault == ReadOnly ? " read-only" : " immutable"));
        fs::permissions(C(), fs::perms::owner_all);
        fs::remove_all(C());
        fs::create_directories(C());
        std::ofstream(C() / "CONFIG.SYS") << config;
        std::ofstream(C() / "AUTOEXEC.BAT") << autoexec;
        std::ofstream(C() / "CONFIG.OLD") << "old config\r\n";
        std::ofstream(C() / "AUTOEXEC.OLD") << "old autoexec\r\n";
        fs::path faulty = C() / c.Name;
        if (c.Fault == ReadOnly) {
            fs::permissions(
                faulty, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        } else if (!SetImmutable(faulty, true)) {
            std::printf("The host lets this process set no immutable flag: skipped.\n");
            continue;
        }
        bool refusedTarget = *c.Name == 0 && *c.Ends;
        auto run =
            Run("expect Press <Enter> to begin installation\n"
                "key Enter\n" +
                std::string(refusedTarget ? "expect Continue?\nkey Enter\n" : "") + ToTheEnd);
        if (c.Fault == Immutable) SetImmutable(faulty, false);
        if (*c.Ends) {
            EXPECT_NE(Said(run).find(c.Ends), std::string::npos) << Said(run);
            // The script's next expect was never met.
            EXPECT_EQ(run.Status, 65) << Said(run);
        } else {
            EXPECT_EQ(run.Status, 0) << Said(run);
        }
        // Never a loss: the user's files are whole, as themselves or as
        // their backups.
        EXPECT_TRUE(ReadFile(C() / "CONFIG.SYS") == config ||
                    ReadFile(C() / "CONFIG.OLD") == config)
            << Said(run);
        EXPECT_TRUE(ReadFile(C() / "AUTOEXEC.BAT") == autoexec ||
                    ReadFile(C() / "AUTOEXEC.OLD") == autoexec)
            << Said(run);
    }
    fs::permissions(C(), fs::perms::owner_all);
}

}  // namespace
}  // namespace kestral::e2e
