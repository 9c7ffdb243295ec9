// kestral-qemu without a script: the PC's screen in the user's terminal,
// drawn as kestral-install draws its own, and the keys typed there reaching
// DOS through the PC's keyboard; Ctrl-C is Ctrl-Break.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pty_terminal.h"
#include "temp_dir.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

bool WaitFor(PtyTerminal& term, const std::string& text, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        term.WaitQuiet(50, 200);
        if (term.ScreenHas(text)) return true;
    }
    return false;
}

TEST(QemuInTheTerminal, ThePcIsDrawnAndTyped) {
    if (!fs::exists(fs::path(KESTRAL_QEMU_SYSTEM_DIR) / "KERNEL.SYS"))
        GTEST_SKIP() << "no FreeDOS system files";
    TempDir work;
    fs::create_directories(work.path() / "a");
    fs::create_directories(work.path() / "c");
    fs::copy_file(KESTRAL_INSTALL_EXE_PATH, work.path() / "a" / "INSTALL.EXE");
    std::ofstream(work.path() / "c" / "AUTOEXEC.BAT") << "@ECHO OFF\r\n";
    PtyTerminal term;
    ASSERT_TRUE(term.Start({KESTRAL_QEMU_PATH, "--system", KESTRAL_QEMU_SYSTEM_DIR, "--floppy",
                            "A=" + (work.path() / "a").string(), "--drive",
                            "C=" + (work.path() / "c").string()}));
    // The installer's own sample product, drawn in the terminal.
    ASSERT_TRUE(WaitFor(term, "Installing", 30)) << term.Screen();
    // Keys go to the PC: Esc at the target field, then any key at its
    // message, and the run ends with 1, the installer's ERRORLEVEL.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    term.Send("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    term.SendChar(U'x');
    int status = term.WaitExit(60000);
    EXPECT_EQ(status, 1) << term.Screen();
}

}  // namespace
}  // namespace kestral::e2e
