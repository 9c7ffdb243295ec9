// Choosing the target directory, through the real kestral-install run by
// script: each answer the user may type and what the installer makes of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// The machine: drive C: a folder inside `outer`, so that anything written
// beside it would show; drive B: a diskette drive with no diskette.
class Target : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(C()); }
    fs::path C() const { return outer.path() / "c"; }
    ScriptRun Install(const std::string& typed, const std::string& rest) {
        return RunScript(
            work,
            {"--drive", "C=" + C().string(), "--floppy", "B=", "--program", "C:\\INSTALL.EXE"},
            "expect Press <Enter> to begin installation\n"
            "key F5\n"
            "type " +
                typed +
                "\n"
                "key Enter\n" +
                rest);
    }
    ScriptRun Dump(const std::string& name) { return LoadDump(work.path() / name); }
    std::string DumpLine(const std::string& name) {
        return "dump " + (work.path() / name).string() + "\n";
    }
    // Back at the field: Esc there ends the run.
    std::string AbortAtTheField() {
        return "expect Installing Quillory\n"
               "key Esc\n"
               "expect Installation Aborted by Operator\n"
               "key Esc\n";
    }
    // The transfer starts and asks for a diskette with the archives; Esc
    // there ends the run.
    std::string AbortAtTheSwap() {
        return "expect Remove Disk 1 from Drive C\n"
               "key Esc\n"
               "wait 4\n"
               "key Esc\n";
    }
    std::vector<std::string> OuterEntries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outer.path()))
            names.push_back(e.path().filename());
        return names;
    }

    TempDir work;
    TempDir outer;
};

TEST_F(Target, RefusalsInTheErrorBox) {
    std::ofstream(C() / "ZKFILE") << "x";
    struct Case {
        std::string typed, message;
    } cases[] = {
        {"C:", "Invalid Path"},      {"Q:\\", "Invalid Drive"},
        {"B:\\", "Invalid Drive"},   {"C:\\ZKFILE", "A File of this name exists!"},
        {"Q:\\APP", "Invalid path"}, {"C:\\A+B\\C", "Invalid path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto run = Install(c.typed, "expect " + c.message + "\n" + DumpLine("box") + "key Enter\n" +
                                        AbortAtTheField());
        ASSERT_EQ(run.Status, 1) << run.Stderr;
        auto box = Dump("box");
        int left = (78 - static_cast<int>(c.message.size())) / 2;
        EXPECT_EQ(box.Text(20, left + 1, left + static_cast<int>(c.message.size())), c.message);
        EXPECT_TRUE(box.AttrsAre(20, left, left + static_cast<int>(c.message.size()) + 1, 0x4E));
        EXPECT_TRUE(run.Logged("tone 897 500"));
    }
    EXPECT_EQ(OuterEntries(), std::vector<std::string>{"c"});
}

TEST_F(Target, ARootAsksWithNoPreselected) {
    auto run = Install("C:\\", "expect Install in root directory?\n" + DumpLine("question") +
                                   "key Enter\n" + AbortAtTheField());
    ASSERT_EQ(run.Status, 1) << run.Stderr;
    auto q = Dump("question");
    EXPECT_EQ(q.Text(17, 55, 57), "No ");
    EXPECT_TRUE(q.AttrsAre(17, 55, 57, 0x0F));
    EXPECT_EQ(q.Text(18, 55, 57), "Yes");
}

TEST_F(Target, NewDirectoriesAreCreatedAndAccepted) {
    struct Case {
        std::string typed;
        fs::path made;
    } cases[] = {
        {"C:\\NEW", "NEW"},
        {"c:\\deep\\er\\still", "DEEP/ER/STILL"},
        {"\\REL", "REL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto run = Install(c.typed, AbortAtTheSwap());
        ASSERT_EQ(run.Status, 1) << run.Stderr;
        EXPECT_TRUE(fs::is_directory(C() / c.made));
    }
}

TEST_F(Target, AnExistingDirectoryAsksWithYesPreselected) {
    fs::create_directory(C() / "ZK");
    auto run = Install("C:\\ZK", "expect Directory of this name already exists. Continue?\n" +
                                     DumpLine("question") + "key Enter\n" + AbortAtTheSwap());
    ASSERT_EQ(run.Status, 1) << run.Stderr;
    auto q = Dump("question");
    // The welcome box is gone before the question comes.
    EXPECT_EQ(q.Text(8, 11, 30), std::string(20, ' '));
    int boxLeft = (76 - 48) / 2 - 3;
    EXPECT_EQ(q.Text(11, boxLeft + 2, boxLeft + 49),
              "Directory of this name already exists. Continue?");
    EXPECT_EQ(q.Text(11, boxLeft + 48 + 3 + 4, boxLeft + 48 + 3 + 6), "Yes");
    EXPECT_TRUE(q.AttrsAre(11, boxLeft + 55, boxLeft + 57, 0x0F));
}

TEST_F(Target, ATooLongNameIsRefusedAtTheField) {
    // DOS would cut the name to eight characters: not the directory asked for.
    auto run = Install("C:\\LONGNAME12", "expect Invalid path\nkey Enter\n" + AbortAtTheField());
    ASSERT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_FALSE(fs::exists(C() / "LONGNAME"));
}

TEST_F(Target, TheScriptedMouse) {
    // Down one cell moves the highlight to Yes; a left click takes it. The
    // swap prompt heeds the keyboard only; a chord (F1) answers the key wait
    // after it.
    auto run = Install("C:\\",
                       "expect Install in root directory?\n"
                       "move 0 1\n"
                       "wait 0.5\n" +
                           DumpLine("moved") +
                           "click left\n"
                           "expect Remove Disk 1 from Drive C\n"
                           "click right\n"
                           "key Esc\n"
                           "wait 4\n"
                           "click left+right\n");
    ASSERT_EQ(run.Status, 1) << run.Stderr;
    auto moved = Dump("moved");
    EXPECT_TRUE(moved.AttrsAre(18, 55, 57, 0x0F));
    EXPECT_TRUE(moved.AttrsAre(17, 55, 57, 0x70));
}

TEST_F(Target, NothingOutsideTheDrive) {
    for (std::string typed :
         {"..\\..\\..\\ESCAPE", "C:\\..\\..\\ESCAPE", "\\..\\OUT", "C:/../OUT"}) {
        SCOPED_TRACE(typed);
        auto run =
            Install(typed, "wait 1\nkey Enter\nkey Esc\nwait 4\nkey Esc\nkey Esc\nkey Esc\n");
        EXPECT_NE(run.Status, 64) << run.Stderr;
    }
    EXPECT_EQ(OuterEntries(), std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace kestral::e2e
