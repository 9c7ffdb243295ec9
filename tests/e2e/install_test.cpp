// Whole installations through the real kestral-install: real makeself
// archives on two diskettes, the project's own test child, the built-in
// command interpreter, and what lands where.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "patched_installer.h"
#include "script_run.h"
#include "tests/support/test_child_script.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// Parent directories are made first because ofstream does not create them: "DOCS/READ.ME" needs
// DOCS. Each temporary stream closes at the end of its statement, so the content is on disk before
// makeself reads the tree.
void MakeTree(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << content;
    }
}

// A makeself archive of a tree, unpacking into the current directory.
void MakeArchive(const fs::path& tree, const fs::path& archive) {
    // The last two words are makeself's label and the command run after unpacking; true does
    // nothing, so unpacking is the archive's only effect.
    std::string command = "makeself --current --nox11 --quiet '" + tree.string() + "' '" +
                          archive.string() + "' archive true >/dev/null 2>&1";
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // archive.
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Paths come back relative to root and sorted, since directory iteration has no fixed order.
// Directories themselves are left out, so an empty tree and one holding only empty directories
// both give an empty list.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Each test fills the diskette directories, writes a patched installer into the work directory,
// runs it by script, then checks the exit status, the log, the dumped screens and the files under
// C().
class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto d : {"disk1", "disk2", "c", "trees"}) fs::create_directories(work.path() / d);
    }
    fs::path Disk(int n) { return work.path() / ("disk" + std::to_string(n)); }
    fs::path C() { return work.path() / "c"; }
    // Drive A gets both diskette directories in order. The first is in the drive at the start; a
    // script's "insert A 2" changes to the second and "insert A 0" leaves the drive empty.
    ScriptRun Run(const fs::path& program, const std::string& script) {
        return RunScript(work,
                         {"--floppy", "A=" + Disk(1).string() + "," + Disk(2).string(), "--drive",
                          "C=" + C().string()},
                         script, program);
    }
    // Only works for a name that the script has already dumped through DumpLine, as both build the
    // same path under work.
    ScriptRun Dump(const std::string& name) { return LoadDump(work.path() / name); }
    // Ends in a newline so that it can stand between other script lines.
    std::string DumpLine(const std::string& name) {
        return "dump " + (work.path() / name).string() + "\n";
    }

    // Holds diskettes, target, programs and dumps alike, and is removed with the fixture, so
    // nothing carries over from one test to the next.
    TempDir work;
};

TEST_F(Install, ThreeArchivesOnTwoDiskettes) {
    auto trees = work.path() / "trees";
    MakeTree(trees / "one", {{"ONE.TXT", "one\n"}, {"DOCS/READ.ME", "docs\n"}});
    MakeTree(trees / "two", {{"EXTRA.TXT", "extra\n"}});
    MakeTree(trees / "three", {{"THREE.TXT", "three\n"}});
    MakeArchive(trees / "one", Disk(1) / "PART1.EXE");
    MakeArchive(trees / "two", Disk(1) / "PART2.EXE");
    MakeArchive(trees / "three", Disk(2) / "PART3.EXE");
    auto program = PatchedInstaller()
                       .Archive(1, "PART1.EXE", "PROG\\BIN")
                       .Archive(2, "PART2.EXE", "", "Install the extras?")
                       .Archive(3, "PART3.EXE")
                       .Archive(4, "")
                       .Byte(0x1B59, 'N')  // no restart offer
                       .Write(work.path());
    // Each dump comes before the line that moves the program on: the "remove" screen has to be
    // saved before "insert A 2" brings up the next prompt.
    auto run = Run(program,
                   "expect Press <Enter> to begin installation\n"
                   "key Enter\n"
                   "expect Install the extras?\n"
                   "key n\n"
                   "expect Remove Disk 1 from Drive A\n" +
                       DumpLine("remove") +
                       "insert A 2\n"
                       "expect Place Disk 2 in Drive A\n" +
                       DumpLine("place") + "expect All Files SuccessFully Decompressed\n" +
                       DumpLine("done") +
                       "expect Update your CONFIG.SYS?\n"
                       "key n\n"
                       "expect Update your AUTOEXEC.BAT?\n"
                       "key n\n"
                       "expect Installation Complete - Press any key to continue\n"
                       "key Enter\n");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    // The list is exact, so it also shows that no archive copy stays behind and that the refused
    // EXTRA.TXT is absent. PROG\BIN lies below ZK and keeps the archive's own DOCS directory,
    // while PART3, given no directory, unpacks into ZK itself.
    EXPECT_EQ(FilesUnder(C()), (std::vector<std::string>{"ZK/PROG/BIN/DOCS/READ.ME",
                                                         "ZK/PROG/BIN/ONE.TXT", "ZK/THREE.TXT"}));
    auto remove = Dump("remove");
    EXPECT_EQ(remove.Text(17, 27, 52), "Remove Disk 1 from Drive A");
    // One cell wider on each side than the 26 characters in columns 27 to 52, so the box's margin
    // is checked too.
    EXPECT_TRUE(remove.AttrsAre(17, 26, 53, 0x70));
    auto place = Dump("place");
    EXPECT_EQ(place.Text(17, 28, 50), "Place Disk 2 in Drive A");
    auto done = Dump("done");
    EXPECT_EQ(done.Text(7, 18, 59), "      All Files SuccessFully Decompressed ");
    EXPECT_TRUE(done.AttrsAre(7, 16, 65, 0x30));
    EXPECT_TRUE(run.Logged("exec PART1.EXE"));
    // The missing EXTRA.TXT alone could also mean a failed unpacking; the log shows that the
    // archive was not even started.
    EXPECT_FALSE(run.Logged("exec PART2.EXE"));
    // The archive from the second diskette is copied by the command interpreter and its copy
    // deleted the same way.
    EXPECT_TRUE(run.Logged("exec C:\\COMMAND.COM /C copy A:\\PART3.EXE > Nul"));
    EXPECT_TRUE(run.Logged("exec C:\\COMMAND.COM /C Del PART3.EXE > Nul"));
}

