// A prepared installer run by script: its screens show what the
// description gave, in the places the installer gives them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Columns from..to (from 1) of a dumped row, one UTF-8 glyph a column.
std::string Columns(const std::string& row, int from, int to) {
    std::string text;
    int column = 0;
    for (size_t i = 0; i < row.size();) {
        auto b = static_cast<unsigned char>(row[i]);
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ++column;
        if (column >= from && column <= to) text += row.substr(i, n);
        i += n;
    }
    return text;
}

// Two hex digits and a blank a column.
int AttrAt(const std::string& row, int column) {
    return std::stoi(row.substr(3 * (column - 1), 2), nullptr, 16);
}

int RunInstaller(const fs::path& exe, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> argv = {exe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PreparedInstaller, ShowsTheDescribedProduct) {
    Scratch dir;
    const std::string name = "Kestral Demo Product Name 1234";
    ASSERT_EQ(name.size(), 30u);
    const std::string welcome = "Welcome to the Kestral demo.";
    auto description =
        dir.Write("product.toml", "product_name = \"" + name + "\"\n" +
                                      "default_target = 'C:\\KDEMO'\n"
                                      "welcome = [\"" +
                                      welcome +
                                      "\"]\n"
                                      "[[archives]]\n"
                                      "file = \"DEMO1.EXE\"\n"
                                      "[[archives]]\n"
                                      "file = \"DEMO2.EXE\"\n"
                                      "question = \"Install the sample letters?\"\n");
    auto exe = dir.Path() / "INSTALL.EXE";
    auto apply = RunPrep({"apply", description.string(), KESTRAL_INSTALL_PATH, "-o", exe.string()});
    ASSERT_EQ(apply.Status, 0) << apply.Err;
    auto show = RunPrep({"show", exe.string()});
    EXPECT_NE(show.Out.find("question = \"Install the sample letters?\""), std::string::npos)
        << show.Out;

    fs::create_directory(dir.Path() / "c");
    auto dump = dir.Path() / "prompt";
    auto script = dir.Write("run.script", "expect " + welcome + "\n" + "dump " + dump.string() +
                                              "\n"
                                              "key Esc\n"
                                              "expect Installation Aborted by Operator\n"
                                              "key Esc\n");
    int status =
        RunInstaller(exe, {"--script", script.string(), "--drive",
                           "C=" + (dir.Path() / "c").string(), "--program", "C:\\INSTALL.EXE"});
    ASSERT_EQ(status, 0);
    auto screen = Lines(dump);
    auto attrs = Lines(dump.string() + ".attrs");
    ASSERT_EQ(screen.size(), 25u);
    ASSERT_EQ(attrs.size(), 25u);

    // The title: (79 - 53) / 2 = 13 is where its 53 characters begin, on a
    // rule of 80.
    const std::string title = " " + name + " Installation Program ";
    ASSERT_EQ(title.size(), 53u);
    std::string rule;
    for (int i = 0; i < 80; ++i) rule += "─";
    EXPECT_EQ(screen[0], Columns(rule, 1, 12) + title + Columns(rule, 66, 80));

    // A 53-character prompt line leaves a field 24 wide, one column past it.
    const std::string prompt = "Installing " + name + " from C: to ";
    ASSERT_EQ(prompt.size(), 53u);
    EXPECT_EQ(Columns(screen[2], 2, 54), prompt);
    EXPECT_EQ(Columns(screen[2], 55, 55), " ");
    EXPECT_EQ(Columns(screen[2], 56, 79), "C:\\KDEMO" + std::string(16, ' '));
    for (int column = 56; column <= 79; ++column) EXPECT_EQ(AttrAt(attrs[2], column), 0x70);
    EXPECT_EQ(AttrAt(attrs[2], 55), 0x1F);
    EXPECT_EQ(AttrAt(attrs[2], 80), 0x1F);

    // One welcome line: a box of three rows from row 7, the line at column
    // 11 of row 8, nothing below the box.
    EXPECT_EQ(Columns(screen[7], 11, 70), welcome + std::string(60 - welcome.size(), ' '));
    EXPECT_EQ(Columns(screen[6], 9, 9), "┌");
    EXPECT_EQ(Columns(screen[8], 9, 9), "└");
    EXPECT_EQ(Columns(screen[9], 1, 80), std::string(80, ' '));
    EXPECT_EQ(AttrAt(attrs[7], 11), 0x70);
}

// The question of archive 2 comes once archive 1 is installed; No skips
// the archive.
TEST(PreparedInstaller, AsksTheQuestionOfArchiveTwo) {
    Scratch dir;
    auto description = dir.Write("product.toml", R"(
product_name = "Kestral Demo"
default_target = 'C:\KDEMO'
[[archives]]
file = "DEMO1.EXE"
subdir = 'DATA\SAMPLES'
[[archives]]
file = "DEMO2.EXE"
question = "Install the sample letters?"
[config_sys]
files = 0
buffers = 0
lines = []
[autoexec_bat]
lines = []
[restart]
ask = false
)");
    fs::path diskette = dir.Path() / "disk1", c = dir.Path() / "c";
    fs::create_directories(diskette);
    fs::create_directories(c);
    auto exe = diskette / "INSTALL.EXE";
    auto apply = RunPrep({"apply", description.string(), KESTRAL_INSTALL_PATH, "-o", exe.string()});
    ASSERT_EQ(apply.Status, 0) << apply.Err;
    for (const char* name : {"DEMO1.EXE", "DEMO2.EXE"}) {
        auto archive = dir.Write("disk1/" + std::string(name), "#!/bin/sh\nexit 0\n");
        fs::permissions(archive, fs::perms::owner_all);
    }

    auto dump = dir.Path() / "question";
    auto log = dir.Path() / "events.log";
    auto script = dir.Write("run.script",
                            "expect Press <Enter> to begin installation\n"
                            "key Enter\n"
                            "expect Install the sample letters?\n"
                            "dump " +
                                dump.string() +
                                "\n"
                                "key Esc\n"
                                "expect Installation Complete\n"
                                "key Enter\n");
    int status =
        RunInstaller(exe, {"--script", script.string(), "--floppy", "A=" + diskette.string(),
                           "--drive", "C=" + c.string(), "--log", log.string()});
    ASSERT_EQ(status, 0);
    auto screen = Lines(dump);
    ASSERT_EQ(screen.size(), 25u);
    // Asked at row 12: the box's frame there, the question inside it below.
    EXPECT_NE(screen[12].find("│ Install the sample letters? │"), std::string::npos) << screen[12];
    auto events = Lines(log);
    EXPECT_NE(std::find(events.begin(), events.end(), "exec DEMO1.EXE"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "exec DEMO2.EXE"), events.end());
    EXPECT_TRUE(fs::is_directory(c / "KDEMO" / "DATA" / "SAMPLES"));
}

}  // namespace
}  // namespace kestral::prep::test
