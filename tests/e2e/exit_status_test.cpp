// How a run of the real kestral-install ends, as a batch file or a CI job
// sees it: the exit status and the end's name in the event log; and the
// ends that used to come without a word (a target DOS cannot make, a start
// directory that has gone, a relative target on the search path).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "patched_installer.h"
#include "script_run.h"
#include "test_child_script.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kAddTargetToPath = 0x144C;
constexpr size_t kAskRestart = 0x1B59;

class ExitStatus : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto d : {"disk1", "disk2", "c"}) fs::create_directories(work.path() / d);
    }
    fs::path Disk(int n) { return work.path() / ("disk" + std::to_string(n)); }
    fs::path C() { return work.path() / "c"; }
    // Empty diskettes and drive C:, for the next case.
    void Fresh() {
        for (const fs::path& d : {Disk(1), Disk(2), C()}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
    }
    ScriptRun Run(const fs::path& program, const std::string& script,
                  std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--floppy", "A=" + Disk(1).string() + "," + Disk(2).string(),
                                      "--drive", "C=" + C().string()};
        args.insert(args.end(), more.begin(), more.end());
        return RunScript(work, args, script, program);
    }
    void Child(const std::vector<std::string>& script) {
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                           (Disk(1) / "ZKSARC1.EXE").string(), script));
    }
    // One archive, no restart question.
    fs::path OneArchive() {
        return PatchedInstaller()
            .Archive(2, "")
            .Archive(3, "")
            .Byte(kAskRestart, 'N')
            .Write(work.path());
    }

    TempDir work;
};

const std::string kBegin =
    "expect Press <Enter> to begin installation\n"
    "key Enter\n";
const std::string kDeclineStartupFiles =
    "expect Update your CONFIG.SYS?\n"
    "key n\n"
    "expect Update your AUTOEXEC.BAT?\n"
    "key n\n";

