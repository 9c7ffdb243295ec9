// The DOS build of the installer, run in DOSBox: INSTALL.EXE under the key
// feeder, which types each key once the installer waits for one and keeps
// the text page as it stood then (C:\SCREENn.BIN).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Puts INSTALL.EXE and the key feeder, both made by the build, into what
// DOSBox mounts as drive C:, and runs the installer there with the keys
// given.
class DosBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::copy_file(KESTRAL_INSTALL_EXE_PATH, work.path() / "INSTALL.EXE");
        fs::copy_file(KESTRAL_KEYFEED_COM_PATH, work.path() / "KEYFEED.COM");
        work.Write("dosbox.conf",
                   "[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                   "[cpu]\ncycles=max\n");
    }
    void Install(const std::string& keys, const std::string& program = "INSTALL.EXE") {
        Shell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf " + dir +
              "/dosbox.conf -c 'mount c " + dir + "' -c c: -c 'KEYFEED.COM " + program + " " +
              keys + "' -c exit");
    }
    // What the key feeder noted at the end: the return word and the
    // cursor's scan lines (the memory it holds follows).
    std::string Return() {
        std::ifstream in(work.path() / "RETURN.TXT");
        std::string word, cursor;
        in >> word >> cursor;
        return word + " " + cursor;
    }
    Page Screen(int n) {
        std::ifstream in(work.path() / ("SCREEN" + std::to_string(n) + ".BIN"), std::ios::binary);
        return Page{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
    }

    TempDir work;
    std::string root = KESTRAL_SOURCE_DIR;
    std::string dir = work.path().string();
};

TEST_F(DosBuild, TheInstallerRunsInDosboxDrivenByKeys) {
    // Esc at the target field, then any key at the message that follows.
    Install("011B 1C0D");

    auto prompt = Screen(0);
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

    auto aborted = Screen(1);
    ASSERT_EQ(aborted.Bytes.size(), 4000u);
    EXPECT_EQ(aborted.Text(25, 17, 64), "Installation Aborted by Operator - Press any Key");
    EXPECT_EQ(aborted.Attr(17, 25), 0x4F);

    // The end: the screen blank in light grey on black.
    auto end = Screen(2);
    ASSERT_EQ(end.Bytes.size(), 4000u);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(end.Text(row, 1, 80), std::string(80, ' ')) << row;
        EXPECT_EQ(end.Attr(40, row), 0x07) << row;
    }
}

TEST_F(DosBuild, KestralPrepFillsTheBlockOfInstallExe) {
    ASSERT_EQ(Shell(std::string(KESTRAL_PREP_PATH) + " apply " + root + "/demo/product.toml " +
                    dir + "/INSTALL.EXE -o " + dir + "/PRODUCT.EXE"),
              0);
    Install("011B 1C0D", "PRODUCT.EXE");

    auto prompt = Screen(0);
    ASSERT_EQ(prompt.Bytes.size(), 4000u) << "the prepared installer never waited for a key";
    EXPECT_EQ(prompt.Text(3, 2, 35), "Installing Kestral Demo from C: to");
    EXPECT_EQ(prompt.Text(3, 38, 45), "C:\\KDEMO");
}

TEST_F(DosBuild, CtrlBreakAtTheTargetPromptEndsWith255AndTheScreenAsItStood) {
    // FFFF: the key feeder raises INT 23h as DOS does once it has met a
    // break. 0000: the word the BIOS leaves in the buffer for a Ctrl-Break;
    // 2E03: Ctrl-C. Both reach only the installer's own keyboard reads, which
    // must raise the break themselves.
    for (const char* key : {"FFFF", "0000", "2E03"}) {
        SCOPED_TRACE(key);
        for (const char* old : {"RETURN.TXT", "SCREEN0.BIN", "SCREEN1.BIN"})
            std::filesystem::remove(work.path() / old);
        Install(key);

        auto prompt = Screen(0);
        ASSERT_EQ(prompt.Bytes.size(), 4000u) << "the installer never waited for a key";
        // Return word 00FF: a normal end with exit code 255; the cursor has
        // the scan lines it had before the installer started (DOSBox's
        // 0607h).
        EXPECT_EQ(Return(), "00FF 0607");
        auto end = Screen(1);
        ASSERT_EQ(end.Bytes.size(), 4000u);
        // No message and no shutdown: the screen stays as the break found it.
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(end.Text(row, 1, 80), prompt.Text(row, 1, 80));
    }
}

TEST_F(DosBuild, AWholeInstallation) {
    // Three archives beside the installer on drive C:, copied by DOSBox's
    // command interpreter into C:\ZK, run there with the hook, and erased.
    // A .COM image under an .EXE name: DOS goes by the contents.
    for (const char* copy : {"ZKSARC1.EXE", "ZKSARC2.EXE", "ZKSARC3.EXE"})
        std::filesystem::copy_file(KESTRAL_ARCHIVE_COM_PATH, work.path() / copy);
    // Enter at the field, No to CONFIG.SYS, AUTOEXEC.BAT and the restart,
    // any key at the closing message.
    Install("1C0D 316E 316E 316E 1C0D");

    EXPECT_TRUE(std::filesystem::exists(work.path() / "ZK" / "UNPACKED.TXT"));
    for (const char* copy : {"ZKSARC1.EXE", "ZKSARC2.EXE", "ZKSARC3.EXE"})
        EXPECT_FALSE(std::filesystem::exists(work.path() / "ZK" / copy)) << copy;
    auto config = Screen(1);
    ASSERT_EQ(config.Bytes.size(), 4000u) << "the installer never asked about CONFIG.SYS";
    EXPECT_EQ(config.Text(18, 25, 47), "Update your CONFIG.SYS?");
    EXPECT_EQ(config.Attr(53, 18), 0x0F);
    auto closing = Screen(4);
    ASSERT_EQ(closing.Bytes.size(), 4000u);
    EXPECT_EQ(closing.Text(25, 16, 64), "Installation Complete - Press any key to continue");
    auto end = Screen(5);
    ASSERT_EQ(end.Bytes.size(), 4000u);
    EXPECT_EQ(end.Attr(40, 12), 0x07);
    EXPECT_EQ(Return(), "0000 0607");
    // Each archive noted the memory it was given.
    EXPECT_TRUE(std::filesystem::exists(work.path() / "CHILDMEM.TXT"));
}

}  // namespace
}  // namespace kestral::e2e
