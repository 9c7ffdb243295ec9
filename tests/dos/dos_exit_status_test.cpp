// The DOS build ends with the same exit status as the host build: the
// ERRORLEVEL a batch file sees after the installer, in DOSBox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace kestral::e2e {
namespace {

int Quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST(DosExitStatus, EscAtTheTargetFieldLeavesErrorlevelOne) {
    TempDir work;
    std::string dir = work.path().string();
    std::filesystem::copy_file(KESTRAL_INSTALL_EXE_PATH, work.path() / "INSTALL.EXE");
    std::filesystem::copy_file(KESTRAL_KEYFEED_COM_PATH, work.path() / "KEYFEED.COM");
    work.Write("dosbox.conf",
               "[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
               "[cpu]\ncycles=max\n");
    // The feeder ends with its child's exit code. Esc at the field, then any
    // key at the message that follows.
    work.Write("RUN.BAT",
               "KEYFEED.COM INSTALL.EXE 011B 1C0D\r\n"
               "IF ERRORLEVEL 1 ECHO one>LEVEL1.TXT\r\n"
               "IF ERRORLEVEL 2 ECHO two>LEVEL2.TXT\r\n"
               "EXIT\r\n");
    Quiet("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf " + dir +
          "/dosbox.conf -c 'mount c " + dir + "' -c c: -c RUN.BAT -c exit");
    // DOSBox makes the file of a redirection before it looks at the
    // condition: a condition that held leaves a line in it.
    auto size = [&](const char* name) {
        std::error_code ec;
        auto n = std::filesystem::file_size(work.path() / name, ec);
        return ec ? 0 : n;
    };
    EXPECT_GT(size("LEVEL1.TXT"), 0u);
    EXPECT_EQ(size("LEVEL2.TXT"), 0u);
}

}  // namespace
}  // namespace kestral::e2e
