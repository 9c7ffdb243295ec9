// The built installer run by script against hostile children and the
// signals a CI job or a closed session sends: every way out ends the
// children and everything they started, and a hung child fails the script
// in real time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "background_run.h"
#include "patched_installer.h"
#include "script_run.h"
#include "tests/support/test_child_script.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// How long anything here may take before the test calls it a hang; far
// beyond what a run needs, so no timing is asserted.
constexpr int HangMs = 30000;

class Children : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto d : {"disk", "c"}) fs::create_directories(work.path() / d);
        program = PatchedInstaller()
                      .Archive(2, "")
                      .Archive(3, "")
                      .Byte(0x1B59, 'N')  // no restart offer
                      .Write(work.path());
    }
    fs::path File(const std::string& name) const { return work.path() / name; }
    void Archive(const std::vector<std::string>& lines) {
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                           (work.path() / "disk" / "ZKSARC1.EXE").string(), lines));
    }
    // Starts the installer on a script; the log, dump and standard error
    // land in the work folder.
    // A fresh drive C: each time, so that every run asks the same.
    void Start(const std::string& script, const std::vector<std::string>& env = {}) {
        fs::remove_all(work.path() / "c");
        fs::create_directories(work.path() / "c");
        std::ofstream(File("run.script")) << script;
        ASSERT_TRUE(run.Start({program.string(), "--script", File("run.script").string(), "--dump",
                               File("final").string(), "--log", File("events.log").string(),
                               "--floppy", "A=" + (work.path() / "disk").string(), "--drive",
                               "C=" + (work.path() / "c").string()},
                              File("stderr.txt"), env));
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name));
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    bool Logged(const std::string& event) const {
        std::istringstream in(Read("events.log"));
        for (std::string line; std::getline(in, line);)
            if (line == event) return true;
        return false;
    }

    TempDir work;
    fs::path program;
    BackgroundRun run;
};

const char* const ToTheArchive =
    "expect Press <Enter> to begin installation\n"
    "key Enter\n";
const char* const ToTheEnd =
    "expect Update your CONFIG.SYS?\n"
    "key n\n"
    "expect Update your AUTOEXEC.BAT?\n"
    "key n\n"
    "expect Installation Complete\n"
    "key Enter\n";

// A signal while a child that ignores hang-ups runs: the run ends as in a
// terminal, with its event, its dump, its message and no child left.
TEST_F(Children, ASignalEndsAScriptedRunAndItsChild) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        fs::remove(File("pid"));
        fs::remove(File("final"));
        Archive({"nohup", "pid " + File("pid").string(), "forever"});
        Start(std::string(ToTheArchive) + ToTheEnd);
        pid_t child = WaitForPidFile(File("pid"), HangMs);
        ASSERT_GT(child, 0);
        run.Signal(sig);
        EXPECT_EQ(run.Wait(HangMs), 128 + sig);
        EXPECT_TRUE(ProcessEnds(child, HangMs));
        EXPECT_TRUE(Logged("signal " + std::to_string(sig))) << Read("events.log");
        EXPECT_TRUE(fs::exists(File("final")));
        EXPECT_NE(Read("stderr.txt").find("ended by signal " + std::to_string(sig)),
                  std::string::npos)
            << Read("stderr.txt");
    }
}

