// Measures the CPU time kestral-install uses in a real terminal while the
// installer waits for a key: the goal is under 1% of one core.
//
//   idle_cpu [SECONDS]
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pty_terminal.h"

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
    using kestral::e2e::PtyTerminal;
    using kestral::e2e::TempDir;
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    TempDir c;
    PtyTerminal term;
    if (!term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}) ||
        !term.WaitForText("Installation Complete", 10000)) {
        std::fprintf(stderr, "idle_cpu: the installer did not reach its key wait\n");
        return 1;
    }
    term.WaitQuiet(200, 2000);
    long before = CpuTicks(term.Pid());
    term.WaitQuiet(seconds * 1000 + 1000, seconds * 1000);
    long after = CpuTicks(term.Pid());
    double cpuSeconds = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("idle_cpu: %.3f s of CPU in %d s of waiting for a key = %.2f%% of one core (goal: under 1%%)\n",
                cpuSeconds, seconds, 100.0 * cpuSeconds / seconds);
    term.Send("\r");
    term.WaitExit(5000);
    return 0;
}
