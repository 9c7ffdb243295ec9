#include "tools/dosbox/session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/host/common/pc_run_start.h"
#include "platform/host/frontend/end_signals.h"
#include "platform/host/vpc/screen_dump.h"
#include "tools/prep/installer_on_diskette.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "kestral-dosbox: %s\n", text.c_str());
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A file the feeder writes in one go may be read half made: only a whole
// line counts.
bool WholeLine(const std::string& text) {
    return !text.empty() && text.back() == '\n';
}

// Runs a program (no shell) and waits; its exit status, or -1.
int RunAndWait(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return -1;
    // A signal that ends the run is caught and looked at once the tool is
    // done: the tool is never left running behind.
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The diskettes of one drive: each a folder on the host, images unpacked
// into one of their own.
struct DisketteDrive {
    char Letter;
    fs::path Mounted;             // the folder DOSBox mounts as the drive
    std::vector<fs::path> Disks;  // empty: no diskette
};

bool PrepareMedia(const DosboxOptions::Mapping& m, const fs::path& work, DisketteDrive* drive,
                  std::string* error) {
    drive->Letter = m.Letter;
    drive->Mounted = work / (std::string("drive") + m.Letter);
    fs::create_directories(drive->Mounted);
    int n = 0;
    for (const auto& medium : m.Media) {
        ++n;
        if (medium.empty() || fs::is_directory(medium)) {
            drive->Disks.push_back(medium);
            continue;
        }
        fs::path unpacked = work / (std::string("image") + m.Letter + std::to_string(n));
        fs::create_directories(unpacked);
        // mtools reads the FAT image; a diskette with no file at all is
        // not an error.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        int rc = RunAndWait({"mdir", "-b", "-i", medium, "::"}, work / "mtools.log");
        if (rc < 0 ||
            (rc != 0 && ReadText(work / "mtools.log").find("No files") == std::string::npos)) {
            *error = "cannot read diskette image " + medium + " (mtools: mdir)";
            return false;
        }
        if (rc == 0 &&
            RunAndWait({"mcopy", "-i", medium, "-s", "-m", "-n", "::*", unpacked.string()},
                       work / "mtools.log") != 0) {
            *error = "cannot unpack diskette image " + medium + " (mtools: mcopy)";
            return false;
        }
        drive->Disks.push_back(unpacked);
    }
    return true;
}

// Puts diskette n (1-based; 0 none) into the drive: the mounted folder's
// contents replaced by the diskette's.
//
// DOSBox keeps a cache of each mounted folder's directories. A folder
// mounted as a fixed disk never sees a file the host adds once DOSBox has
// listed the folder; one mounted with `-t floppy` reads its directory again
// at every directory search (media F0h: DOSBox empties the cache at each
// FindFirst), and opening by name goes to the host's file as it stands. So
// the diskette drive is a floppy mount, and changing its folder between
// two looks of the program is a diskette change. The feeder asks only from
// inside the program's test for a key, so no DOS call is in flight on the
// drive meanwhile.
bool Insert(const DisketteDrive& drive, int n, std::string* error) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(drive.Mounted, ec))
        fs::remove_all(entry.path(), ec);
    if (n == 0 || drive.Disks[n - 1].empty()) return true;
    fs::copy(drive.Disks[n - 1], drive.Mounted,
             fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    if (ec) {
        *error = "cannot put diskette " + std::to_string(n) + " into drive " + drive.Letter + ": " +
                 ec.message();
        return false;
    }
    return true;
}

// The first folder-name match of NAME in `dir`, whatever the case.
bool HasFile(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string n = entry.path().filename().string();
        if (n.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size(); ++i)
            same = same && std::toupper(static_cast<unsigned char>(n[i])) == name[i];
        if (same && entry.is_regular_file()) return true;
    }
    return false;
}