// A child that writes on and on never looks like one waiting for input,
// but the screen while it runs is still looked at for an expect.
TEST_F(Install, AnExpectMetWhileTheChildFloodsItsTerminal) {
    std::string child = (Disk(1) / "ZKSARC1.EXE").string();
    // The scripted child takes the place of an archive, under the file name the installer has for
    // its first one when that entry is not patched.
    ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, child, {"progress 200000"}));
    // Without the 'N' the program would go on to offer a reboot, a question this script has no
    // answer for.
    auto program =
        PatchedInstaller().Archive(2, "").Archive(3, "").Byte(0x1B59, 'N').Write(work.path());
    auto run = Run(program,
                   "expect Press <Enter> to begin installation\n"
                   "key Enter\n"
                   "expect Decompressing File ZKSARC1.EXE\n" +
                       DumpLine("flood") +
                       "expect Update your CONFIG.SYS?\n"
                       "key n\n"
                       "expect Update your AUTOEXEC.BAT?\n"
                       "key n\n"
                       "expect Installation Complete\n"
                       "key Enter\n");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(Dump("flood").Text(7, 18, 48), " Decompressing File ZKSARC1.EXE");
}

TEST_F(Install, StatusTextsAndTheChildsOutputLine) {
    std::string child = (Disk(1) / "ZKSARC1.EXE").string();
    // The pause keeps the child alive after its line, giving the expect and the dump time to catch
    // the screen before unpacking ends.
    ASSERT_TRUE(
        WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, child,
                               {"progress 3", "out Almost there\\r\\n", "pause 400", "exit 0"}));
    auto program =
        PatchedInstaller().Archive(2, "").Archive(3, "").Byte(0x1B59, 'N').Write(work.path());
    auto run = Run(program,
                   "expect Press <Enter> to begin installation\n"
                   "key Enter\n"
                   "expect Almost there\n" +
                       DumpLine("unpacking") +
                       "expect Update your CONFIG.SYS?\n"
                       "key n\n"
                       "expect Update your AUTOEXEC.BAT?\n"
                       "key n\n"
                       "expect Installation Complete\n"
                       "key Enter\n");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    auto shown = Dump("unpacking");
    EXPECT_EQ(shown.Text(7, 18, 48), " Decompressing File ZKSARC1.EXE");
    // 0xB0 is 0x30 with the blink bit 0x80 added. Columns 18 to 32 hold the 15 characters of "
    // Decompressing ", so that word blinks and the file name from column 33 on does not.
    EXPECT_TRUE(shown.AttrsAre(7, 18, 32, 0xB0));
    EXPECT_TRUE(shown.AttrsAre(7, 33, 48, 0x30));
    // Progress lines one over the other on row 12 from column 2.
    EXPECT_EQ(shown.Text(12, 1, 14), " Almost there ");
    // The child ended its line with a carriage return and line feed, yet nothing may spill onto
    // the next row.
    EXPECT_EQ(shown.Text(13, 1, 20), std::string(20, ' '));
    // No copy of the archive is left in the target.
    EXPECT_FALSE(fs::exists(C() / "ZK" / "ZKSARC1.EXE"));
}