TEST_F(ExitStatus, EachEndHasItsStatusAndName) {
    struct Case {
        std::string name;
        std::function<fs::path()> setUp;
        std::string script;
        std::vector<std::string> args;
        int status;
        std::string end;
    } cases[] = {
        {"ran to its end",
         [&] {
             Child({"exit 0"});
             return OneArchive();
         },
         kBegin + kDeclineStartupFiles +
             "expect Installation Complete\n"
             "key Enter\n",
         {},
         0,
         "completed"},
        {"Esc at the target field",
         [&] { return OneArchive(); },
         "expect Press <Enter> to begin installation\n"
         "key Esc\n"
         "expect Installation Aborted by Operator\n"
         "key Enter\n",
         {},
         1,
         "cancelled-at-target"},
        {"Esc after a refusal at the field",
         [&] { return OneArchive(); },
         "expect Press <Enter> to begin installation\n"
         "key F5\n"
         "type C:\n"
         "key Enter\n"
         "expect Invalid Path\n"
         "key Enter\n"
         "key Esc\n"
         "expect Installation Aborted by Operator\n"
         "key Enter\n",
         {},
         1,
         "cancelled-at-target"},
        {"Esc at a disk-swap prompt",
         [&] { return PatchedInstaller().Write(work.path()); },
         kBegin + "expect Place Disk 2 in Drive A\n"
                  "key Esc\n"
                  "wait 4\n"
                  "key Enter\n",
         {},
         1,
         "cancelled-at-disk-swap"},
        {"not enough free space",
         [&] { return OneArchive(); },
         kBegin + "expect available\n"
                  "key Enter\n",
         {"--free", "C=1000"},
         2,
         "no-space"},
        {"no archives to copy",
         [&] {
             return PatchedInstaller().Archive(1, "").Archive(2, "").Archive(3, "").Write(
                 work.path());
         },
         kBegin + "expect No Executable Files to Copy\n"
                  "key Enter\n"
                  "expect Installation Aborted\n"
                  "key Enter\n",
         {},
         2,
         "no-archives"},
        {"an archive that failed to unpack",
         [&] {
             Child({"exit 3"});
             return OneArchive();
         },
         kBegin + "expect Fatal Error During Decompression\n"
                  "key Enter\n",
         {},
         2,
         "unpack-failed"},
        {"a child's fatal decompression error (ended by a break)",
         [&] {
             Child({"sigint"});
             return OneArchive();
         },
         kBegin + "expect Fatal Error During Decompression\n"
                  "key Enter\n",
         {},
         2,
         "unpack-failed"},
        {"an archive subdirectory DOS cannot make",
         [&] {
             Child({"exit 0"});
             return PatchedInstaller()
                 .Archive(1, "ZKSARC1.EXE", "SUBDIRECTORY")
                 .Archive(2, "")
                 .Archive(3, "")
                 .Write(work.path());
         },
         kBegin,
         {},
         2,
         "bad-subdir"},
        {"a start-up file that could not be written",
         [&] {
             Child({"exit 0"});
             std::ofstream(C() / "CONFIG.SYS") << "FILES=10\r\n";
             std::ofstream(C() / "CONFIG.OLD") << "kept\r\n";
             chmod((C() / "CONFIG.OLD").c_str(), 0444);
             return OneArchive();
         },
         kBegin + "expect Update your CONFIG.SYS?\n"
                  "key y\n"
                  "expect Error - The .OLD file is read-only\n"
                  "key Enter\n"
                  "expect Update your AUTOEXEC.BAT?\n"
                  "key n\n"
                  "expect Installation Complete\n"
                  "key Enter\n",
         {},
         2,
         "startup-file-failed"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        fs::path program = c.setUp();
        auto run = Run(program, c.script, c.args);
        EXPECT_EQ(run.Status, c.status) << run.Stderr;
        EXPECT_TRUE(run.Logged("end " + c.end)) << run.Stderr;
        EXPECT_TRUE(run.Logged("exit " + std::to_string(c.status)));
    }
}

// A break at a prompt ends the run with 255 after the exit procedures, the
// screen left as the break found it; Ctrl-C is the same break.
TEST_F(ExitStatus, ABreakAtThePromptEndsWith255AndTheScreenAsItStood) {
    for (std::string key : {"Ctrl-Break", "Ctrl-C"}) {
        SCOPED_TRACE(key);
        auto run = Run(OneArchive(),
                       "expect Press <Enter> to begin installation\n"
                       "dump " +
                           (work.path() / "prompt").string() +
                           "\n"
                           "key " +
                           key + "\n");
        EXPECT_EQ(run.Status, 255) << run.Stderr;
        ASSERT_GE(run.Log.size(), 2u);
        EXPECT_EQ(run.Log[run.Log.size() - 2], "break");
        EXPECT_EQ(run.Log.back(), "exit 255");
        for (const auto& e : run.Log) EXPECT_NE(e.rfind("end ", 0), 0u) << e;
        auto prompt = LoadDump(work.path() / "prompt");
        ASSERT_EQ(prompt.Screen.size(), 25u);
        EXPECT_EQ(run.Screen, prompt.Screen);
        EXPECT_EQ(run.Attrs, prompt.Attrs);
        EXPECT_EQ(run.Text(3, 2, 31), "Installing Quillory from A: to");
    }
}

// While an archive runs, a break is the archive's: it ends, ended by the
// break (termination type 1), and the installer reports a failed unpacking.
TEST_F(ExitStatus, ABreakWhileAnArchiveRunsIsTheArchives) {
    for (std::string key : {"Ctrl-Break", "Ctrl-C"}) {
        SCOPED_TRACE(key);
        Fresh();
        // Longer than any test runs: only the break ends it.
        Child({"out Working\\r\\n", "pause 60000", "exit 0"});
        auto run = Run(OneArchive(), kBegin +
                                         "expect Working\n"
                                         "key " +
                                         key +
                                         "\n"
                                         "expect Fatal Error During Decompression\n"
                                         "key Enter\n");
        EXPECT_EQ(run.Status, 2) << run.Stderr;
        auto at = std::find(run.Log.begin(), run.Log.end(), "break");
        ASSERT_NE(at, run.Log.end());
        ASSERT_NE(++at, run.Log.end());
        EXPECT_EQ(*at, "return 256");
        EXPECT_TRUE(run.Logged("end unpack-failed"));
        EXPECT_EQ(run.Log.back(), "exit 2");
    }
}

// Names DOS cannot make as typed are refused at the field with the message
// of a bad directory name, and nothing is made.
TEST_F(ExitStatus, TargetsDosCannotMakeAreRefusedAtTheField) {
    std::ofstream(C() / "README") << "a file";
    for (std::string typed :
         {"C:\\ABCDEFGHI", "C:\\APP.1", "C:\\CON", "C:\\LPT1\\APP", "C:\\nul", "C:\\README\\APP"}) {
        SCOPED_TRACE(typed);
        auto run = Run(OneArchive(),
                       "expect Press <Enter> to begin installation\n"
                       "key F5\n"
                       "type " +
                           typed +
                           "\n"
                           "key Enter\n"
                           "expect Invalid path\n"
                           "key Enter\n"
                           "key Esc\n"
                           "expect Installation Aborted by Operator\n"
                           "key Enter\n");
        EXPECT_EQ(run.Status, 1) << run.Stderr;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(C())) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"README"});
    }
}