bool LoadPage(const fs::path& path, ScreenImage* image) {
    std::string bytes = ReadText(path);
    if (bytes.size() != 4000) return false;
    for (int r = 0; r < ScreenImage::Rows; ++r)
        for (int c = 0; c < ScreenImage::Columns; ++c) {
            size_t at = static_cast<size_t>((r * ScreenImage::Columns + c) * 2);
            image->Cells[r][c].Char = static_cast<uint8_t>(bytes[at]);
            image->Cells[r][c].Attr = static_cast<uint8_t>(bytes[at + 1]);
        }
    return true;
}

// DOSBox boots from its own drive Z:, which no program can write, and
// COMSPEC names Z:\COMMAND.COM; an installer takes the boot drive from
// COMSPEC and so could write no CONFIG.SYS or AUTOEXEC.BAT. With a fixed
// disk C: mapped, the run is a machine booted from C:, as kestral-install's
// virtual PC is: DOSBox's shell is copied to C:\COMMAND.COM (its Z: file
// is a stub that runs from any drive) and COMSPEC names it. A copy put
// there for the run is removed after it; one the folder held stays, and so
// does one the program wrote over it (DOSBox's stub is a few bytes, no
// real shell is).
class BootFromC {
  public:
    explicit BootFromC(const DosboxOptions& options) {
        for (const auto& m : options.Drives)
            if (m.Letter == 'C' && !m.Diskette) folder_ = m.Media.front();
        if (!folder_.empty() && !HasFile(folder_, "COMMAND.COM")) placed_ = true;
    }
    ~BootFromC() {
        if (!placed_) return;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            std::string n = entry.path().filename().string();
            for (auto& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (n == "COMMAND.COM" && entry.is_regular_file(ec) &&
                entry.file_size(ec) <= StubSizeAtMost)
                fs::remove(entry.path(), ec);
        }
    }
    bool Active() const { return !folder_.empty(); }
    bool Placed() const { return placed_; }

  private:
    static constexpr uintmax_t StubSizeAtMost = 255;
    fs::path folder_;
    bool placed_ = false;
};

std::string TextOfLine(const std::vector<ScriptAction>& actions, int line) {
    for (const auto& a : actions)
        if (a.Line == line) return a.Text;
    return "";
}

}  // namespace

