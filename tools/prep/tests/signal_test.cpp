// apply --in-place ended by a signal at every step of the replacement: the
// executable is the old one or the new one, byte for byte, and nothing is
// left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

namespace fs = std::filesystem;

struct Ended {
    bool BySignal = false;
    int Signal = 0;
    int Status = -1;
};

// Runs kestral-prep apply --in-place; `stopAt` names the step at which the
// tool stops itself (empty: it does not), and `signal` is sent there, or
// after `delayUs` when it does not stop.
Ended ApplyAndSignal(const fs::path& description, const fs::path& exe, const std::string& stopAt,
                     int signal, useconds_t delayUs) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!stopAt.empty()) setenv("KESTRAL_PREP_STOP_AT", stopAt.c_str(), 1);
        // Started with the signals at their defaults, as from a shell.
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
        // SIGQUIT's default action would leave a core file in the test's
        // directory.
        struct rlimit none {};
        setrlimit(RLIMIT_CORE, &none);
        execl(KESTRAL_PREP_PATH, KESTRAL_PREP_PATH, "apply", description.c_str(), exe.c_str(),
              "--in-place", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (!stopAt.empty()) {
        waitpid(pid, &status, WUNTRACED);
        EXPECT_TRUE(WIFSTOPPED(status)) << "the tool did not stop at " << stopAt;
        kill(pid, signal);
        kill(pid, SIGCONT);
    } else {
        usleep(delayUs);
        kill(pid, signal);
    }
    waitpid(pid, &status, 0);
    Ended e;
    e.BySignal = WIFSIGNALED(status);
    e.Signal = e.BySignal ? WTERMSIG(status) : 0;
    e.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return e;
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class SignalDuringApply : public ::testing::Test {
  protected:
    void SetUp() override {
        description = dir.Write("product.toml", "product_name = \"Signalled\"\n");
        exe = dir.CopyOfInstaller();
        before = ReadBytes(exe);
        fs::path copy = dir.CopyOfInstaller("NEW.EXE");
        auto apply = RunPrep({"apply", description.string(), copy.string(), "--in-place"});
        ASSERT_EQ(apply.Status, 0) << apply.Err;
        after = ReadBytes(copy);
        fs::remove(copy);
        ASSERT_NE(before, after);
    }

    void ExpectWholeAndAlone(const std::string& when) {
        Bytes now = ReadBytes(exe);
        EXPECT_TRUE(now == before || now == after) << when << ": the executable is mixed";
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"INSTALL.EXE", "product.toml"}))
            << when;
    }

    Scratch dir;
    fs::path description, exe;
    Bytes before, after;
};

TEST_F(SignalDuringApply, AtEveryStepEveryEndingSignalLeavesOneWholeFile) {
    struct Step {
        const char* Name;
        bool Replaced;  // the new executable stands once the tool stops there
    } steps[] = {{"created", false}, {"written", false}, {"closed", false}, {"renamed", true}};
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        for (const Step& step : steps) {
            std::string when = std::string(strsignal(signal)) + " once " + step.Name;
            WriteBytes(exe, before);
            Ended e = ApplyAndSignal(description, exe, step.Name, signal, 0);
            EXPECT_TRUE(e.BySignal && e.Signal == signal)
                << when << ": ended with status " << e.Status << ", signal " << e.Signal;
            ExpectWholeAndAlone(when);
            EXPECT_TRUE(ReadBytes(exe) == (step.Replaced ? after : before)) << when;
        }
    }
}

TEST_F(SignalDuringApply, TermAfterGrowingDelaysLeavesOneWholeFile) {
    for (useconds_t delay = 0; delay <= 6000; delay += 200) {
        WriteBytes(exe, before);
        ApplyAndSignal(description, exe, "", SIGTERM, delay);
        ExpectWholeAndAlone("SIGTERM after " + std::to_string(delay) + " us");
    }
}

}  // namespace
}  // namespace kestral::prep::test
