// The terminal front end measured in a real pseudo-terminal, against the
// goals it is built for; prints one table, figures beside goals.
//
//   frontend_bench [SECONDS_PER_WAIT] [LINES]
//
// Latency: the time from a key written to the installer's terminal to the
// first byte it writes back (the echo at the target field). Wake-ups: the
// installer's context switches per second while it waits (each sleep that
// ends is one). CPU: its time on the processor (/proc/PID/schedstat) over
// the wait. Child output: the wall time of a chatty child's writes under
// the installer against the same child under a bare pseudo-terminal reader,
// seven interleaved runs: the best of each side, beside the ratio of the
// medians and of the CPU both sides used (child included).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/pty_run.h"
#include "patched_installer.h"
#include "pty_terminal.h"
#include "tests/support/test_child_script.h"

extern char** environ;

namespace {

using kestral::e2e::PatchedInstaller;
using kestral::e2e::PtyTerminal;
using kestral::e2e::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Nanoseconds the process has run on a processor.
long long RunNs(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    f >> ns;
    return ns;
}

// Context switches of the process: each wake-up from a sleep is one.
long long Switches(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long long total = 0;
    while (std::getline(f, line))
        if (line.starts_with("voluntary_ctxt_switches:") ||
            line.starts_with("nonvoluntary_ctxt_switches:"))
            total += std::stoll(line.substr(line.find(':') + 1));
    return total;
}

struct Row {
    std::string What;
    std::string Figure;
    std::string Goal;
    bool Met;
};
std::vector<Row> rows;

void Add(const std::string& what, const std::string& figure, const std::string& goal, bool met) {
    rows.push_back({what, figure, goal, met});
}

std::string Fixed(double v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Idle {
    double WakeupsPerSecond;
    double CpuPercent;
};

// Watches the installer for `seconds` while it waits, reading what it
// writes so nothing it does is held up.
Idle Watch(PtyTerminal& term, int seconds) {
    term.WaitQuiet(300, 3000);
    long long switches = Switches(term.Pid());
    long long ns = RunNs(term.Pid());
    auto t0 = Clock::now();
    term.WaitQuiet(seconds * 1000 + 1000, seconds * 1000);
    double wall = Seconds(t0, Clock::now());
    Idle idle;
    idle.WakeupsPerSecond = static_cast<double>(Switches(term.Pid()) - switches) / wall;
    idle.CpuPercent = 100.0 * static_cast<double>(RunNs(term.Pid()) - ns) / 1e9 / wall;
    return idle;
}

struct Echo {
    double MedianMs;
    double WorstMs;
    size_t MinBytes;
    size_t MaxBytes;
};

// Types at the target field: a letter, then Backspace, over and over; each
// key's time to the first byte back and the bytes it costs.
Echo TimeEchoes(PtyTerminal& term, int keys) {
    std::vector<double> ms;
    Echo echo{0, 0, static_cast<size_t>(-1), 0};
    for (int i = 0; i < keys; ++i) {
        term.WaitQuiet(100, 2000);
        size_t before = term.Output().size();
        auto t0 = Clock::now();
        term.Send(i % 2 == 0 ? "a" : "\x7f");
        pollfd pfd{term.MasterFd(), POLLIN, 0};
        if (poll(&pfd, 1, 2000) <= 0) continue;
        ms.push_back(1000.0 * Seconds(t0, Clock::now()));
        term.WaitQuiet(100, 2000);
        size_t bytes = term.Output().size() - before;
        echo.MinBytes = std::min(echo.MinBytes, bytes);
        echo.MaxBytes = std::max(echo.MaxBytes, bytes);
    }
    echo.MedianMs = Median(ms);
    echo.WorstMs = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    return echo;
}

bool StartAtTarget(PtyTerminal& term, const TempDir& c, bool mouse) {
    std::vector<std::string> argv{KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()};
    if (!mouse) argv.push_back("--no-mouse");
    return term.Start(argv) && term.WaitForText("Installing Quillory from C: to", 10000) &&
           term.WaitQuiet(300, 3000);
}

void MeasureTarget(int seconds) {
    for (bool mouse : {true, false}) {
        TempDir c;
        PtyTerminal term;
        if (!StartAtTarget(term, c, mouse)) {
            Add("target field", "did not start", "", false);
            continue;
        }
        Echo echo = TimeEchoes(term, 40);
        std::string with = mouse ? "mouse on" : "mouse off";
        Add("key to screen, " + with + " (median / worst)",
            Fixed(echo.MedianMs, 2) + " / " + Fixed(echo.WorstMs, 2) + " ms", "<= 2 ms",
            echo.MedianMs <= 2.0);
        if (mouse) {
            Add("bytes for a one-key edit",
                std::to_string(echo.MinBytes) + "-" + std::to_string(echo.MaxBytes), "1-9",
                echo.MinBytes >= 1 && echo.MaxBytes <= 9);
            Idle idle = Watch(term, seconds);
            Add("wake-ups/s at the target field", Fixed(idle.WakeupsPerSecond, 2), "<= 1",
                idle.WakeupsPerSecond <= 1.0);
            Add("idle CPU at the target field", Fixed(idle.CpuPercent, 3) + "%", "<= 0.05%",
                idle.CpuPercent <= 0.05);
            // The question the root as a target asks.
            term.Send("\x1b[H");
            term.Send("C:\\\x1b[3~\x1b[3~\r");
            if (term.WaitForText("Install in root directory?", 5000)) {
                Idle q = Watch(term, seconds);
                Add("wake-ups/s at a question", Fixed(q.WakeupsPerSecond, 2), "<= 1",
                    q.WakeupsPerSecond <= 1.0);
                Add("idle CPU at a question", Fixed(q.CpuPercent, 3) + "%", "<= 0.05%",
                    q.CpuPercent <= 0.05);
            } else {
                Add("a question", "not reached", "", false);
            }
        }
    }
}

// The diskette door before a restart: one archive, whose diskette stays in.
void MeasureDoor(int seconds) {
    TempDir work, disk, c;
    WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, (disk.path() / "ZKSARC1.EXE").string(),
                           {"exit 0"});
    auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(work.path());
    PtyTerminal term;
    bool ready = term.Start({program.string(), "--floppy", "A=" + disk.path().string(), "--drive",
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
    if (!ready) {
        Add("diskette door", "not reached", "", false);
        return;
    }
    Idle idle = Watch(term, seconds);
    Add("wake-ups/s at the diskette door", Fixed(idle.WakeupsPerSecond, 2),
        "<= 1 (one drive look a second)", idle.WakeupsPerSecond <= 1.05);
    Add("idle CPU at the diskette door", Fixed(idle.CpuPercent, 3) + "%", "<= 0.1%",
        idle.CpuPercent <= 0.1);
}

// The disk-swap prompt: it pauses 100 ms at a time and looks at the drive
// every 3 seconds; its rhythm is 10 steps a second.
void MeasureSwap(int seconds) {
    TempDir work, disk1, disk2, c;
    WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, (disk1.path() / "ZKSARC1.EXE").string(),
                           {"exit 0"});
    WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, (disk2.path() / "ZKSARC2.EXE").string(),
                           {"exit 0"});
    auto program = PatchedInstaller()
                       .Archive(1, "ZKSARC1.EXE")
                       .Archive(2, "ZKSARC2.EXE")
                       .Archive(3, "")
                       .Byte(0x1B59, 'N')
                       .Write(work.path());
    PtyTerminal term;
    bool ready = term.Start({program.string(), "--floppy",
                             "A=" + disk1.path().string() + "," + disk2.path().string(), "--drive",
                             "C=" + c.path().string()}) &&
                 term.WaitForText("Press <Enter>", 10000) && term.WaitQuiet(200, 2000);
    if (ready) term.Send("\r");
    ready = ready && term.WaitForText("Remove Disk 1 from Drive A", 10000);
    if (!ready) {
        Add("disk-swap prompt", "not reached", "", false);
        return;
    }
    Idle idle = Watch(term, seconds);
    Add("wake-ups/s at the disk-swap prompt", Fixed(idle.WakeupsPerSecond, 2),
        "10 (one a 100 ms step)", idle.WakeupsPerSecond <= 10.5);
}

// ------------------------------------------------------- child output

std::string ChattyPath() {
    return CHATTY_CHILD_PATH;
}

// CPU seconds of a process and of the children it has reaped, from
// /proc/PID/stat (utime, stime, cutime, cstime).
double ProcessCpu(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    if (text.empty()) return 0;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 17 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double RusageCpu(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The child's wall time for its writes, and the CPU the whole reading side
// and the child used.
struct RunFigures {
    double Wall = -1;
    double Cpu = 0;
};

double ReadResult(const fs::path& result) {
    std::ifstream f(result);
    double s = -1;
    f >> s;
    return s;
}

// The child on a pseudo-terminal of its own, read in large blocks and
// thrown away: as fast as a reader can be.
RunFigures BareRun(const std::string& mode, long lines, const fs::path& result) {
    fs::remove(result);
    timespec cpu0;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    int master = -1;
    std::string words = mode + " " + std::to_string(lines) + " " + result.string();
    std::string chatty = ChattyPath();
    char* argv[] = {chatty.data(), words.data(), nullptr};
    pid_t pid = StartOnPty(chatty.c_str(), argv, &master);
    ReadToEnd(master);
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    timespec cpu1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    RunFigures f;
    f.Wall = ReadResult(result);
    f.Cpu = RusageCpu(usage) + static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) +
            static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    return f;
}

// The archive: a "#!" file that runs the chatty child with its words.
void WriteArchive(const fs::path& archive, const std::string& mode, long lines,
                  const fs::path& result) {
    std::ofstream(archive) << "#!" << ChattyPath() << " " << mode << " " << lines << " "
                           << result.string() << "\n";
    fs::permissions(archive, fs::perms::owner_all);
}

RunFigures ScriptRun(const fs::path& program, const fs::path& disk, const fs::path& c,
                     const fs::path& script, const fs::path& result) {
    fs::remove(result);
    fs::remove_all(c);
    fs::create_directories(c);
    std::vector<std::string> args{program.string(),     "--script", script.string(),  "--floppy",
                                  "A=" + disk.string(), "--drive",  "C=" + c.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return {};
    posix_spawn_file_actions_destroy(&actions);
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return RunFigures{ReadResult(result), RusageCpu(usage)};
}

RunFigures TerminalRun(const fs::path& program, const fs::path& disk, const fs::path& c,
                       const fs::path& result) {
    fs::remove(result);
    fs::remove_all(c);
    fs::create_directories(c);
    PtyTerminal term;
    if (!term.Start(
            {program.string(), "--floppy", "A=" + disk.string(), "--drive", "C=" + c.string()}) ||
        !term.WaitForText("Press <Enter> to begin installation", 10000))
        return {};
    term.WaitQuiet(200, 2000);
    term.Send("\r");
    // The terminal is read all the while, as a user's would be.
    term.WaitFor([&] { return fs::exists(result) && fs::file_size(result) > 0; }, 120000);
    // The child reaped: its time is in the installer's.
    term.WaitForText("Update your CONFIG.SYS?", 10000);
    return RunFigures{ReadResult(result), ProcessCpu(term.Pid())};
}

void MeasureChildOutput(long lines, int runs) {
    TempDir work, disk, c;
    fs::path result = work.path() / "result";
    auto program = PatchedInstaller()
                       .Archive(1, "ZKSARC1.EXE")
                       .Archive(2, "")
                       .Archive(3, "")
                       .Byte(0x1B59, 'N')
                       .Write(work.path());
    fs::path script = work.path() / "run.script";
    std::ofstream(script) << "expect Press <Enter> to begin installation\nkey Enter\n"
                             "expect Update your CONFIG.SYS?\nkey n\n"
                             "expect Update your AUTOEXEC.BAT?\nkey n\n"
                             "expect Installation Complete\nkey Enter\n";
    for (std::string mode : {"cr", "lf"}) {
        WriteArchive(disk.path() / "ZKSARC1.EXE", mode, lines, result);
        for (bool terminal : {false, true}) {
            std::vector<double> bare, under, bareCpu, underCpu;
            for (int i = 0; i < runs; ++i) {
                RunFigures b = BareRun(mode, lines, result);
                bare.push_back(b.Wall);
                bareCpu.push_back(b.Cpu);
                RunFigures u =
                    (terminal ? TerminalRun(program, disk.path(), c.path() / "c", result)
                              : ScriptRun(program, disk.path(), c.path() / "c", script, result));
                under.push_back(u.Wall);
                underCpu.push_back(u.Cpu);
            }
            // The best run of each side is what the machine can do; the
            // medians show how much a busy machine moves it.
            double b = *std::min_element(bare.begin(), bare.end());
            double u = *std::min_element(under.begin(), under.end());
            double ratio = u > 0 ? b / u : 0;
            double medianRatio = Median(under) > 0 ? Median(bare) / Median(under) : 0;
            double cpu = Median(bareCpu) > 0 ? Median(underCpu) / Median(bareCpu) : 0;
            std::string kind = mode == "cr" ? "carriage-return lines" : "plain lines";
            Add("child output, " + std::string(terminal ? "terminal" : "script") + ", " + kind,
                Fixed(ratio, 2) + "x (best " + Fixed(u, 3) + " s vs bare " + Fixed(b, 3) +
                    " s; median " + Fixed(medianRatio, 2) + "x; CPU " + Fixed(cpu, 2) + "x)",
                ">= 0.95x", ratio >= 0.95);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    long lines = argc > 2 ? std::atol(argv[2]) : 300000;
    // FRONTEND_BENCH_ONLY=target|door|swap|child measures one part.
    const char* only = std::getenv("FRONTEND_BENCH_ONLY");
    auto wanted = [only](const char* part) { return !only || std::string(only) == part; };
    if (wanted("target")) MeasureTarget(seconds);
    if (wanted("door")) MeasureDoor(seconds);
    if (wanted("swap")) MeasureSwap(seconds);
    if (wanted("child")) MeasureChildOutput(lines, 7);

    size_t w0 = 4, w1 = 6, w2 = 4;
    for (const Row& r : rows) {
        w0 = std::max(w0, r.What.size());
        w1 = std::max(w1, r.Figure.size());
        w2 = std::max(w2, r.Goal.size());
    }
    std::printf("%-*s  %-*s  %-*s  %s\n", static_cast<int>(w0), "what", static_cast<int>(w1),
                "figure", static_cast<int>(w2), "goal", "met");
    bool all = true;
    for (const Row& r : rows) {
        std::printf("%-*s  %-*s  %-*s  %s\n", static_cast<int>(w0), r.What.c_str(),
                    static_cast<int>(w1), r.Figure.c_str(), static_cast<int>(w2), r.Goal.c_str(),
                    r.Met ? "yes" : "NO");
        all = all && r.Met;
    }
    return all ? 0 : 1;
}
