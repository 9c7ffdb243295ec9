// What kestral-qemu refuses before it starts a PC, each with its one-line
// reason and status 64, and a run stopped by a signal: QEMU ended, the
// folders as they were, 128 + the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "demo_product.h"
#include "script_run.h"
#include "temp_dir.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

int RunQemu(const std::vector<std::string>& args, std::string* err) {
    std::string command = Quote(KESTRAL_QEMU_PATH);
    for (const auto& a : args) command += " " + Quote(a);
    return CaptureCommand(command, err);
}

TEST(QemuRefuses, WhatCannotMakeAPc) {
    TempDir work;
    fs::create_directories(work.path() / "c");
    fs::create_directories(work.path() / "a");
    fs::create_directories(work.path() / "half");
    std::ofstream(work.path() / "half" / "KERNEL.SYS") << "x";
    fs::create_directories(work.path() / "long");
    std::ofstream(work.path() / "long" / "LONGFILENAME.TXT") << "x";
    std::string a = "A=" + (work.path() / "a").string();
    std::string sys = KESTRAL_QEMU_SYSTEM_DIR;
    struct Case {
        std::vector<std::string> Args;
        std::string Said;
    } cases[] = {
        {{"--floppy", a}, "no DOS to boot"},
        {{"--system", (work.path() / "half").string(), "--floppy", a, "--program", "A:\\X.EXE"},
         "lacks COMMAND.COM, BOOT16.BIN"},
        {{"--system", sys, "--drive", "D=" + (work.path() / "c").string()}, "needs drive C:"},
        {{"--system", sys, "--floppy", "C=" + (work.path() / "a").string()}, "A: and B:"},
        {{"--system", sys, "--memory", "1024", "--floppy", a}, "--memory wants a number"},
        {{"--system", sys, "--floppy", a}, "no INSTALL.EXE or INSTALL.COM"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(RunQemu(c.Args, &err), 64) << c.Said;
        EXPECT_NE(err.find(c.Said), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
    if (!fs::exists(fs::path(sys) / "KERNEL.SYS")) return;
    // A name DOS cannot hold on C: is refused before anything is started.
    std::ofstream(work.path() / "a" / "INSTALL.EXE") << "MZ";
    std::string err;
    EXPECT_EQ(RunQemu({"--system", sys, "--floppy", a, "--drive",
                       "C=" + (work.path() / "long").string(), "--script", "/dev/null"},
                      &err),
              64);
    EXPECT_NE(err.find("LONGFILENAME.TXT"), std::string::npos) << err;
}

TEST(QemuStops, OnASignalWithTheFolderAsItWas) {
    if (!fs::exists(fs::path(KESTRAL_QEMU_SYSTEM_DIR) / "KERNEL.SYS"))
        GTEST_SKIP() << "no FreeDOS system files";
    TempDir work;
    fs::create_directories(work.path() / "c");
    fs::create_directories(work.path() / "a");
    fs::copy_file(KESTRAL_INSTALL_EXE_PATH, work.path() / "a" / "INSTALL.EXE");
    std::ofstream(work.path() / "c" / "AUTOEXEC.BAT") << "@ECHO OFF\r\n";
    std::ofstream(work.path() / "script") << "expect Never shown\n";
    // The run's own working folder inside the test's, to be looked for.
    fs::create_directories(work.path() / "tmp");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", (work.path() / "tmp").c_str(), 1);
        execl(KESTRAL_QEMU_PATH, KESTRAL_QEMU_PATH, "--system", KESTRAL_QEMU_SYSTEM_DIR, "--floppy",
              ("A=" + (work.path() / "a").string()).c_str(), "--drive",
              ("C=" + (work.path() / "c").string()).c_str(), "--script",
              (work.path() / "script").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Well into the run: DOS booted, the installer at its welcome box.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work.path() / "c"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"AUTOEXEC.BAT"});
    // No QEMU of this run lives on, and its working folder is gone.
    std::string out;
    CaptureCommand("pgrep -f " + Quote("[q]emu-system-i386.*" + work.path().string()), &out);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
}

}  // namespace
}  // namespace kestral::e2e
