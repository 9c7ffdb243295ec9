// A prepared installer run by script: its screens show what the
// description gave, in the places the installer gives them.
#include <gtest/gtest.h>

#include <algorithm>

#include "prep_harness.h"
#include "script_run.h"

namespace kestral::prep::test {
namespace {

namespace fs = std::filesystem;

using kestral::e2e::LoadDump;
using kestral::e2e::RunScript;
using kestral::e2e::TempDir;

// The 30-character name fixes the widths the checks below count on: the title is 1 + 30 + 22 = 53
// characters and the prompt 11 + 30 + 12 = 53. The size assertions stop the test early if a text
// is edited, before the column checks could fail for a reason that is hard to read.
TEST(PreparedInstaller, ShowsTheDescribedProduct) {
    Scratch dir;
    const std::string name = "Kestral Demo Product Name 1234";
    ASSERT_EQ(name.size(), 30u);
    const std::string welcome = "Welcome to the Kestral demo.";
    // The target stands in single quotes, which TOML takes literally, so its one backslash reaches
    // the tool unescaped. Only the second archive has a question, and the show run below looks for
    // it in the built executable before any screen is examined.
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
    TempDir work;
    auto dump = work.path() / "prompt";
    // The dump is taken after the welcome text has appeared and before Esc, so it holds the
    // opening screen with the target field still untouched. The first Esc aborts and the second
    // dismisses the message; status 1 is what an aborted installation gives.
    auto run = RunScript(
        work, {"--drive", "C=" + (dir.Path() / "c").string(), "--program", "C:\\INSTALL.EXE"},
        "expect " + welcome + "\n" + "dump " + dump.string() +
            "\n"
            "key Esc\n"
            "expect Installation Aborted by Operator\n"
            "key Esc\n",
        exe);
    ASSERT_EQ(run.Status, 1) << run.Stderr;
    auto shown = LoadDump(dump);
    // This has to be an assertion: the checks below read rows by number and must not run on a
    // short or empty dump.
    ASSERT_EQ(shown.Screen.size(), 25u);

    // The title: (79 - 53) / 2 = 13 is where its 53 characters begin, on a
    // rule of 80.
    const std::string title = " " + name + " Installation Program ";
    ASSERT_EQ(title.size(), 53u);
    // Each rule character takes three bytes in UTF-8, so the substr calls below count columns
    // times 3. Twelve columns of rule, 53 of title and 15 of rule make the full 80.
    std::string rule;
    for (int i = 0; i < 80; ++i) rule += "─";
    EXPECT_EQ(shown.Text(1, 1, 80), rule.substr(0, 12 * 3) + title + rule.substr(0, 15 * 3));

    // A 53-character prompt line leaves a field 24 wide, one column past it.
    const std::string prompt = "Installing " + name + " from C: to ";
    ASSERT_EQ(prompt.size(), 53u);
    // The prompt covers columns 2 to 54, since 2 + 53 - 1 = 54. It names C: as the source because
    // the program is started as C:\INSTALL.EXE.
    EXPECT_EQ(shown.Text(3, 2, 54), prompt);
    EXPECT_EQ(shown.Text(3, 55, 55), " ");
    // The field runs from column 56 to 79, which is 24 columns: 8 for the target and 16 blanks.
    // The attribute checks pin its two edges, so a field one column too wide or shifted by one
    // fails even where the text is only blanks.
    EXPECT_EQ(shown.Text(3, 56, 79), "C:\\KDEMO" + std::string(16, ' '));
    EXPECT_TRUE(shown.AttrsAre(3, 56, 79, 0x70));
    EXPECT_TRUE(shown.AttrsAre(3, 55, 55, 0x1F));
    EXPECT_TRUE(shown.AttrsAre(3, 80, 80, 0x1F));

    // One welcome line: a box of three rows from row 7, the line at column
    // 11 of row 8, nothing below the box.
    EXPECT_EQ(shown.Text(8, 11, 70), welcome + std::string(60 - welcome.size(), ' '));
    EXPECT_EQ(shown.Text(7, 9, 9), "┌");
    EXPECT_EQ(shown.Text(9, 9, 9), "└");
    // A wholly blank row 10 shows that the box shrinks to the number of welcome lines given, and
    // that no frame or text of a taller box remains.
    EXPECT_EQ(shown.Text(10, 1, 80), std::string(80, ' '));
    EXPECT_TRUE(shown.AttrsAre(8, 11, 11, 0x70));
}

// The question of archive 2 comes once archive 1 is installed; No skips
// the archive.
TEST(PreparedInstaller, AsksTheQuestionOfArchiveTwo) {
    Scratch dir;
    // No configuration lines, zero files and buffers and no restart question leave the archive
    // question as the one thing to answer between the start and the completion message. The script
    // has no keys for any other prompt.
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
    // The archives are shell scripts that exit with 0, so running one succeeds without unpacking
    // anything. They need the execute permission set here, as Write creates plain files.
    for (const char* name : {"DEMO1.EXE", "DEMO2.EXE"}) {
        auto archive = dir.Write("disk1/" + std::string(name), "#!/bin/sh\nexit 0\n");
        fs::permissions(archive, fs::perms::owner_all);
    }

    TempDir work;
    auto dump = work.path() / "question";
    // Enter accepts the default target and starts the installation. Esc at the question is the
    // answer No, and the run still has to reach its completion message and end with status 0.
    auto run = RunScript(work, {"--floppy", "A=" + diskette.string(), "--drive", "C=" + c.string()},
                         "expect Press <Enter> to begin installation\n"
                         "key Enter\n"
                         "expect Install the sample letters?\n"
                         "dump " +
                             dump.string() +
                             "\n"
                             "key Esc\n"
                             "expect Installation Complete\n"
                             "key Enter\n",
                         exe);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    auto shown = LoadDump(dump);
    // Screen is indexed from 0, while Text counts rows from 1. Screen[12] is therefore the
    // thirteenth row, one below the top of the frame.
    ASSERT_EQ(shown.Screen.size(), 25u);
    // Asked at row 12: the box's frame there, the question inside it below.
    EXPECT_NE(shown.Screen[12].find("│ Install the sample letters? │"), std::string::npos)
        << shown.Screen[12];
    EXPECT_TRUE(run.Logged("exec DEMO1.EXE"));
    EXPECT_FALSE(run.Logged("exec DEMO2.EXE"));
    // The test itself creates only the empty drive directory, so this path must come from the
    // installer: the default target KDEMO with the first archive's subdirectory, both of its
    // levels, beneath it.
    EXPECT_TRUE(fs::is_directory(c / "KDEMO" / "DATA" / "SAMPLES"));
}

// A product built with [build] installer = "SETUP.EXE" holds no
// INSTALL.EXE: the preview runs the program that carries a block on the
// first diskette, never the machine's own sample, and refuses to guess
// between two.
TEST(PreparedInstaller, ThePreviewRunsTheProgramOnTheDisketteUnderItsOwnName) {
    struct Disk {
        const char* what;
        std::vector<const char*> prepared;  // carry the product's block
        std::vector<const char*> plain;     // carry none
        int status;
        const char* expected;  // in the log, or on standard error for 64
    } disks[] = {
        {"a setup program beside an archive",
         {"SETUP.EXE"},
         {"DEMO1.EXE"},
         1,
         "block A:\\SETUP.EXE"},
        {"a small name", {"setup.exe"}, {}, 1, "block A:\\SETUP.EXE"},
        {"two programs with a block",
         {"SETUP.EXE", "OTHER.EXE"},
         {},
         64,
         "A:\\ holds no INSTALL.EXE but 2 programs with a configuration block (OTHER.EXE, "
         "SETUP.EXE); --program names the one to run"},
        {"INSTALL.EXE beside it",
         {"SETUP.EXE"},
         {"INSTALL.EXE"},
         1,
         "block own: A:\\INSTALL.EXE holds none"},
    };
    // Each case gets its own scratch directory, so no program of an earlier case is left on the
    // diskette to be counted in the next one.
    for (const Disk& d : disks) {
        SCOPED_TRACE(d.what);
        Scratch dir;
        auto description = dir.Write("product.toml",
                                     "product_name = \"Setup Product\"\n"
                                     "welcome = [\"Welcome to Setup Product.\"]\n");
        fs::path diskette = dir.Path() / "disk1", c = dir.Path() / "c";
        fs::create_directories(diskette);
        fs::create_directories(c);
        for (const char* name : d.prepared) {
            auto apply = RunPrep({"apply", description.string(), KESTRAL_INSTALL_PATH, "-o",
                                  (diskette / name).string()});
            ASSERT_EQ(apply.Status, 0) << apply.Err;
        }
        for (const char* name : d.plain) dir.Write("disk1/" + std::string(name), "MZ plain");
        TempDir work;
        // A plain INSTALL.EXE wins over a prepared SETUP.EXE, and the screen then shows no product
        // welcome, so the script waits for the general prompt instead. Only the first plain name
        // is looked at: a case that adds INSTALL.EXE must list it first.
        bool ours = d.plain.empty() || std::string(d.plain[0]) != "INSTALL.EXE";
        // No executable is passed here, unlike in the tests above, because the choice of program
        // is what is being tested.
        auto run = RunScript(
            work, {"--floppy", "A=" + diskette.string(), "--drive", "C=" + c.string()},
            std::string("expect ") + (ours ? "Welcome to Setup Product." : "Press <Enter>") +
                "\nkey Esc\nexpect Installation Aborted by Operator\nkey Esc\n");
        EXPECT_EQ(run.Status, d.status) << run.Stderr;
        // With status 64 the run is refused, so the reason is sought on standard error. The
        // expected message lists OTHER.EXE before SETUP.EXE although the case creates them the
        // other way round; the order of `prepared` does not matter.
        if (d.status == 64)
            EXPECT_NE(run.Stderr.find(d.expected), std::string::npos) << run.Stderr;
        else
            EXPECT_TRUE(run.Logged(d.expected)) << run.Stderr;
    }
}

}  // namespace
}  // namespace kestral::prep::test
