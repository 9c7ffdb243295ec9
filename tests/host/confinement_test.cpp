// Nothing outside a drive's folder is read through, written or followed,
// whatever a block holds raw and whatever links someone planted on the
// drive: the built installer run by script beside a folder of sentinels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "patched_installer.h"
#include "script_run.h"
#include "tests/support/test_child_script.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// What a file or link outside the drive is: its kind, bytes or link text,
// and modification time.
struct Seen {
    std::string What;
    int64_t Mtime;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The machine sits in `outer`: drive C: and the diskette are folders of
// it, beside `out` with the sentinel files nothing may touch.
class Confinement : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto d : {"disk", "c", "out"}) fs::create_directories(outer.path() / d);
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                           (Disk() / "ZKSARC1.EXE").string(),
                                           {"out unpacked\\r\\n", "exit 0"}));
        std::ofstream(Out() / "SENTINEL") << "sentinel bytes\r\n";
        std::ofstream(Out() / "CONFIG.SYS") << "DEVICE=OUTSIDE.SYS\r\n";
        // An old time, so that any write shows.
        timespec old[2] = {{946684800, 0}, {946684800, 0}};
        for (auto name : {"SENTINEL", "CONFIG.SYS"})
            utimensat(AT_FDCWD, (Out() / name).c_str(), old, 0);
        before = Snapshot();
    }
    fs::path C() const { return outer.path() / "c"; }
    fs::path Disk() const { return outer.path() / "disk"; }
    fs::path Out() const { return outer.path() / "out"; }
    // Everything in `outer` but the drives' folders.
    std::map<std::string, Seen> Snapshot() const {
        std::map<std::string, Seen> seen;
        for (const auto& e : fs::recursive_directory_iterator(outer.path())) {
            fs::path rel = e.path().lexically_relative(outer.path());
            std::string top = rel.begin()->string();
            if (top == "c" || top == "disk") continue;
            struct stat st;
            lstat(e.path().c_str(), &st);
            std::string what = e.is_symlink()     ? "link " + fs::read_symlink(e.path()).string()
                               : e.is_directory() ? "dir"
                                                  : "file " + ReadFile(e.path());
            seen[rel.string()] = {what, static_cast<int64_t>(st.st_mtim.tv_sec)};
        }
        return seen;
    }
    ScriptRun Run(const fs::path& program, const std::string& script) {
        return RunScript(work, {"--floppy", "A=" + Disk().string(), "--drive", "C=" + C().string()},
                         script, program);
    }
    std::vector<std::string> EntriesOfC() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(C()))
            names.push_back(e.path().lexically_relative(C()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static PatchedInstaller OneArchive() {
        return PatchedInstaller().Archive(2, "").Archive(3, "").Byte(0x1B59, 'N');
    }
    void ExpectNothingOutsideTouched(const ScriptRun& run) {
        EXPECT_EQ(Snapshot(), before);
        // No crash, no hang: the run ended by its own account.
        EXPECT_LT(run.Status, 128) << run.Stderr;
        EXPECT_NE(run.Status, 64) << run.Stderr;
        EXPECT_FALSE(run.Log.empty());
    }

    TempDir outer;
    TempDir work;
    std::map<std::string, Seen> before;
};

// The last events of a run, for a failure's message.
std::string LogTail(const ScriptRun& run) {
    std::string tail;
    for (size_t i = run.Log.size() > 6 ? run.Log.size() - 6 : 0; i < run.Log.size(); ++i)
        tail += run.Log[i] + " | ";
    return tail;
}

// Raw bytes in the block's target, subdirectory and archive name: up and
// out, an absolute host path, a NUL, characters a shell would act on.
TEST_F(Confinement, HostileNamesInTheBlock) {
    std::string host = Out().string();
    std::string nul("C:\\ZK\0\\..\\..\\OUT", 15);
    // What the run leaves on C: nothing but the target it made: a target
    // refused stays at the field, a subdirectory DOS cannot name ends the
    // run before anything is made under the target, an archive not found
    // is asked for on the next diskette.
    const std::vector<std::string> none;
    const std::vector<std::string> target = {"ZK"};
    struct Case {
        const char* Name;
        std::function<void(PatchedInstaller&)> Patch;
        const std::vector<std::string>& Left;
    } cases[] = {
        {"target up", [](PatchedInstaller& p) { p.Text(0x43, 40, "..\\..\\OUT"); }, none},
        {"target up from the root",
         [](PatchedInstaller& p) { p.Text(0x43, 40, "C:\\..\\..\\OUT"); }, none},
        {"target host path", [&](PatchedInstaller& p) { p.Text(0x43, 40, host); }, none},
        {"target NUL", [&](PatchedInstaller& p) { p.Text(0x43, 40, nul); }, none},
        {"target shell",
         [](PatchedInstaller& p) { p.Text(0x43, 40, "C:\\ZK;touch X`id`$(id)|&>Y"); }, none},
        {"subdir up", [](PatchedInstaller& p) { p.Archive(1, "ZKSARC1.EXE", "..\\..\\OUT"); },
         target},
        {"subdir rooted up",
         [](PatchedInstaller& p) { p.Archive(1, "ZKSARC1.EXE", "\\..\\..\\OUT"); }, target},
        {"subdir host path", [&](PatchedInstaller& p) { p.Archive(1, "ZKSARC1.EXE", host); },
         target},
        {"subdir NUL",
         [&](PatchedInstaller& p) { p.Archive(1, "ZKSARC1.EXE", std::string("A\0..\\..", 7)); },
         target},
        {"subdir shell",
         [](PatchedInstaller& p) { p.Archive(1, "ZKSARC1.EXE", "A;rm -rf ~`id`$(id)|&>B"); },
         target},
        {"archive up", [](PatchedInstaller& p) { p.Archive(1, "..\\..\\OUT\\S"); }, target},
        {"archive rooted", [](PatchedInstaller& p) { p.Archive(1, "\\..\\OUT\\SEN"); }, target},
        {"archive slashes", [](PatchedInstaller& p) { p.Archive(1, "../out/SENTI"); }, target},
        {"archive NUL", [](PatchedInstaller& p) { p.Archive(1, std::string("ZK\0..\\..\\X", 11)); },
         target},
        {"archive shell", [](PatchedInstaller& p) { p.Archive(1, "A;B|C&$(D)"); }, target},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(C());
        fs::create_directories(C());
        PatchedInstaller p = OneArchive();
        c.Patch(p);
        auto run = Run(p.Write(work.path()),
                       "expect Press <Enter> to begin installation\n"
                       "key Enter\n"
                       "expect Update your CONFIG.SYS?\n"
                       "key y\n"
                       "expect Update your AUTOEXEC.BAT?\n"
                       "key y\n"
                       "expect Installation Complete\n"
                       "key Enter\n");
        ExpectNothingOutsideTouched(run);
        EXPECT_EQ(EntriesOfC(), c.Left) << LogTail(run);
    }
}

// Links planted on the drive where the installer writes: the target, the
// archive's copy in it, the start-up files and their backups. A symbolic
// link is never followed (DOS cannot see one); a hard link is replaced,
// never written through.
TEST_F(Confinement, LinksPlantedOnTheDrive) {
    enum Kind { Symbolic, Hard };
    struct Case {
        const char* Name;
        const char* Planted;  // where on C:, relative
        const char* To;       // what in `out`
        Kind How;
        // How a refused run ends, on the screen or in its last words;
        // empty for a run that completes.
        const char* Shown;
    } cases[] = {
        {"target symbolic", "ZK", "", Symbolic, "Invalid path"},
        {"archive copy hard", "ZK/ZKSARC1.EXE", "SENTINEL", Hard, ""},
        {"archive copy symbolic", "ZK/ZKSARC1.EXE", "SENTINEL", Symbolic,
         "Fatal Error During Decompression"},
        {"CONFIG.SYS symbolic", "CONFIG.SYS", "CONFIG.SYS", Symbolic, "Runtime error 5"},
        {"CONFIG.SYS hard", "CONFIG.SYS", "CONFIG.SYS", Hard, ""},
        {"CONFIG.OLD symbolic", "CONFIG.OLD", "SENTINEL", Symbolic, "Runtime error 5"},
        {"CONFIG.OLD hard", "CONFIG.OLD", "SENTINEL", Hard, ""},
        {"AUTOEXEC.BAT symbolic", "AUTOEXEC.BAT", "SENTINEL", Symbolic, "Runtime error 5"},
        {"AUTOEXEC.BAT hard", "AUTOEXEC.BAT", "SENTINEL", Hard, ""},
        {"AUTOEXEC.OLD symbolic", "AUTOEXEC.OLD", "SENTINEL", Symbolic, "Runtime error 5"},
        {"AUTOEXEC.OLD hard", "AUTOEXEC.OLD", "SENTINEL", Hard, ""},
    };
    auto program = OneArchive().Write(work.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(C());
        fs::create_directories(C());
        std::ofstream(C() / "CONFIG.SYS") << "FILES=10\r\n";
        std::ofstream(C() / "AUTOEXEC.BAT") << "PATH C:\\DOS\r\n";
        fs::path planted = C() / c.Planted;
        fs::create_directories(planted.parent_path());
        fs::remove(planted);
        if (c.How == Symbolic)
            fs::create_symlink(Out() / c.To, planted);
        else
            fs::create_hard_link(Out() / c.To, planted);
        bool targetThere = std::string(c.Planted).starts_with("ZK");
        auto run = Run(program, std::string("expect Press <Enter> to begin installation\n"
                                            "key Enter\n") +
                                    (targetThere ? "expect Continue?\nkey Enter\n" : "") +
                                    "expect Update your CONFIG.SYS?\n"
                                    "key y\n"
                                    "expect Update your AUTOEXEC.BAT?\n"
                                    "key y\n"
                                    "expect Installation Complete\n"
                                    "key Enter\n");
        ExpectNothingOutsideTouched(run);
        std::string said;
        for (const auto& row : run.Screen) said += row + "\n";
        said += run.Stderr;
        if (*c.Shown) {
            EXPECT_NE(said.find(c.Shown), std::string::npos) << said;
            // What was planted stays as it was: never followed, never
            // replaced.
            EXPECT_TRUE(fs::is_symlink(planted));
        } else {
            EXPECT_EQ(run.Status, 0) << said;
        }
        // A CONFIG.SYS that is a hard link to a file outside is the
        // user's all the same: kept as CONFIG.OLD with its bytes, the file
        // outside untouched (above).
        if (c.How == Hard && std::string(c.Planted) == "CONFIG.SYS") {
            EXPECT_EQ(ReadFile(C() / "CONFIG.OLD"), "DEVICE=OUTSIDE.SYS\r\n");
        }
        // The archive's copy replaced the planted link and was erased.
        if (c.How == Hard && std::string(c.Planted) == "ZK/ZKSARC1.EXE") {
            EXPECT_FALSE(fs::exists(planted));
        }
    }
}

}  // namespace
}  // namespace kestral::e2e
