// The DOS build of the installer, run in DOSBox: INSTALL.COM under the key
// feeder, which types each key once the installer waits for one and keeps
// the text page as it stood then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kestral::e2e {
namespace {

// The 80 x 25 text page: a character and an attribute a cell.
struct Page {
    std::vector<unsigned char> Bytes;
    unsigned char Char(int column, int row) const {
        return Bytes[((row - 1) * 80 + column - 1) * 2];
    }
    unsigned char Attr(int column, int row) const {
        return Bytes[((row - 1) * 80 + column - 1) * 2 + 1];
    }
    std::string Text(int row, int from, int to) const {
        std::string t;
        for (int c = from; c <= to; ++c) t += static_cast<char>(Char(c, row));
        return t;
    }
};

Page Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Page{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST(DosBuild, TheInstallerRunsInDosboxDrivenByKeys) {
    TempDir work;
    std::string root = KESTRAL_SOURCE_DIR;
    std::string dir = work.path().string();
    ASSERT_EQ(Shell(root + "/scripts/build-dos " + dir + "/INSTALL.COM"), 0);
    ASSERT_EQ(Shell(root + "/platform/dos/build_com.sh " + dir + "/KEYFEED.COM " + root +
                    "/tests/dos/keyfeed.cpp " + root + "/tests/dos/keyfeed_hook.S " + root +
                    "/platform/dos/bios.cpp " + root + "/platform/dos/exec.cpp " + root +
                    "/platform/dos/hook21.S"),
              0);
    work.Write("dosbox.conf",
               "[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
               "[cpu]\ncycles=max\n");
    // Esc at the target field, then any key at the message that follows.
    Shell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf " + dir +
          "/dosbox.conf -c 'mount c " + dir +
          "' -c c: -c 'KEYFEED.COM INSTALL.COM 011B 1C0D' -c exit");

    auto prompt = Load(work.path() / "SCREEN0.BIN");
    ASSERT_EQ(prompt.Bytes.size(), 4000u) << "the installer never waited for a key";
    EXPECT_EQ(prompt.Text(1, 24, 54), " Quillory Installation Program ");
    EXPECT_EQ(prompt.Char(1, 1), 0xC4);
    EXPECT_EQ(prompt.Attr(1, 1), 0x1F);
    EXPECT_EQ(prompt.Text(3, 2, 32), "Installing Quillory from C: to ");
    EXPECT_EQ(prompt.Text(3, 34, 38), "C:\\ZK");
    EXPECT_EQ(prompt.Attr(34, 3), 0x70);
    EXPECT_EQ(prompt.Char(9, 7), 0xDA);
    EXPECT_EQ(prompt.Attr(73, 8), 0x08);
    EXPECT_EQ(prompt.Attr(2, 25), 0x4F);

    auto aborted = Load(work.path() / "SCREEN1.BIN");
    ASSERT_EQ(aborted.Bytes.size(), 4000u);
    EXPECT_EQ(aborted.Text(25, 17, 64), "Installation Aborted by Operator - Press any Key");
    EXPECT_EQ(aborted.Attr(17, 25), 0x4F);

    // The end: the screen blank in light grey on black.
    auto end = Load(work.path() / "SCREEN2.BIN");
    ASSERT_EQ(end.Bytes.size(), 4000u);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(end.Text(row, 1, 80), std::string(80, ' ')) << row;
        EXPECT_EQ(end.Attr(40, row), 0x07) << row;
    }
}

}  // namespace
}  // namespace kestral::e2e