// A medium the host will not write on is DOS's write protection: a refusal
// at the field, not the question for an existing directory and a stop.
TEST_F(ExitStatus, AReadOnlyMediumIsRefusedAtTheField) {
    // A directory the host refuses to write in, whoever runs the tests.
    const char* readOnly = "/sys";
    if (mkdir("/sys/kestral-probe", 0777) == 0 ||
        (errno != EROFS && errno != EACCES && errno != EPERM))
        GTEST_SKIP() << "no read-only directory on this host";
    auto run = Run(OneArchive(),
                   "expect Press <Enter> to begin installation\n"
                   "key F5\n"
                   "type D:\\APP\n"
                   "key Enter\n"
                   "expect Invalid path\n"
                   "key Enter\n"
                   "key Esc\n"
                   "expect Installation Aborted by Operator\n"
                   "key Enter\n",
                   {"--drive", std::string("D=") + readOnly});
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_TRUE(run.Logged("mkdir D:\\APP 150")) << [&] {
        std::string all;
        for (const auto& e : run.Log) all += e + "\n";
        return all;
    }();
}

// The diskette the installer was started from is taken out before the end
// (as the restart asks, and a user who then declines it does): the end
// comes back to the target drive's root instead of a runtime error.
TEST_F(ExitStatus, TheEndSurvivesAStartDriveWithoutItsDiskette) {
    Child({"exit 0"});
    auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(work.path());
    auto run = Run(program, kBegin + kDeclineStartupFiles +
                                "expect ReBoot your Computer System ?\n"
                                "insert A 0\n"
                                "key n\n"
                                "expect Installation Complete\n"
                                "key Enter\n");
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("Runtime error"), std::string::npos) << run.Stderr;
    EXPECT_TRUE(run.Logged("end completed"));
}

// A target typed without drive or parents (APP) goes on the search path as
// the full path of the directory made, on the current drive A:.
TEST_F(ExitStatus, ARelativeTargetGoesOnThePathInFull) {
    Child({"exit 0"});
    auto program = PatchedInstaller()
                       .Archive(2, "")
                       .Archive(3, "")
                       .Byte(kAskRestart, 'N')
                       .Byte(kAddTargetToPath, 'Y')
                       .Write(work.path());
    auto run = Run(program,
                   "expect Press <Enter> to begin installation\n"
                   "key F5\n"
                   "type APP\n"
                   "key Enter\n"
                   "expect Update your CONFIG.SYS?\n"
                   "key n\n"
                   "expect Update your AUTOEXEC.BAT?\n"
                   "key y\n"
                   "expect Installation Complete\n"
                   "key Enter\n");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    std::ifstream in(C() / "AUTOEXEC.BAT", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Path=A:\\APP\r\nSET ZKDIR=C:\\ZK\r\n");
    EXPECT_TRUE(fs::is_directory(Disk(1) / "APP"));
}

}  // namespace
}  // namespace kestral::e2e
