// Measures the CPU time kestral-install uses in a real terminal while the
// installer waits: for a key (goal: under 1% of one core), or for the
// diskette door to open before a restart (goal: under 2%).
//
//   idle_cpu [key|door] [SECONDS]
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "patched_installer.h"
#include "pty_terminal.h"
#include "tests/support/test_child_script.h"

namespace {

// utime + stime of a process, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name may hold blanks; the fields after it are fixed.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
    using kestral::e2e::PatchedInstaller;
    using kestral::e2e::PtyTerminal;
    using kestral::e2e::TempDir;
    std::string mode = argc > 1 ? argv[1] : "key";
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    TempDir c;
    TempDir disk;
    PtyTerminal term;
    bool ready = false;
    if (mode == "door") {
        // One archive, which unpacks at once; its diskette stays in the
        // drive, so the installer waits for the door before the restart.
        WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, (disk.path() / "ZKSARC1.EXE").string(),
                               {"exit 0"});
        auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(c.path());
        ready = term.Start({program.string(), "--floppy", "A=" + disk.path().string(), "--drive",
                            "C=" + c.path().string()}) &&
                term.WaitForText("Press <Enter>", 10000);
        auto answer = [&](const char* text, const char* key) {
            ready = ready && term.WaitForText(text, 10000) && term.WaitQuiet(200, 2000);
            if (ready) term.Send(key);
        };
        term.WaitQuiet(200, 2000);
        term.Send("\r");
        answer("Update your CONFIG.SYS?", "n");
        answer("Update your AUTOEXEC.BAT?", "n");
        answer("ReBoot your Computer System ?", "\r");
        ready = ready && term.WaitForText("Open the Diskette Door", 10000);
    } else {
        ready = term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}) &&
                term.WaitForText("Installing Quillory", 10000);
    }
    if (!ready) {
        std::fprintf(stderr, "idle_cpu: the installer did not reach its wait\n%s\n",
                     term.Screen().c_str());
        return 1;
    }
    term.WaitQuiet(200, 2000);
    long before = CpuTicks(term.Pid());
    term.WaitQuiet(seconds * 1000 + 1000, seconds * 1000);
    long after = CpuTicks(term.Pid());
    double cpuSeconds =
        static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf(
        "idle_cpu %s: %.3f s of CPU in %d s of waiting = %.2f%% of one core (goal: under %s)\n",
        mode.c_str(), cpuSeconds, seconds, 100.0 * cpuSeconds / seconds,
        mode == "door" ? "2%" : "1%");
    return 0;
}
