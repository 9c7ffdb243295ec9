// kestral-test-child: a DOS child program of the project's own, for the
// runner's tests. It does what its script says, one command a line:
//
//   out TEXT      one write of TEXT to standard output
//   chars TEXT    TEXT to standard output, one write a character
//   progress N    N lines "Unpacking part K of N\r\n", one write each
//   long N        one write of N letters, A to Z over and over
//   err TEXT      one write of TEXT to standard error
//   key FILE      one key read with echo off, the byte written into FILE
//   line FILE     one line read as the terminal edits it, into FILE
//   raw           echo off and single keys from here on, reading or not
//   unread FILE   how many bytes of input wait unread, into FILE
//   await         waits, reading nothing, until input waits unread
//   pid FILE      its process id into FILE
//   pause MS      sleeps
//   exit N        ends with exit code N (the end of the script is exit 0)
//   sigint        ends itself with SIGINT
//   fill FILE N   N bytes into FILE, as an archive unpacks; on a full disk
//                 says so and ends with exit code 1
//   nohup         ignores SIGHUP from here on
//   forever       sleeps until killed
//   flood         writes lines to standard output until killed
//   close         closes its standard input, output and error
//   leave WAY FILE  starts a process that outlives it, ignores SIGHUP and
//                 sleeps until killed, its process id written into FILE;
//                 WAY is "session" (setsid, as a daemon does) or "group"
//                 (a process group of its own, as a shell's set -m does)
//
// TEXT takes \r \n \t \b \\ and \xHH. The script comes from the end of the
// program file itself (see test_child_script.h), so that a copy made under
// another name, as a command interpreter makes it, still knows what to do
// and can be run with any command line; a file without one takes its
// arguments as the script, one command each.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_child_script.h"

namespace {

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'x':
                out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::exit(90);
        done += static_cast<size_t>(n);
    }
}

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

bool stayRaw = false;

void SetRaw(const termios& saved) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // A read that is never answered gives up, so a broken runner fails
    // the test instead of hanging it.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 50;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

std::string ReadWithModes(bool singleKey) {
    termios saved;
    tcgetattr(STDIN_FILENO, &saved);
    if (singleKey && !stayRaw) SetRaw(saved);
    char buffer[256];
    ssize_t n = 0;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (singleKey || poll(&in, 1, 5000) > 0)
        n = read(STDIN_FILENO, buffer, singleKey ? 1 : sizeof buffer);
    if (!stayRaw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::string got(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    if (!singleKey && !got.empty() && got.back() == '\n') got.pop_back();
    return got;
}

// The script carried at the end of the program file.
std::vector<std::string> CarriedScript() {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::stringstream all;
    all << self.rdbuf();
    std::string script;
    if (!TestChildScriptOf(all.str(), &script)) return {};
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

[[noreturn]] void SleepForever() {
    for (;;) pause();
}

// A double fork: the process left behind is no child of this one, so it
// stays when this one ends.
void Leave(const std::string& way, const std::string& file) {
    pid_t first = fork();
    if (first == 0) {
        if (way == "session")
            setsid();
        else
            setpgid(0, 0);
        if (fork() != 0) _exit(0);
        std::signal(SIGHUP, SIG_IGN);
        WriteFile(file, std::to_string(getpid()));
        SleepForever();
    }
    waitpid(first, nullptr, 0);
    // Until the file says who it is, no test could look for it.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(file);
        std::string pid;
        if (in >> pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> script = CarriedScript();
    if (script.empty()) script.assign(argv + 1, argv + argc);
    for (const std::string& command : script) {
        size_t blank = command.find(' ');
        std::string verb = command.substr(0, blank);
        std::string arg = blank == std::string::npos ? "" : command.substr(blank + 1);
        if (verb == "out") {
            WriteAll(STDOUT_FILENO, Unescaped(arg));
        } else if (verb == "chars") {
            for (char c : Unescaped(arg)) WriteAll(STDOUT_FILENO, std::string(1, c));
        } else if (verb == "progress") {
            int n = std::atoi(arg.c_str());
            for (int k = 1; k <= n; ++k)
                WriteAll(STDOUT_FILENO, "Unpacking part " + std::to_string(k) + " of " +
                                            std::to_string(n) + "\r\n");
        } else if (verb == "long") {
            std::string text;
            for (int i = 0; i < std::atoi(arg.c_str()); ++i)
                text += static_cast<char>('A' + i % 26);
            WriteAll(STDOUT_FILENO, text);
        } else if (verb == "err") {
            WriteAll(STDERR_FILENO, Unescaped(arg));
        } else if (verb == "key") {
            WriteFile(arg, ReadWithModes(true));
        } else if (verb == "line") {
            WriteFile(arg, ReadWithModes(false));
        } else if (verb == "raw") {
            termios saved;
            tcgetattr(STDIN_FILENO, &saved);
            SetRaw(saved);
            stayRaw = true;
        } else if (verb == "unread") {
            int n = 0;
            ioctl(STDIN_FILENO, FIONREAD, &n);
            WriteFile(arg, std::to_string(n));
        } else if (verb == "await") {
            // Given up after a while, so a runner that never answers fails
            // the test instead of hanging it.
            pollfd in{STDIN_FILENO, POLLIN, 0};
            poll(&in, 1, 10000);
        } else if (verb == "pid") {
            WriteFile(arg, std::to_string(getpid()));
        } else if (verb == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg.c_str())));
        } else if (verb == "exit") {
            return std::atoi(arg.c_str());
        } else if (verb == "sigint") {
            std::signal(SIGINT, SIG_DFL);
            std::raise(SIGINT);
        } else if (verb == "fill") {
            size_t cut = arg.find(' ');
            std::ofstream out(arg.substr(0, cut), std::ios::binary | std::ios::trunc);
            std::string block(65536, 'F');
            for (long left = std::atol(arg.substr(cut + 1).c_str()); left > 0 && out;
                 left -= static_cast<long>(block.size()))
                out.write(block.data(), std::min<long>(left, static_cast<long>(block.size())));
            out.close();
            if (!out) {
                WriteAll(STDERR_FILENO, "kestral-test-child: disk full\n");
                return 1;
            }
        } else if (verb == "nohup") {
            std::signal(SIGHUP, SIG_IGN);
        } else if (verb == "forever") {
            SleepForever();
        } else if (verb == "flood") {
            for (int k = 0;; ++k) WriteAll(STDOUT_FILENO, "Line " + std::to_string(k) + "\r\n");
        } else if (verb == "close") {
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) close(fd);
        } else if (verb == "leave") {
            size_t cut = arg.find(' ');
            Leave(arg.substr(0, cut), cut == std::string::npos ? "" : arg.substr(cut + 1));
        } else if (!verb.empty()) {
            std::fprintf(stderr, "kestral-test-child: unknown command %s\n", verb.c_str());
            return 99;
        }
    }
    return 0;
}