// A hang-up ends the run in bounded time even when the orderly end cannot
// finish: here the child is held by a tracer (this test), so the kernel
// never reports its death to the installer, whose wait for it would last
// for good. The run ends all the same, with 128 + SIGHUP.
TEST_F(Children, AHangUpEndsTheRunWhenTheChildCannotBeReaped) {
    Archive({"nohup", "pid " + File("pid").string(), "forever"});
    Start(std::string(ToTheArchive) + ToTheEnd);
    pid_t child = WaitForPidFile(File("pid"), HangMs);
    ASSERT_GT(child, 0);
    if (ptrace(PTRACE_SEIZE, child, nullptr, nullptr) != 0) {
        int why = errno;
        run.Signal(SIGKILL);
        run.Wait(HangMs);
        GTEST_SKIP() << "cannot trace the child: " << std::strerror(why);
    }
    run.Signal(SIGHUP);
    EXPECT_EQ(run.Wait(HangMs), 128 + SIGHUP) << Read("stderr.txt");
    // The child was killed at the deadline; as its tracer, reap it here.
    int status = 0;
    while (waitpid(child, &status, __WALL) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
}

// An installer killed outright cannot clean up; its child goes all the
// same, whatever it does with hang-ups.
TEST_F(Children, AKilledInstallerTakesItsChild) {
    Archive({"nohup", "pid " + File("pid").string(), "forever"});
    Start(std::string(ToTheArchive) + ToTheEnd);
    pid_t child = WaitForPidFile(File("pid"), HangMs);
    ASSERT_GT(child, 0);
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Wait(HangMs), 128 + SIGKILL);
    EXPECT_TRUE(ProcessEnds(child, HangMs));
}

// What a child leaves behind in a session or a process group of its own,
// hang-ups ignored, is ended once the child has ended; the run goes on.
TEST_F(Children, WhatAChildLeavesBehindEndsWithIt) {
    for (std::string way : {"session", "group"}) {
        SCOPED_TRACE(way);
        fs::remove(File("left"));
        Archive({"leave " + way + " " + File("left").string(), "exit 0"});
        Start(std::string(ToTheArchive) + ToTheEnd);
        EXPECT_EQ(run.Wait(HangMs), 0) << Read("stderr.txt");
        pid_t left = WaitForPidFile(File("left"), HangMs);
        ASSERT_GT(left, 0);
        EXPECT_TRUE(ProcessEnds(left, 0));
        EXPECT_TRUE(Logged("return 0"));
    }
}

// A child that never ends, quiet or flooding its output, fails the expect
// after the limit in real time (a short one for the test), and is ended.
TEST_F(Children, AHungChildFailsTheScript) {
    for (std::string how : {"forever", "flood"}) {
        SCOPED_TRACE(how);
        fs::remove(File("pid"));
        Archive({"pid " + File("pid").string(), how});
        Start(std::string(ToTheArchive) + ToTheEnd, {"KESTRAL_TEST_EXPECT_LIMIT_MS=1500"});
        EXPECT_EQ(run.Wait(HangMs), 65);
        EXPECT_NE(Read("stderr.txt").find("not shown after 1500 ms"), std::string::npos)
            << Read("stderr.txt");
        pid_t child = WaitForPidFile(File("pid"), 0);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(ProcessEnds(child, HangMs));
    }
}

// The BEL bytes of a child sound as tones, but while the child runs the
// script's clock follows the real one: a child that rings on and on does
// not run the expect's limit out in a moment of real time.
TEST_F(Children, AChildsBellsLeaveTheExpectLimitToRealTime) {
    std::string bells = "out ";
    for (int i = 0; i < 1200; ++i) bells += "\\x07";
    Archive({bells, "pause 300", "out Nearly done", "pause 300", "exit 0"});
    Start(std::string(ToTheArchive) + "expect Nearly done\n" + ToTheEnd);
    EXPECT_EQ(run.Wait(HangMs), 0) << Read("stderr.txt");
    std::istringstream log(Read("events.log"));
    int tones = 0;
    for (std::string line; std::getline(log, line);) tones += line.rfind("tone 800 ", 0) == 0;
    EXPECT_EQ(tones, 1200);
}

// A child that closes its terminal and standard error, then works on: the
// run waits for it to end and goes on.
TEST_F(Children, AChildThatClosesItsTerminal) {
    Archive({"close", "pause 300", "exit 0"});
    Start(std::string(ToTheArchive) + ToTheEnd);
    EXPECT_EQ(run.Wait(HangMs), 0) << Read("stderr.txt");
    EXPECT_TRUE(Logged("return 0"));
}

}  // namespace
}  // namespace kestral::e2e