int RunSession(const DosboxOptions& options, const std::vector<ScriptAction>& actions,
               const Feed& feed, const std::string& feederPath) {
    std::optional<RunFolder> run;
    std::ofstream log;
    if (int status = StartPcRun("kestral-dosbox", {options.Dosbox, "DOSBox", "dosbox", "--dosbox"},
                                options, nullptr, &run, &log))
        return status;
    const fs::path work = run->Path();

    // The tool drive: the feeder, its actions and its reports, on a letter
    // of its own so that nothing of the run lands on the program's drives.
    char tool = 'Y';
    for (bool taken = true; taken && tool > 'D';) {
        taken = false;
        for (const auto& m : options.Drives) taken = taken || m.Letter == tool;
        if (taken) --tool;
    }
    fs::path toolDir = work / "tool";
    fs::create_directories(toolDir);
    std::error_code ec;
    fs::copy_file(feederPath, toolDir / "KEYFEED.COM", ec);
    if (ec) {
        Say("cannot copy the key feeder " + feederPath + ": " + ec.message());
        return NoResultStatus;
    }
    WriteText(toolDir / "ACTIONS.BIN", std::string(feed.Bytes.begin(), feed.Bytes.end()));
    // The feeder waits for its swap's number here; the file is there from
    // the start, so DOSBox opens it by name whatever it has cached.
    WriteText(toolDir / "ACK.TXT", "0\r\n");

    // A signal that asks the run to end ends it as kestral-install's do:
    // DOSBox ended, C: as it was, the working folder gone, 128 + the
    // signal's number. The destructors of `run` and `boot` do the tidying
    // on the way out.
    auto stopped = [&](int sig) {
        Say("stopped by signal " + std::to_string(sig));
        if (log) log << "signal " << sig << "\n" << std::flush;
        return 128 + sig;
    };

    std::vector<DisketteDrive> diskettes;
    std::string error;
    for (const auto& m : options.Drives) {
        if (!m.Diskette) continue;
        DisketteDrive d;
        bool ready = PrepareMedia(m, work, &d, &error) && Insert(d, 1, &error);
        if (int sig = end_signals::Pending()) return stopped(sig);
        if (!ready) {
            Say(error);
            return UsageStatus;
        }
        diskettes.push_back(d);
    }

    std::string program = options.ProgramPath;
    if (program.empty()) {
        const DosboxOptions::Mapping* first = nullptr;
        for (const auto& m : options.Drives)
            if (m.Diskette && (!first || m.Letter < first->Letter)) first = &m;
        if (!first) first = &options.Drives.front();
        fs::path root = first->Diskette ? work / (std::string("drive") + first->Letter)
                                        : fs::path(first->Media.front());
        // The program a build wrote keeps its own name (SETUP.EXE).
        std::string why;
        std::string name = kestral::prep::InstallerOnDiskette(root.string(), &why);
        if (name.empty()) {
            Say(std::string("drive ") + first->Letter + ": " + why);
            return UsageStatus;
        }
        program = std::string(1, first->Letter) + ":\\" + name;
    }

    WriteText(work / "dosbox.conf",
              "[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
              "[cpu]\ncycles=max\n[dos]\nkeyboardlayout=none\n");
    std::vector<std::string> args = {options.Dosbox, "-conf", (work / "dosbox.conf").string()};
    auto command = [&](const std::string& c) {
        args.push_back("-c");
        args.push_back(c);
    };
    for (const auto& m : options.Drives) {
        std::string letter(1, static_cast<char>(std::tolower(m.Letter)));
        if (m.Diskette)
            command("mount " + letter + " \"" +
                    (work / ("drive" + std::string(1, m.Letter))).string() + "\" -t floppy");
        else
            command("mount " + letter + " \"" + m.Media.front() + "\"");
    }
    std::string t(1, tool);
    command("mount " + t + " \"" + toolDir.string() + "\"");
    BootFromC boot(options);
    if (boot.Placed()) command("copy Z:\\COMMAND.COM C:\\COMMAND.COM > nul");
    if (boot.Active()) command("set COMSPEC=C:\\COMMAND.COM");
    command(program.substr(0, 2));
    command(t + ":\\KEYFEED.COM @" + t + ":\\ACTIONS.BIN " + program);
    command("exit");

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fs::path dosboxLog = work / "dosbox.log";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, dosboxLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // DOSBox starts with the default actions, nothing blocked, in a process
    // group of its own: a Ctrl-C typed in the terminal reaches this program,
    // which ends DOSBox itself, not DOSBox halfway through a write to C:.
    if (int sig = end_signals::Pending()) {
        posix_spawn_file_actions_destroy(&files);
        return stopped(sig);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ends;
    sigemptyset(&none);
    sigemptyset(&ends);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&ends, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ends);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        Say("cannot start DOSBox '" + options.Dosbox + "': " + std::strerror(spawned));
        return DosboxMissingStatus;
    }

    // Watch the run: a swap asked for, a result written, DOSBox gone, time
    // up. DOSBox does not heed SIGTERM while DOS is busy, so it is killed.
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::seconds(options.TimeoutSeconds);
    auto resultSeen = Clock::time_point::max();
    int handled = 0;
    int status = 0;
    bool exited = false;
    bool timedOut = false;
    std::string result;
    int ended = 0;  // the signal that stopped the run
    while (true) {
        if ((ended = end_signals::Pending()) != 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::string request = ReadText(toolDir / "REQUEST.TXT");
        int seq = 0, number = 0;
        char letter = 0;
        if (WholeLine(request) &&
            std::sscanf(request.c_str(), "%d %c %d", &seq, &letter, &number) == 3 &&
            seq > handled) {
            for (const auto& d : diskettes)
                if (d.Letter == letter && !Insert(d, number, &error)) Say(error);
            handled = seq;
            if (log) log << "insert " << letter << " " << number << "\n" << std::flush;
            WriteText(toolDir / "ACK.TMP", std::to_string(seq) + "\r\n");
            fs::rename(toolDir / "ACK.TMP", toolDir / "ACK.TXT", ec);
        }
        if (result.empty()) {
            std::string text = ReadText(toolDir / "RESULT.TXT");
            if (WholeLine(text)) {
                result = text;
                resultSeen = Clock::now();
            }
        }
        // A failed script ends the run at once; after a result DOSBox has
        // only its exit command left.
        bool failed = result.rfind("fail", 0) == 0;
        if (failed || Clock::now() - resultSeen > std::chrono::seconds(10) ||
            Clock::now() > deadline) {
            timedOut = result.empty();
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // A signal may land as DOSBox ends by itself.
    if (ended == 0) ended = end_signals::Pending();
    if (ended != 0) return stopped(ended);

    // DOSBox may write the result and end between two looks.
    if (result.empty()) {
        std::string text = ReadText(toolDir / "RESULT.TXT");
        if (WholeLine(text)) result = text;
    }

    ScreenImage screen;
    bool haveScreen = LoadPage(toolDir / "END.BIN", &screen);
    for (size_t n = 0; n < feed.Dumps.size(); ++n) {
        std::string name = "SCREEN";
        name += static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10);
        ScreenImage dump;
        if (LoadPage(toolDir / (name + ".BIN"), &dump) &&
            !WriteDump(dump, feed.Dumps[n], feed.Dumps[n] + ".attrs"))
            Say("cannot write " + feed.Dumps[n]);
    }
    if (haveScreen && !WriteDump(screen, options.DumpPath, options.DumpAttrsPath))
        Say("cannot write the screen dump");

    int line = 0, code = 0;
    char why[16] = {};
    if (result.rfind("exit ", 0) == 0 && std::sscanf(result.c_str(), "exit %d", &code) == 1) {
        if (log) log << "exit " << code << "\n";
        return code;
    }
    if (std::sscanf(result.c_str(), "fail %d %15s", &line, why) == 2) {
        std::string w = why;
        std::string text = TextOfLine(actions, line);
        if (w == "expect")
            Say("script failed: line " + std::to_string(line) + ": expected \"" + text +
                "\", not shown after 60 seconds");
        else if (w == "asked")
            Say("script failed: line " + std::to_string(line) +
                ": insert asked: no prompt on the screen asks for a diskette in its drive");
        else if (w == "asked-more")
            Say("script failed: line " + std::to_string(line) +
                ": insert asked: the prompt asks for a diskette the drive does not have");
        else if (w == "ended")
            Say("script failed: line " + std::to_string(line) + ": the program ended before \"" +
                text + "\" was shown");
        else
            Say("script failed: the script ran out while the program waits for input");
        if (haveScreen) std::fputs(ScreenText(screen).c_str(), stderr);
        if (log) log << "script-failed\n";
        return ScriptFailedStatus;
    }
    if (std::sscanf(result.c_str(), "noexec %d", &code) == 1) {
        Say("DOS could not start " + program + " (DOS error " + std::to_string(code) + ")");
        return NoResultStatus;
    }
    if (timedOut && !exited) {
        Say("no result after " + std::to_string(options.TimeoutSeconds) +
            " seconds; DOSBox stopped");
        if (haveScreen) std::fputs(ScreenText(screen).c_str(), stderr);
        return TimeoutStatus;
    }
    std::string said = ReadText(dosboxLog);
    Say("DOSBox ended without the program's result; its output:\n" +
        said.substr(said.size() > 2000 ? said.size() - 2000 : 0));
    return NoResultStatus;
}
