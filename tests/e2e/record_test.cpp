// A session recorded in the terminal with --record replays with --script to
// the same run: the same keys, diskettes and mouse reach the machine, and
// the final screen is the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "pty_terminal.h"
#include "script_run.h"

namespace kestral::e2e {
namespace {

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What the user gave the machine, in order; a tone's length is real time in
// the terminal and virtual time in a script, so only its pitch counts.
std::vector<std::string> Inputs(const std::vector<std::string>& log) {
    std::vector<std::string> events;
    for (const auto& e : log) {
        if (e.rfind("tone ", 0) == 0)
            events.push_back(e.substr(0, e.rfind(' ')));
        else
            events.push_back(e);
    }
    return events;
}

TEST(Record, ASessionReplaysToTheSameRun) {
    TempDir work;
    TempDir c;
    TempDir disk1;
    TempDir disk2;
    std::vector<std::string> machine = {
        "--drive",   "C=" + c.path().string(),
        "--floppy",  "A=" + disk1.path().string() + "," + disk2.path().string(),
        "--program", "A:\\INSTALL.EXE",
        "--env",     "NOTE=it's two words"};
    auto recording = work.path() / "session.script";
    {
        PtyTerminal term;
        std::vector<std::string> argv = {KESTRAL_INSTALL_PATH};
        argv.insert(argv.end(), machine.begin(), machine.end());
        for (const std::string& a : std::vector<std::string>{
                 "--record", recording.string(), "--dump", (work.path() / "recorded").string(),
                 "--dump-attrs", (work.path() / "recorded.attrs").string(), "--log",
                 (work.path() / "recorded.log").string()})
            argv.push_back(a);
        ASSERT_TRUE(term.Start(argv));
        ASSERT_TRUE(term.WaitForText("Installing Quillory from A: to"));
        ASSERT_TRUE(term.WaitQuiet(100));
        term.SendKey(VTERM_KEY_END);
        ASSERT_TRUE(term.WaitQuiet(100));
        term.Send("\\app");  // one read: the keys are in the buffer together
        ASSERT_TRUE(term.WaitQuiet(100));
        term.SendKey(FunctionKey(4), VTERM_MOD_CTRL);  // the next diskette
        ASSERT_TRUE(term.WaitQuiet(100));
        term.SendKey(VTERM_KEY_LEFT);
        ASSERT_TRUE(term.WaitQuiet(100));
        term.SendChar('x');
        ASSERT_TRUE(term.WaitQuiet(100));
        term.SendKey(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(term.WaitForText("Installation Aborted by Operator"));
        ASSERT_TRUE(term.WaitQuiet(100));
        // Both buttons in one read: the chord, which is any key here too.
        term.Send("\x1b[<0;10;10M\x1b[<2;10;10M\x1b[<0;10;10m\x1b[<2;10;10m");
        ASSERT_EQ(term.WaitExit(), 1);  // cancelled at the target
    }
    std::ifstream in(recording);
    std::stringstream script;
    script << in.rdbuf();
    const std::string text = script.str();
    // Each step answers the line the program showed; the keys typed in one
    // burst stay in one line.
    EXPECT_NE(text.find("expect Installing Quillory from A: to  C:\\ZK\nkey End\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ntype \\app\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ninsert A 2\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("expect Installation Aborted by Operator - Press any Key\nclick left+right\n"),
        std::string::npos)
        << text;

    // The header's command line, pasted into a shell, gives the machine's
    // words back as they were.
    const std::string head = "# replay with: kestral-install ", tail = " --script FILE\n";
    size_t from = text.find(head), to = text.find(tail);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << text;
    std::string words = text.substr(from + head.size(), to - from - head.size());
    FILE* shell = popen(("printf '%s\\n' " + words).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string echoed, expected;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, shell)) > 0;) echoed.append(buf, n);
    pclose(shell);
    for (const std::string& w : machine) expected += w + "\n";
    EXPECT_EQ(echoed, expected) << text;

    auto replay = RunScript(work, machine, text);
    ASSERT_EQ(replay.Status, 1) << replay.Stderr << text;
    auto recorded = LoadDump(work.path() / "recorded");
    EXPECT_EQ(replay.Screen, recorded.Screen);
    EXPECT_EQ(replay.Attrs, recorded.Attrs);
    EXPECT_NE(replay.Text(3, 1, 80).find("C:\\ZK\\APX "), std::string::npos)
        << replay.Text(3, 1, 80) << "\n"
        << text;
    EXPECT_EQ(Inputs(replay.Log), Inputs(Lines(work.path() / "recorded.log")));
}

TEST(Record, RefusedBesideAScriptOrWhereItCannotBeWritten) {
    TempDir work;
    TempDir c;
    auto script = work.Write("s", "key Esc\n");
    std::string err;
    EXPECT_EQ(RunWithoutTerminal({"--drive", "C=" + c.path().string(), "--script", script.string(),
                                  "--record", (work.path() / "r").string()},
                                 &err),
              64);
    EXPECT_NE(err.find("--record"), std::string::npos) << err;

    PtyTerminal term;
    ASSERT_TRUE(term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string(), "--record",
                            (work.path() / "missing" / "r").string()}));
    EXPECT_EQ(term.WaitExit(), 64);
    EXPECT_TRUE(term.ScreenHas("cannot write recording")) << term.Screen();
}

}  // namespace
}  // namespace kestral::e2e
