// A bad machine set-up is refused before the run starts, saying where and
// what is wrong.
#include <gtest/gtest.h>

#include <fstream>

#include "script_run.h"

namespace kestral::e2e {
namespace {

// Table-driven: each case is one run with one mistake, and its message must turn up somewhere in
// standard error. Cases whose options are wrong leave the script empty; cases whose script is
// wrong carry valid options, so that the script line is what gets refused.
TEST(Refusal, BadOptionsAndScriptLines) {
    TempDir work;
    TempDir c;
    TempDir a;
    std::string drive = "C=" + c.path().string();
    // The second list names the same folder twice, which still counts as two diskettes: insert A 3
    // is refused with "only 2 diskettes", while the one-entry list refuses insert A 2 with "only 1
    // diskette".
    std::string one = "A=" + a.path().string(), two = one + "," + a.path().string();
    struct Case {
        std::vector<std::string> args;
        std::string script;
        // Matched as a substring, so a newline at its end pins where the line stops. The number
        // after run.script: counts blank and comment lines too: "key Enter", an empty line, then
        // "jump 3" is reported at 3.
        std::string message;
    } cases[] = {
        {{"--bogus"}, "", "unknown option '--bogus'"},
        {{"--drvie", drive}, "", "unknown option '--drvie'; did you mean '--drive'?"},
        {{"--drive=" + drive, "--no-mouse=yes"}, "", "--no-mouse takes no value"},
        {{"--drive=" + drive, "--", "INSTALL"}, "", "unexpected argument 'INSTALL'"},
        {{"--drive=" + drive, "--dos-version=three"}, "", "--dos-version wants N.M"},
        {{"--drive=" + drive, "--script", c.path().string()}, "", "it is a directory"},
        {{"--drive", "C"}, "", "--drive wants X=DIR"},
        {{"--drive", "C=/no/such/dir"}, "", "is not a directory"},
        {{"--drive", drive, "--drive", drive}, "", "drive C: is mapped twice"},
        {{"--dos-version", "three"}, "", "--dos-version wants N.M"},
        {{"--drive", drive, "--program", "INSTALL.EXE"}, "", "--program wants a full DOS path"},
        {{"--drive", drive, "--program", "A:\\INSTALL.EXE"},
         "",
         "names drive A:, which is not mapped"},
        {{}, "", "the machine has no drives"},
        {{"--drive", drive}, "key Enter\n\njump 3\n", "run.script:3: unknown action 'jump'"},
        {{"--drive", drive}, "key Enter Sideways\n", "run.script:1: unknown key 'Sideways'"},
        {{"--drive", drive},
         "key Enter\nkey Ctrl-C Enter\n",
         "run.script:2: Ctrl-C stands alone on its line"},
        {{"--drive", drive},
         "# fine\nclick left+thumb\n",
         "run.script:2: unknown mouse button 'thumb'"},
        {{"--drive", drive}, "wait soon\n", "run.script:1: wait wants a number of seconds"},
        {{"--drive", drive}, "insert A 1\n", "run.script:1: drive A: is not a diskette drive"},
        {{"--drive", drive}, "move 1\n", "run.script:1: move wants two whole numbers"},
        {{"--drive", drive, "--floppy", "A=" + (a.path() / "NOTES.TXT").string()},
         "",
         "NOTES.TXT' is neither a folder nor a FAT diskette image"},
        {{"--drive", drive, "--floppy", one},
         "insert A 2\n",
         "run.script:1: drive A: has only 1 diskette\n"},
        {{"--drive", drive, "--floppy", two},
         "insert A 3\n",
         "run.script:1: drive A: has only 2 diskettes\n"},
        {{"--drive", drive, "--floppy", two},
         "insert A asked sometimes\n",
         "run.script:1: insert wants a drive letter and a diskette number, asked or asked always"},
        {{"--drive", drive, "--floppy", two},
         "insert A ask\n",
         "run.script:1: insert wants a drive letter and a diskette number, asked or asked always"},
        {{"--drive", drive},
         "insert A asked always\n",
         "run.script:1: drive A: is not a diskette drive"},
    };
    // Must exist before the loop, since its case is about a file that is there but is no diskette
    // image. The unnamed stream closes at the end of this statement, so the bytes are written out
    // before the first run.
    std::ofstream(a.path() / "NOTES.TXT") << "not a diskette";
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2.message);
        auto run = RunScript(work, c2.args, c2.script);
        // 64 is a refused set-up; a script that fails while running ends with 65 instead.
        EXPECT_EQ(run.Status, 64);
        EXPECT_NE(run.Stderr.find(c2.message), std::string::npos) << run.Stderr;
        // Holds also where good lines come before the bad one, as with key Enter ahead of jump 3:
        // the whole script is checked before its first key is sent.
        EXPECT_TRUE(run.Log.empty()) << "nothing ran";
    }
}

// The same options written --name=value, and the version, run as given.
TEST(Refusal, OptionsWithTheirValueJoined) {
    TempDir work;
    TempDir c;
    // The drive's value has an equals sign of its own, so only the first one may split name from
    // value. A closing -- with nothing after it is accepted.
    auto run = RunScript(work, {"--drive=C=" + c.path().string(), "--dos-version=5.0", "--"},
                         "expect Press <Enter> to begin installation\n"
                         "key Esc\n"
                         "expect Installation Aborted by Operator - Press any Key\n"
                         "key Enter\n");
    EXPECT_EQ(run.Status, 1) << run.Stderr;  // cancelled at the field
    std::string err;
    // Needs no drive, though a run without options is refused for having none.
    EXPECT_EQ(RunWithoutTerminal({"--version"}, &err), 0) << err;
}

TEST(Refusal, NoTerminalWithoutAScript) {
    TempDir c;
    std::string err;
    // The drive is valid, so the lack of a terminal is the only ground for refusal.
    EXPECT_EQ(RunWithoutTerminal({"--drive", "C=" + c.path().string()}, &err), 64);
    EXPECT_NE(err.find("must be a terminal"), std::string::npos) << err;
}

}  // namespace
}  // namespace kestral::e2e
