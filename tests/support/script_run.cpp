/*
 * Runs the installer as a child process without a terminal and turns what it leaves behind into
 * values a test can check. RunScript writes the script into the work directory, waits for the
 * program to end, then reads the screen dump, attributes, event log and standard error into one
 * ScriptRun. LoadDump does the dump part alone, and the query methods address the result by
 * 1-based rows and columns.
 */
#include "script_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kestral::e2e {
namespace {

// A file that cannot be opened gives no lines, the same as an empty one.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits a UTF-8 row into its characters.
std::vector<std::string> Glyphs(const std::string& row) {
    std::vector<std::string> glyphs;
    for (size_t i = 0; i < row.size();) {
        auto b = static_cast<unsigned char>(row[i]);
        // The lead byte gives the length, so the row must be valid UTF-8: 0xE2 opens a three-byte
        // character, and i then lands on the next lead byte.
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        glyphs.push_back(row.substr(i, n));
        i += n;
    }
    return glyphs;
}

}  // namespace

std::string ScriptRun::Text(int row, int from, int to) const {
    if (row < 1 || row > static_cast<int>(Screen.size())) return "";
    auto glyphs = Glyphs(Screen[row - 1]);
    std::string text;
    // Both ends are inclusive and the row's end cuts the range short: 2 to 5 of "abc" gives "bc".
    for (int c = from; c <= to && c <= static_cast<int>(glyphs.size()); ++c) text += glyphs[c - 1];
    return text;
}

bool ScriptRun::AttrsAre(int row, int from, int to, int attr) const {
    if (row < 1 || row > static_cast<int>(Attrs.size())) return false;
    for (int c = from; c <= to; ++c)
        if (Attrs[row - 1][c - 1] != attr) return false;
    return true;
}

// The event must equal a whole log line; a part of one does not match.
bool ScriptRun::Logged(const std::string& event) const {
    for (const auto& e : Log)
        if (e == event) return true;
    return false;
}

ScriptRun LoadDump(const std::filesystem::path& text) {
    ScriptRun dump;
    dump.Screen = Lines(text);
    for (const auto& line : Lines(text.string() + ".attrs")) {
        std::vector<int> row;
        std::istringstream in(line);
        // Values are hex without needing a prefix: "1F 70" becomes 31 and 112.
        for (std::string hex; in >> hex;) row.push_back(std::stoi(hex, nullptr, 16));
        dump.Attrs.push_back(row);
    }
    return dump;
}

namespace {

// Runs argv with standard input and output on /dev/null and standard error
// into a file; the exit status.
int Spawn(std::vector<std::string> argv, const std::filesystem::path& errFile) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path to the program.
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by signal 9 gives 137; 127 can also mean that execv failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int RunWithoutTerminal(const std::vector<std::string>& args, std::string* err) {
    TempDir work;
    std::vector<std::string> argv = {KESTRAL_INSTALL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = Spawn(argv, work.path() / "stderr.txt");
    *err = ReadAll(work.path() / "stderr.txt");
    return status;
}

ScriptRun RunScript(const TempDir& work, const std::vector<std::string>& args,
                    const std::string& script, const std::filesystem::path& program) {
    auto scriptPath = work.Write("run.script", script);
    auto dump = work.path() / "final";
    auto log = work.path() / "events.log";
    auto err = work.path() / "stderr.txt";
    // A dump or log left by an earlier run in the same directory would otherwise pass for this
    // run's if the program ended before writing its own.
    std::filesystem::remove(dump);
    std::filesystem::remove(log);
    std::vector<std::string> argv = {
        program.string(), "--script",     scriptPath.string(),      "--dump",
        dump.string(),    "--dump-attrs", dump.string() + ".attrs", "--log",
        log.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = Spawn(argv, err);
    // LoadDump returns a new ScriptRun, so the other fields are filled in after it.
    ScriptRun run = LoadDump(dump);
    run.Status = status;
    run.Log = Lines(log);
    run.Stderr = ReadAll(err);
    return run;
}

}  // namespace kestral::e2e