TEST_F(Install, AFailedUnpackingEndsTheRun) {
    std::string child = (Disk(1) / "ZKSARC1.EXE").string();
    // The child stores the key it reads in a file, then exits with 3 to make the unpacking count
    // as failed.
    ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, child,
                                       {"key " + (work.path() / "got").string(), "exit 3"}));
    // The reboot offer needs no patching out here, because the run ends before reaching it.
    auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(work.path());
    auto run = Run(program,
                   "expect Press <Enter> to begin installation\n"
                   "key Enter\n"
                   "expect Fatal Error During Decompression\n" +
                       DumpLine("fatal") + "key Enter\n");
    ASSERT_EQ(run.Status, 2) << run.Stderr;
    // The child's single-key read got "Y" without anyone pressing it.
    std::ifstream got(work.path() / "got");
    // The whole file is read, so a second character would fail the comparison as surely as a
    // missing one.
    std::string answer((std::istreambuf_iterator<char>(got)), {});
    EXPECT_EQ(answer, "Y");
    auto shown = Dump("fatal");
    // The text is 61 characters in a field of 78, which leaves 17 blanks: 8 before it and 9 after.
    // Offset 8 therefore means centred, starting at column 10.
    EXPECT_EQ(
        shown.Text(25, 2, 79).find(" Fatal Error During Decompression. CONSULT YOUR SUPPLIER !!. "),
        8u);
    EXPECT_TRUE(run.Logged("return 3"));
    // The copy is erased even so, and no closing message came: the one key
    // ended the run.
    EXPECT_FALSE(fs::exists(C() / "ZK" / "ZKSARC1.EXE"));
}

TEST_F(Install, EscDuringTheSwapPromptEndsTheTransfer) {
    // Nothing is patched and both diskettes stay empty; the test needs only the prompt for the
    // second one.
    auto program = PatchedInstaller().Write(work.path());
    auto run = Run(program,
                   "expect Press <Enter> to begin installation\n"
                   "key Enter\n"
                   "expect Place Disk 2 in Drive A\n"
                   "key Esc\n"
                   "wait 4\n"
                   "key Enter\n");
    ASSERT_EQ(run.Status, 1) << run.Stderr;
    // Looks for the word anywhere in an entry, so direct starts and those through COMMAND.COM both
    // count.
    for (const auto& e : run.Log) EXPECT_EQ(e.find("exec"), std::string::npos) << e;
    // Only files are listed, so a target directory that was already created does not fail this.
    EXPECT_EQ(FilesUnder(C()), std::vector<std::string>{});
}

TEST_F(Install, RestartOnceTheDisketteIsOut) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        // Both passes share one work directory, so the target is emptied to keep the first pass
        // from influencing the second. remove_all takes the directory itself away too, hence the
        // new one.
        fs::remove_all(C());
        fs::create_directories(C());
        std::string child = (Disk(1) / "ZKSARC1.EXE").string();
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH, child, {"exit 0"}));
        auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(work.path());
        std::string script =
            "expect Press <Enter> to begin installation\n"
            "key Enter\n"
            "expect Update your CONFIG.SYS?\n"
            "key n\n"
            "expect Update your AUTOEXEC.BAT?\n"
            "key n\n"
            "expect ReBoot your Computer System ?\n";
        // Enter accepts the restart and n refuses it. After accepting, the script presses no
        // further key: taking the diskette out is what lets the program go on.
        if (yes)
            script +=
                "key Enter\n"
                "expect Open the Diskette Door\n" +
                DumpLine("door") +
                "wait 2\n"
                "insert A 0\n";
        else
            script +=
                "key n\n"
                "expect Installation Complete - Press any key to continue\n" +
                DumpLine("closing") + "key Enter\n";
        auto run = Run(program, script);
        if (yes) {
            // A restart has its own exit status, distinct from the 0 of a normal finish.
            EXPECT_EQ(run.Status, 66) << run.Stderr;
            EXPECT_TRUE(run.Logged("restart"));
            auto door = Dump("door");
            EXPECT_EQ(door.Text(16, 27, 56), "    Open the Diskette Door    ");
            EXPECT_TRUE(door.AttrsAre(16, 27, 56, 0x70));
            // The restart came only once the diskette was out.
            auto insert = std::find(run.Log.begin(), run.Log.end(), "insert A 0");
            auto restart = std::find(run.Log.begin(), run.Log.end(), "restart");
            // A missing "insert A 0" would give end() and fail here. A missing "restart" would
            // pass, which is why it is checked separately above.
            EXPECT_LT(insert, restart);
        } else {
            EXPECT_EQ(run.Status, 0) << run.Stderr;
            EXPECT_FALSE(run.Logged("restart"));
            auto closing = Dump("closing");
            // The message has 49 characters, so 29 of the 78 columns are blank: 14 on the left,
            // with the odd one going to the right.
            EXPECT_EQ(closing.Text(25, 2, 79),
                      std::string(14, ' ') + "Installation Complete - Press any key to continue" +
                          std::string(15, ' '));
            EXPECT_TRUE(closing.AttrsAre(25, 2, 79, 0x4F));
            EXPECT_EQ(closing.Text(1, 24, 54), " Quillory Installation Program ");
            // After the key the footer comes back and the program clears
            // the screen; the final dump keeps the screen from before the
            // clear.
            EXPECT_TRUE(run.Logged("screen-cleared"));
            // Row 25 is left out because the footer has replaced the closing message there; the
            // rest of the screen must be unchanged.
            for (int r = 1; r <= 24; ++r)
                EXPECT_EQ(run.Text(r, 1, 80), closing.Text(r, 1, 80)) << r;
            EXPECT_NE(run.Text(25, 1, 80).find("Quillory (C) Kestral Software"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kestral::e2e
