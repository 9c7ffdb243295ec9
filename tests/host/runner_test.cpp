// The child-program runner on the virtual PC: the output line as the hook
// shows a child's calls, then real children on a real temporary drive —
// the project's own test child, makeself archives nobody here wrote, and
// the built-in command interpreter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "runner/runner.h"
#include "temp_dir.h"
#include "tests/support/test_child_script.h"
#include "tests/support/virtual_pc.h"

namespace fs = std::filesystem;

namespace {

// The text must not be longer than the 80 columns of a row, or the subtraction wraps around.
std::string Padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
}

// Every cell marked, so that cleared cells and untouched ones tell apart.
void MarkScreen(VirtualPc& pc) {
    for (auto& row : pc.machine.Screen.Cells)
        for (auto& cell : row) cell.Char = '.';
}

// A row that nothing has touched since MarkScreen.
const std::string Dots(80, '.');

// The alphabet over and over, so a character tells its position: number 0 is a, 25 is z and 26 is
// a again.
std::string Letters(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// ------------------------------------------------------- the output line

struct HookCall {
    // The call as DOS gets it in AX, with the function number in the high byte: 0x4000 is function
    // 40h.
    uint16_t Call;
    // The length for 40h, the character for 02h, and 0 for 09h, whose text ends at its dollar
    // sign.
    uint16_t Value;
    std::string Text;
};

HookCall Write40(const std::string& text) {
    return {0x4000, static_cast<uint16_t>(text.size()), text};
}
HookCall Write09(const std::string& text) {
    return {0x0900, 0, text};
}
std::vector<HookCall> Chars02(size_t n) {
    std::vector<HookCall> calls;
    for (char c : Letters(n)) calls.push_back({0x0200, static_cast<uint16_t>(c), ""});
    return calls;
}
// The first list is taken by value, so the caller's own stays as it was.
std::vector<HookCall> Then(std::vector<HookCall> calls, const std::vector<HookCall>& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

TEST(ChildOutputLine, CallsAsTheHookPassesThem) {
    // Shown from column 2 it takes 79 characters on row 12, 80 each on rows 13 and 14, and the
    // remaining 61 on row 15, which leaves 19 marked cells there and the cursor in column 62.
    const std::string long300 = Letters(300);
    struct Case {
        const char* Name;
        int16_t Offset;  // before the calls; the cursor stands at (10, 5)
        std::vector<HookCall> Calls;
        // The offset counts characters shown since the last carriage return and runs on past the
        // 79 columns of the line. Beyond them, 02h only changes column 80, to o when the count is
        // even and O when it is odd: 80 and 100 give o, 81 gives O.
        int16_t OffsetAfter;
        // Row numbers count from 1. Only the rows named here are compared; row 13 is listed with
        // dots where a line feed must not have cleared or scrolled into it.
        std::vector<std::pair<int, std::string>> Rows;
        int CursorColumn, CursorRow;
    } cases[] = {
        {"progress lines by 40h, one over the other",
         0,
         {Write40("Unpacking part 1 of 2\r\r\n"), Write40("Part 2\r\r\n")},
         0,
         {{12, Padded(".Part 2")}, {13, Dots}},
         1,
         13},
        {"79 characters by 02h fill columns 2 to 80",
         0,
         Chars02(79),
         79,
         {{12, "." + Letters(79)}},
         1,
         13},
        {"the 80th shows o in column 80",
         0,
         Chars02(80),
         80,
         {{12, "." + Letters(78) + "o"}},
         1,
         13},
        {"the 81st shows O", 0, Chars02(81), 81, {{12, "." + Letters(78) + "O"}}, 1, 13},
        {"the 100th shows o again", 0, Chars02(100), 100, {{12, "." + Letters(78) + "o"}}, 1, 13},
        {"control characters of 02h are dropped, CR resets, the LF after it clears",
         0,
         Then(Chars02(2), {{0x0200, 0x07, ""}, {0x0200, 0x0D, ""}, {0x0200, 0x0A, ""}}),
         0,
         {{12, Padded(".")}, {13, Dots}},
         2,
         12},
        {"09h text up to the dollar",
         0,
         {Write09("Hello$World")},
         5,
         {{12, Padded(".Hello")}},
         7,
         12},
        {"09h beyond column 80 is written where the cursor stands",
         100,
         {Write09("XY$")},
         102,
         {{5, std::string(9, '.') + "XY" + std::string(69, '.')}, {12, Dots}},
         12,
         5},
        {"40h follows on from the cursor without placing it",
         3,
         {Write40("abc")},
         6,
         {{5, std::string(9, '.') + "abc" + std::string(68, '.')}, {12, Dots}},
         13,
         5},
        {"a 40h write of 300 characters, shown whole, the offset advancing by 300",
         0,
         {Write40(long300)},
         300,
         {{12, "." + long300.substr(0, 79)},
          {13, long300.substr(79, 80)},
          {14, long300.substr(159, 80)},
          {15, long300.substr(239) + std::string(19, '.')}},
         62,
         15},
        {"a 09h text of 300 characters the same",
         0,
         {Write09(long300 + "$")},
         300,
         {{15, long300.substr(239) + std::string(19, '.')}},
         62,
         15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        VirtualPc pc;
        MarkScreen(pc);
        RunnerInit();
        // The line's state is global. Each case starts at column 2 of row 12, so column 1 must
        // keep its mark, with its own count of characters already shown.
        OutputLine = ChildOutputLine{2, 12, c.Offset};
        // The cursor starts far from the output line, so text written at the cursor lands on row 5
        // and cannot be mistaken for text placed on the line.
        GotoXY(10, 5);
        InstallDosHook();
        // Calls the display step directly, with the values the hook would pass, so the choice of
        // which calls to show plays no part here.
        for (const HookCall& call : c.Calls)
            ShowChildOutput(call.Call, call.Value,
                            reinterpret_cast<const uint8_t*>(call.Text.data()));
        EXPECT_EQ(OutputLine.Offset, c.OffsetAfter);
        for (const auto& [row, text] : c.Rows) EXPECT_EQ(pc.Row(row), text) << "row " << row;
        EXPECT_EQ(WhereX(), c.CursorColumn);
        EXPECT_EQ(WhereY(), c.CursorRow);
        // The hook takes itself out while it works and is back afterwards.
        EXPECT_EQ(DosGetIntVec21(), &DosCallHook);
    }
}

TEST(ChildOutputLine, TheHookHandlesItsFourCallsAndPassesOnTheRest) {
    // As the PC's keyboard gives it: scan code 25h in the high byte and the letter k, 6Bh, in the
    // low one.
    const uint16_t KeyK = 0x256B;
    const std::string hi = "hi";
    struct Case {
        const char* Name;
        DosCall Call;
        // 07h and 01h keep their function number in the high byte and put k, 6Bh, in the low one.
        // The answered 08h gives just 59h, the letter Y, and 40h to standard error gives the two
        // bytes written.
        uint16_t AX;
        // Every call goes in with the carry set, so the false expected here shows that it was
        // cleared and not merely left alone.
        bool Carry;
        std::string Row12, Row5;
        // Whether the key pushed beforehand is still queued, which tells a real keyboard read from
        // an answer made up by the runner.
        bool KeyLeft;
    } cases[] = {
        {"40h to standard output is shown on the line",
         {0x4000, 1, 2, 0, nullptr, true},
         0x4000,
         false,
         Padded(".hi"),
         Dots,
         true},
        {"02h is shown on the line",
         {0x0200, 0, 0, 'x', nullptr, true},
         0x0200,
         false,
         Padded(".x"),
         Dots,
         true},
        {"08h is answered Y without the keyboard",
         {0x0800, 0, 0, 0, nullptr, true},
         0x0059,
         false,
         Padded("."),
         Dots,
         true},
        {"40h to standard error goes to DOS, at the cursor",
         {0x4000, 2, 2, 0, nullptr, true},
         2,
         false,
         Dots,
         std::string(9, '.') + "hi" + std::string(69, '.'),
         true},
        {"07h reads the keyboard",
         {0x0700, 0, 0, 0, nullptr, true},
         0x076B,
         false,
         Dots,
         Dots,
         false},
        {"01h reads the keyboard and echoes",
         {0x0100, 0, 0, 0, nullptr, true},
         0x016B,
         false,
         Dots,
         std::string(9, '.') + "k" + std::string(70, '.'),
         false},
    };
    // A copy, because the hook writes its results into the call and the data pointer is filled in
    // below.
    for (auto c : cases) {
        SCOPED_TRACE(c.Name);
        VirtualPc pc;
        MarkScreen(pc);
        RunnerInit();
        OutputLine = ChildOutputLine{2, 12, 0};
        // The character the hook hands to a child that reads a single key with 08h.
        AnswerChar = 'Y';
        GotoXY(10, 5);
        // Queued in every case, so a call that reads the keyboard finds a key at once and one that
        // must not read it leaves the key behind.
        pc.machine.PushKey(KeyK);
        InstallDosHook();
        // The table leaves the pointer null; every case gets the same two letters, though only the
        // 40h calls write them.
        c.Call.Data = reinterpret_cast<const uint8_t*>(hi.data());
        DosCallHook(c.Call);
        EXPECT_EQ(c.Call.AX, c.AX);
        EXPECT_EQ(c.Call.Carry, c.Carry);
        EXPECT_EQ(pc.Row(12), c.Row12);
        EXPECT_EQ(pc.Row(5), c.Row5);
        EXPECT_EQ(pc.machine.KeyQueued(), c.KeyLeft);
    }
}

TEST(ChildOutputLine, TheExitProcedurePutsThePriorVectorBackAndChainsOn) {
    // Static because the exit procedure is a lambda without captures. It is set again below, since
    // a static keeps its value if the test runs more than once in a process.
    static bool earlierRan;
    earlierRan = false;
    VirtualPc pc;
    // Must be installed before RunnerInit, so that the runner's own exit procedure finds it there
    // and can chain on to it.
    SetExitProc([] { earlierRan = true; });
    RunnerInit();
    // Read before the hook goes in, to compare with the vector left at the end.
    DosVector prior = DosGetIntVec21();
    InstallDosHook();
    MachineStop stop;
    // The program halts with the hook still installed, so only the exit procedure can put the
    // vector back. Run answers false because the program was stopped and did not return.
    EXPECT_FALSE(pc.Run([] { DosHalt(0); }, &stop));
    EXPECT_EQ(DosGetIntVec21(), prior);
    EXPECT_TRUE(earlierRan);
}

// ------------------------------------------------------ children on a drive

std::string ReadFile(const std::string& path) {
    // Binary, so the bytes come back as written. A file that cannot be opened reads as an empty
    // string, which fails a comparison with any real content.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child has written the file: it exists and is not empty. (The size of
// a file not there yet is the error value, the largest there is.)
bool Written(const std::string& path) {
    // An empty file is not enough: the child may have created it and not yet written its number.
    std::error_code e;
    auto size = fs::file_size(path, e);
    return !e && size > 0;
}

void WriteFile(const std::string& path, const std::string& text, fs::perms perms) {
    // The stream is closed before the permissions are set, so a mode without write permission
    // cannot get in the way of the text.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// Runs a host tool as the tests' own helper, without a shell; its output
// goes nowhere.
int RunTool(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // execv takes pointers to non-const characters but does not change them. The list must end
        // with a null pointer.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Searches no PATH, so the first argument has to be the full path of the tool.
        execv(argv[0], argv.data());
        // Reached only if the tool could not be started. _exit leaves without running the test
        // process's exit handlers or flushing its copied buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool ended by a signal has no exit code and gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempDrives : public ::testing::Test {
  protected:
    void SetUp() override {
        root = dir.path().string();
        fs::create_directories(C(""));
        pc.machine.Drives().MapFixed(3, C(""));
        // Lets the tests name a child without a drive letter.
        pc.machine.Drives().SetCurrentDrive(3);
        RunnerInit();
        MarkScreen(pc);
    }

    // The host path of a file on drive C:.
    std::string C(const std::string& path) const { return root + "/c/" + path; }
    // A failed assertion inside a helper leaves only the helper, so the test itself runs on to its
    // own checks.
    void Child(const std::string& path, const std::vector<std::string>& script) {
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, C(path), script));
    }
    // Runs the program with its output line at column 2 of row 12. The view borrows the path,
    // which the caller keeps alive for the whole run; its length is one byte, so the path must
    // stay within 255 characters.
    int16_t Run(const std::string& dosPath) {
        return RunProgram(2, 12,
                          TextView{reinterpret_cast<const uint8_t*>(dosPath.data()),
                                   static_cast<uint8_t>(dosPath.size())});
    }
    // Looks for the exact text anywhere in the log, whatever its position or however often it
    // occurs.
    bool Logged(const std::string& event) const {
        const auto& events = pc.machine.Log().Events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    VirtualPc pc;
    kestral::e2e::TempDir dir;
    std::string root;
};

using RunnerChild = TempDrives;

TEST_F(RunnerChild, ProgressLinesTheKeyAnswerAndTheExitCode) {
    // The progress lines must be replaced by the last output, and the nonzero exit code keeps that
    // output on the line, where a normal end would clear it.
    Child("CHILD.EXE", {"progress 3", "key KEY.TXT", "out Done", "exit 3"});
    EXPECT_EQ(Run("CHILD.EXE"), 3);
    // No key is pushed in this test, so the Y can only be the runner's answer.
    EXPECT_EQ(ReadFile(C("KEY.TXT")), "Y");
    // A failure leaves the child's last words on the line.
    EXPECT_EQ(pc.Row(12), Padded(".Done"));
    EXPECT_EQ(pc.Row(13), Dots);
    // The runner has taken its hook out again once the child has ended.
    EXPECT_EQ(DosGetIntVec21(), PriorVector);
    EXPECT_TRUE(Logged("exec CHILD.EXE"));
    EXPECT_TRUE(Logged("return 3"));
}

TEST_F(RunnerChild, EachSingleKeyReadIsAnsweredOnce) {
    // The last answer comes while the child, keys unechoed, is not reading:
    // it must wait unread, alone, however long the child then stays quiet,
    // for the read that follows. The child counts what waits only once an
    // answer has come, so a runner slow to give it fails nothing; nor is
    // anything counted after its last read, when a child that stays quiet
    // in single-key mode looks like one waiting for the next key.
    Child("CHILD.EXE", {"key K1.TXT", "key K2.TXT", "raw", "await", "pause 300",
                        "unread WAITING.TXT", "key K3.TXT"});
    EXPECT_EQ(Run("CHILD.EXE"), 0);
    for (const char* name : {"K1.TXT", "K2.TXT", "K3.TXT"})
        EXPECT_EQ(ReadFile(C(name)), "Y") << name;
    // Exactly one: a runner that went on answering through the pause would have left more waiting.
    EXPECT_EQ(ReadFile(C("WAITING.TXT")), "1");
}

TEST_F(RunnerChild, StandardErrorIsWrittenAtTheCursorUnhooked) {
    // The pause parts the two writes, which reach the host through different channels, so their
    // order on the screen is certain. The nonzero exit code keeps the line from being cleared at
    // the end.
    Child("CHILD.EXE", {"out abc", "pause 100", "err XYZ\\nE", "exit 1"});
    EXPECT_EQ(Run("CHILD.EXE"), 1);
    // The output abc leaves the cursor behind it, and the error text goes on from there; its line
    // break then moves to column 1 of row 13, outside the output line.
    EXPECT_EQ(pc.Row(12), Padded(".abcXYZ"));
    EXPECT_EQ(pc.Row(13), "E" + Dots.substr(1));
}

TEST_F(RunnerChild, ALineReadGetsTheTypedKeysEditedAndEchoed) {
    // The low bytes are a, x, backspace, b and Enter. The backspace takes the x away again, so the
    // child reads ab. All are queued before the child starts.
    for (int key : {0x1E61, 0x2D78, 0x0E08, 0x3062, 0x1C0D})
        pc.machine.PushKey(static_cast<uint16_t>(key));
    Child("CHILD.EXE", {"line LINE.TXT", "exit 1"});
    EXPECT_EQ(Run("CHILD.EXE"), 1);
    EXPECT_EQ(ReadFile(C("LINE.TXT")), "ab");
    EXPECT_EQ(pc.Row(12), Padded(".ab"));
}

TEST_F(RunnerChild, ReturnWords) {
    // 79 characters once cut: the rest of a longer path is never seen.
    std::string longPath = "C:";
    // Two characters for the drive, 34 times two for the steps that stay in the same directory,
    // and nine for the name make exactly 79.
    for (int i = 0; i < 34; ++i) longPath += ".\\";
    longPath += "CHILD.EXE";
    ASSERT_EQ(longPath.size(), 79u);
    // The high byte of the result is the termination type and the low byte the exit code: a signal
    // gives 0x0100, and 258, which is 0x102, leaves 2. Only a zero result clears the line, so the
    // last case, which prints nothing, keeps its dots.
    struct Case {
        const char* Name;
        std::vector<std::string> Script;
        std::string Path;
        int16_t Result;
        std::string Row12;
    } cases[] = {
        {"a normal end clears columns 2 to 80", {"progress 2"}, "CHILD.EXE", 0, Padded(".")},
        {"a path longer than 79 characters is cut", {"out x"}, longPath + "JUNK", 0, Padded(".")},
        {"ended by a signal: termination type 1",
         {"out x", "sigint"},
         "CHILD.EXE",
         0x0100,
         Padded(".x")},
        {"an exit code above 255 keeps its low byte", {"exit 258"}, "C:\\CHILD.EXE", 2, Dots},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case before has changed or cleared the row, so the marks are set afresh.
        MarkScreen(pc);
        Child("CHILD.EXE", c.Script);
        EXPECT_EQ(Run(c.Path), c.Result);
        EXPECT_EQ(pc.Row(12), c.Row12);
    }
    // The logged path ends at CHILD.EXE, so JUNK was cut off before the program was started.
    EXPECT_TRUE(Logged("exec " + longPath));
}

TEST_F(RunnerChild, StartFailuresLeaveTheLineUntouched) {
    fs::create_directories(C("DIR"));
    Child("PLAIN.EXE", {"exit 0"});
    // The file is a good program, but without execute permission it is refused with 5.
    fs::permissions(C("PLAIN.EXE"), fs::perms::owner_read | fs::perms::owner_write);
    // The permissions allow it to run, but the content is no program, so the start gets as far as
    // 11.
    WriteFile(C("TEXT.EXE"), "no program at all\n", fs::perms::owner_all);
    struct Case {
        const char* Path;
        int16_t Result;
    } cases[] = {
        {"NONE.EXE", 2},  {"DIR", 2},          {"PLAIN.EXE", 5},
        {"TEXT.EXE", 11}, {"NODIR\\X.EXE", 3}, {"Q:\\X.EXE", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(Run(c.Path), c.Result);
        // Neither text nor clearing may touch the row when no child has run; RunProgram clears it
        // only after a normal end.
        EXPECT_EQ(pc.Row(12), Dots);
        EXPECT_TRUE(Logged("exec-error " + std::to_string(c.Result)));
    }
}

TEST_F(RunnerChild, ABreakWhileAChildRunsIsTheChilds) {
    // The child writes its process number and then stays quiet far longer than the test should
    // take, so only the break can end it in time.
    Child("CHILD.EXE", {"pid PID.TXT", "pause 30000"});
    std::string pidFile = C("PID.TXT");
    // Limits the test to one break, since the idle handler is called again and again while the
    // runner waits.
    bool sent = false;
    pc.frontEnd.onIdle = [&](Machine& m, PollKind) {
        // Waiting for the number ensures that the child is running when the break comes and that
        // its process can be looked up afterwards.
        if (!sent && Written(pidFile)) {
            sent = true;
            m.RequestBreak();
        }
    };
    // Not a value the child could give here, so a run that never came back shows.
    int16_t result = -1;
    // True means that the program itself ran to its end: the break reached the child and did not
    // stop the installer.
    ASSERT_TRUE(pc.Run([&] { result = Run("CHILD.EXE"); }));
    // Termination type 1 with exit code 0.
    EXPECT_EQ(result, 0x0100);
    pid_t pid = std::stoi(ReadFile(pidFile));
    // Signal 0 sends nothing and only asks whether the process exists. One that had ended but had
    // not been waited for would still be found, so the failure also shows that the runner
    // collected it.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(DosGetIntVec21(), PriorVector);
}

TEST_F(RunnerChild, EndingTheInstallerEndsTheChild) {
    Child("CHILD.EXE", {"pid PID.TXT", "pause 30000"});
    std::string pidFile = C("PID.TXT");
    pc.frontEnd.onIdle = [&](Machine& m, PollKind) {
        // May be asked for on several idle calls, until the stop takes effect.
        if (Written(pidFile)) m.RequestSignalStop(SIGTERM);
    };
    MachineStop stop{};
    // RunProgram does not return here: the stop unwinds through it, so ending the child and
    // removing the hook must happen on that way out too.
    EXPECT_FALSE(pc.Run([&] { Run("CHILD.EXE"); }, &stop));
    EXPECT_EQ(stop.Kind, StopKind::Signal);
    pid_t pid = std::stoi(ReadFile(pidFile));
    EXPECT_EQ(kill(pid, 0), -1);
    // Tells a process that is gone from one that exists but may not be signalled.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(DosGetIntVec21(), PriorVector);
}

TEST_F(RunnerChild, MakeselfArchivesUnpackIntoTheCurrentDirectory) {
    // Outside drive C, so the files found under APP can only have come out of the archive.
    std::string tree = root + "/tree";
    fs::create_directories(tree + "/DATA");
    WriteFile(tree + "/README.TXT", "read me\n", fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(tree + "/DATA/FILE.DAT", "data\n", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(C("APP"));
    // The archive unpacks into the current directory, so APP must be current before it runs. 6 is
    // the length of the path.
    ASSERT_EQ(DosChDir(reinterpret_cast<const uint8_t*>("C:\\APP"), 6), 0);
    struct Case {
        const char* Startup;  // what the archive runs once unpacked
        int16_t Result;
    } cases[] = {{"true", 0}, {"false", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Startup);
        MarkScreen(pc);
        // Removes what the round before unpacked, so the files checked below come from this
        // archive. In the first round there is nothing to remove, which is no error.
        fs::remove_all(C("APP/DATA"));
        fs::remove(C("APP/README.TXT"));
        // --current makes the archive unpack where it is started and --nox11 keeps it from opening
        // a terminal window. The last argument is the command run after unpacking, whose exit code
        // becomes the archive's: 0 for true and 1 for false.
        ASSERT_EQ(RunTool({"/usr/bin/makeself", "--current", "--nox11", tree, C("APP/ARCH.EXE"),
                           "Test archive", c.Startup}),
                  0);
        EXPECT_EQ(Run("ARCH.EXE"), c.Result);
        // The files must be there in both rounds, since the startup command fails only after the
        // unpacking is done.
        EXPECT_EQ(ReadFile(C("APP/README.TXT")), "read me\n");
        EXPECT_EQ(ReadFile(C("APP/DATA/FILE.DAT")), "data\n");
        if (c.Result == 0) {
            EXPECT_EQ(pc.Row(12), Padded("."));
        } else {
            // The failure leaves its last progress line. What it writes to
            // standard error meanwhile (percentages stepping back over
            // themselves) comes through another channel than its standard
            // output, and which of two writes the host reads first when
            // both wait is not known: on a PC the percentages follow on at
            // the cursor, here they may land before, over the end of, or
            // after that line.
            EXPECT_EQ(pc.Row(12).rfind(".Uncompressing", 0), 0u) << pc.Row(12);
        }
    }
}

// ------------------------------------------------ the command interpreter

class RunnerCommandInterpreter : public TempDrives {
  protected:
    void SetUp() override {
        // The base maps drive C and sets up the runner; the additions below need both the drive
        // and its directory.
        TempDrives::SetUp();
        fs::create_directories(root + "/a");
        pc.machine.Drives().MapDiskettes(1, {root + "/a"});
        WriteFile(root + "/a/ARCH1.EXE", "archive one", fs::perms::owner_all);
        WriteFile(root + "/a/ARCH2.EXE", "archive two", fs::perms::owner_all);
        fs::create_directories(C("APP"));
        // A lower-case host name, old content and no execute permission: the copy must replace the
        // content under this very name and make the file a program.
        WriteFile(C("APP/arch2.exe"), "old", fs::perms::owner_read | fs::perms::owner_write);
        // The commands name no target, so copies land in APP and Del looks there.
        ASSERT_EQ(DosChDir(reinterpret_cast<const uint8_t*>("C:\\APP"), 6), 0);
    }
    // Runs COMSPEC's default with a command line: its return word, and
    // what it said on row 1.
    uint16_t Command(const std::string& line, std::string* said) {
        // Clears the screen and puts the cursor at the top left, so row 1 holds only what this
        // command says.
        ClrScr();
        const std::string comspec = "C:\\COMMAND.COM";
        // A result of 0 says only that the interpreter was started. How the command itself ended
        // is asked for separately, through the child's return word.
        EXPECT_EQ(DosExec(reinterpret_cast<const uint8_t*>(comspec.data()),
                          static_cast<uint8_t>(comspec.size()),
                          reinterpret_cast<const uint8_t*>(line.data()),
                          static_cast<uint8_t>(line.size())),
                  0);
        // Trailing blanks are cut below. On a blank row find_last_not_of gives npos, and adding 1
        // wraps to 0, so the text comes out empty.
        std::string row = pc.Row(1);
        *said = row.substr(0, row.find_last_not_of(' ') + 1);
        return DosChildReturnWord();
    }
};

TEST_F(RunnerCommandInterpreter, CopyAndDelAsTheInstallerGivesThem) {
    // The rows share one directory and run in order: the first copies ARCH1.EXE, the fifth deletes
    // it, and the sixth therefore finds nothing. Redirection to Nul silences the message but keeps
    // the result, while redirection to another file refuses the whole command, so neither the copy
    // nor LOG.TXT appears.
    struct Case {
        std::string Line;
        uint16_t Result;
        std::string Said;
        std::vector<std::pair<std::string, std::string>> Files;  // "" for absent
    } cases[] = {
        {"/C copy A:\\ARCH1.EXE > Nul", 0, "", {{"APP/ARCH1.EXE", "archive one"}}},
        // An existing file of the same DOS name is overwritten, whatever
        // the case of its host name.
        {"/c COPY a:\\arch2.exe",
         0,
         "        1 file(s) copied",
         {{"APP/arch2.exe", "archive two"}, {"APP/ARCH2.EXE", ""}}},
        {"/C copy A:\\NONE.EXE >nul", 1, "", {{"APP/NONE.EXE", ""}}},
        {"/C copy A:\\NONE.EXE", 1, "File not found - A:\\NONE.EXE", {}},
        {"/C Del ARCH1.EXE > Nul", 0, "", {{"APP/ARCH1.EXE", ""}}},
        {"/C Del ARCH1.EXE", 1, "File not found", {}},
        {"/C copy A:\\ARCH2.EXE C:\\", 1, "Bad command or file name", {}},
        {"/C copy A:\\ARCH1.EXE > LOG.TXT",
         1,
         "Bad command or file name",
         {{"APP/ARCH1.EXE", ""}, {"APP/LOG.TXT", ""}}},
        {"/C dir", 1, "Bad command or file name", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        std::string said;
        EXPECT_EQ(Command(c.Line, &said), c.Result);
        EXPECT_EQ(said, c.Said);
        for (const auto& [path, content] : c.Files) {
            std::error_code e;
            // An empty text stands for absence, so a file expected to exist must have content.
            if (content.empty())
                EXPECT_FALSE(fs::exists(C(path), e)) << path;
            else
                EXPECT_EQ(ReadFile(C(path)), content) << path;
        }
    }
    // The copy of a program stays a program.
    EXPECT_TRUE((fs::status(C("APP/arch2.exe")).permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    // The log keeps the command line as it was given, redirection included.
    EXPECT_TRUE(Logged("exec C:\\COMMAND.COM /C copy A:\\ARCH1.EXE > Nul"));
    EXPECT_TRUE(Logged("return 0"));
}

TEST_F(RunnerCommandInterpreter, AComspecThatIsThereRunsAsAnyChild) {
    // With a real file at this path the built-in interpreter steps aside; the child ignores the
    // copy command and gives its own output and exit code.
    Child("COMMAND.COM", {"out ran", "exit 7"});
    std::string said;
    EXPECT_EQ(Command("/C copy A:\\ARCH1.EXE > Nul", &said), 7);
    // Unhooked, its output is DOS's: at the cursor.
    EXPECT_EQ(said, "ran");
    // Nothing was copied, which shows that the built-in interpreter did not run as well.
    EXPECT_FALSE(fs::exists(C("APP/ARCH1.EXE")));
}

}  // namespace
