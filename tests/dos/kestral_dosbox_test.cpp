// kestral-dosbox: the DOS build on its diskettes in DOSBox, driven by the
// same scripts as kestral-install, diskettes swapped by the script.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "background_run.h"
#include "patched_installer.h"
#include "script_run.h"
#include "temp_dir.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// Gives paths relative to the root, sorted because a directory iterator promises no order. Folders
// are left out, so an empty one doesn't show in a comparison.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// A file that can't be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A diskette image of a folder's files, as mtools makes one.
bool MakeImage(const fs::path& folder, const fs::path& image) {
    std::string i = "'" + image.string() + "'";
    std::string cmd = "mformat -C -f 1440 -v DISK2 -i " + i + " :: && mcopy -i " + i + " '" +
                      folder.string() + "'/* :: >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Two diskettes: the installer and the first archive on one, the second
// archive on the other; each archive unpacks into a folder of its own.
class KestralDosbox : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folders have to exist before the patched installer and the archives are written into
        // them.
        for (auto d : {"disk1", "disk2", "c"}) fs::create_directories(work.path() / d);
        PatchedInstaller()
            .Archive(1, "ZKSARC1.EXE", "ONE")
            .Archive(2, "ZKSARC2.EXE", "TWO")
            .Archive(3, "")
            .Byte(0x1B59, 'N')  // no restart offer
            .WriteFrom(KESTRAL_INSTALL_EXE_PATH, Disk(1) / "INSTALL.EXE");
        // Both diskettes carry the same program under two names; the folder set for each archive
        // in the patched installer keeps their output apart, in ZK/ONE and ZK/TWO.
        fs::copy_file(KESTRAL_ARCHIVE_COM_PATH, Disk(1) / "ZKSARC1.EXE");
        fs::copy_file(KESTRAL_ARCHIVE_COM_PATH, Disk(2) / "ZKSARC2.EXE");
    }
    fs::path Disk(int n) { return work.path() / ("disk" + std::to_string(n)); }
    fs::path C() { return work.path() / "c"; }
    // The diskettes of drive A are one list with a comma between them: disk1 is number 1, and
    // secondDiskette, a folder or an image, is the one that "insert A 2" puts in.
    ScriptRun Run(const std::string& script, const std::string& secondDiskette) {
        return RunScript(work,
                         {"--floppy", "A=" + Disk(1).string() + "," + secondDiskette, "--drive",
                          "C=" + C().string(), "--timeout", "200"},
                         script, KESTRAL_DOSBOX_PATH);
    }

    // GoogleTest builds a new fixture for each test, so every test starts from fresh folders.
    TempDir work;
};

TEST_F(KestralDosbox, TwoDiskettesSwappedByTheScript) {
    // The second diskette as a folder, then as an image.
    ASSERT_TRUE(MakeImage(Disk(2), work.path() / "DISK2.IMG"));
    for (const fs::path& second : {Disk(2), work.path() / "DISK2.IMG"}) {
        SCOPED_TRACE(second.string());
        // Without this, the files installed in the first round would still be there to satisfy the
        // checks of the second.
        fs::remove_all(C());
        fs::create_directories(C());
        auto place = work.path() / "place";
        // The swap is made at the "Remove" message, and no key is sent between the "Place" message
        // and the CONFIG.SYS question: the installer goes on by itself. Answering n to both
        // questions keeps start-up files out of the tree compared below.
        auto run =
            Run("expect Press <Enter> to begin installation\n"
                "key Enter\n"
                "expect Remove Disk 1 from Drive A\n"
                "insert A 2\n"
                "expect Place Disk 2 in Drive A\n"
                "dump " +
                    place.string() +
                    "\n"
                    "expect Update your CONFIG.SYS?\n"
                    "key n\n"
                    "expect Update your AUTOEXEC.BAT?\n"
                    "key n\n"
                    "expect Installation Complete - Press any key to continue\n"
                    "key Enter\n",
                second.string());
        // Stops the test here, since the files and the dump say nothing useful after a failed run.
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        // CHILDMEM.TXT is the stand-in archive's own note of the memory it
        // was given.
        EXPECT_EQ(FilesUnder(C()), (std::vector<std::string>{"CHILDMEM.TXT", "ZK/ONE/UNPACKED.TXT",
                                                             "ZK/TWO/UNPACKED.TXT"}));
        EXPECT_EQ(ReadAll(C() / "ZK" / "TWO" / "UNPACKED.TXT"), "hello");
        EXPECT_TRUE(run.Logged("insert A 2"));
        EXPECT_TRUE(run.Logged("exit 0"));
        auto shown = LoadDump(place);
        // The message has 23 characters, columns 28 to 50. The attribute check takes in one more
        // cell on each side, 27 to 51, in black on light grey.
        EXPECT_EQ(shown.Text(17, 28, 50), "Place Disk 2 in Drive A");
        EXPECT_TRUE(shown.AttrsAre(17, 27, 51, 0x70));
        // The last screen, as --dump writes it: the installer's exit clears it.
        EXPECT_EQ(run.Text(12, 1, 80), std::string(80, ' '));
        // The diskettes given are left as they were.
        EXPECT_EQ(FilesUnder(Disk(1)), (std::vector<std::string>{"INSTALL.EXE", "ZKSARC1.EXE"}));
    }
}

// Esc aborts the installation and the key after it ends the installer, so the last expect waits
// for text that can't come. The run has to report this as a failure of the script, with the
// script's line number.
TEST_F(KestralDosbox, AnExpectTheProgramEndsBeforeFailsTheRun) {
    auto run =
        Run("expect Press <Enter> to begin installation\n"
            "key Esc\n"
            "expect Press any Key\n"
            "key Enter\n"
            "expect Never shown\n",
            Disk(2).string());
    // A script that fails while running gives 65, unlike the 64 of a script refused beforehand in
    // the test below.
    EXPECT_EQ(run.Status, 65);
    EXPECT_NE(run.Stderr.find("line 5: the program ended before \"Never shown\" was shown"),
              std::string::npos)
        << run.Stderr;
    EXPECT_TRUE(run.Logged("script-failed"));
}

// The feeder types a Ctrl-Break as the BIOS does; the installer's own
// keyboard reads must meet it and end the run, the screen as it stood.
TEST_F(KestralDosbox, ABreakAtThePromptsEndsTheRunWith255) {
    const std::string welcome = "expect Press <Enter> to begin installation\n";
    struct Case {
        std::string Script;
        std::string Shown;  // a text still on the last screen
        bool FirstUnpacked;
    } cases[] = {
        {welcome + "key Ctrl-Break\n", "Press <Enter> to begin installation", false},
        {welcome + "key Enter\nexpect Remove Disk 1 from Drive A\nkey Ctrl-C\n",
         "Remove Disk 1 from Drive A", true},
        // A break sent before an archive runs goes in at the installer's next
        // look at the keyboard once it waits: the archive is left alone.
        {welcome + "key Enter\nkey Ctrl-Break\n", "Remove Disk 1 from Drive A", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        fs::remove_all(C());
        fs::create_directories(C());
        auto run = Run(c.Script, Disk(2).string());
        EXPECT_EQ(run.Status, 255) << run.Stderr;
        EXPECT_TRUE(run.Logged("exit 255"));
        bool shown = false;
        for (const auto& row : run.Screen) shown = shown || row.find(c.Shown) != std::string::npos;
        EXPECT_TRUE(shown) << "the screen was not left as it stood";
        EXPECT_EQ(fs::exists(C() / "ZK" / "ONE" / "UNPACKED.TXT"), c.FirstUnpacked);
    }
}

// The DOSBox whose command line names `folder`: its process id, or 0.
pid_t DosboxRunningIn(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = ReadAll(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find("-conf " + folder.string()) != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// Stopped by a signal while the installer waits at its first prompt, the
// command ends as kestral-install does: DOSBox ended, the COMMAND.COM it
// put on C: removed, its working folders gone, 128 + the signal's number.
TEST_F(KestralDosbox, AnEndSignalEndsDosboxAndLeavesNothingBehind) {
    const fs::path tmp = work.path() / "tmp";
    auto script = work.Write("wait.script",
                             "expect Press <Enter> to begin installation\n"
                             "expect Never shown\n");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fs::remove_all(C());
        fs::create_directories(C());
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        BackgroundRun run;
        ASSERT_TRUE(run.Start({KESTRAL_DOSBOX_PATH, "--floppy", "A=" + Disk(1).string(), "--drive",
                               "C=" + C().string(), "--script", script.string(), "--log",
                               (work.path() / "log").string()},
                              work.path() / "err", {"TMPDIR=" + tmp.string()}));
        // DOSBox copies its shell to C: before it starts the program.
        pid_t dosbox = 0;
        for (int i = 0; i < 6000 && (dosbox == 0 || !fs::exists(C() / "COMMAND.COM")); ++i) {
            if (dosbox == 0) dosbox = DosboxRunningIn(tmp);
            usleep(10000);
        }
        ASSERT_NE(dosbox, 0);
        ASSERT_TRUE(fs::exists(C() / "COMMAND.COM"));
        run.Signal(sig);
        EXPECT_EQ(run.Wait(30000), 128 + sig) << ReadAll(work.path() / "err");
        EXPECT_TRUE(ProcessEnds(dosbox, 10000)) << "DOSBox still runs";
        if (!ProcessEnds(dosbox, 0)) kill(dosbox, SIGKILL);
        // What the run said and logged, for a failure below.
        std::string said = ReadAll(work.path() / "err") + ReadAll(work.path() / "log");
        EXPECT_TRUE(fs::is_empty(C())) << said;
        EXPECT_TRUE(fs::is_empty(tmp)) << said;
        EXPECT_NE(ReadAll(work.path() / "err").find("stopped by signal " + std::to_string(sig)),
                  std::string::npos)
            << said;
        EXPECT_NE(ReadAll(work.path() / "log").find("signal " + std::to_string(sig) + "\n"),
                  std::string::npos)
            << said;
    }
}

TEST(KestralDosboxRefusals, BadOptionsAndScripts) {
    TempDir work;
    auto disk = work.path() / "disk";
    // Left empty on purpose: it is a valid directory for --floppy but has no installer in it.
    fs::create_directories(disk);
    auto script = work.Write("s.script", "click left\n");
    auto bad = work.Write("b.script", "press Enter\n");
    std::string a = "A=" + disk.string();
    // Status 64 stands for refused options, scripts or diskettes, 69 for a DOSBox that can't be
    // run. Several cases use the empty diskette and still expect another message, so the order of
    // the checks matters: the timeout, the script and DOSBox itself are reported ahead of the
    // missing installer.
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    } cases[] = {
        {{"--floppy"}, 64, "--floppy needs a value"},
        {{"--floppy", a, "--timeout", "0"}, 64, "--timeout wants a number of seconds"},
        {{"--drive", "C=" + (work.path() / "none").string()}, 64, "is not a directory"},
        {{"--floppy", a, "--script", script.string()}, 64, "s.script:1: DOSBox without a window"},
        {{"--floppy", a, "--script", bad.string()}, 64, "b.script:1: unknown action 'press'"},
        {{"--floppy", a}, 64, "holds no INSTALL.EXE or INSTALL.COM"},
        {{"--floppy", a, "--dosbox", (work.path() / "no-dosbox").string()},
         69,
         "cannot run DOSBox"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {KESTRAL_DOSBOX_PATH};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        std::string command;
        // Single quotes hand each argument to the shell as one word.
        for (const auto& arg : argv) command += "'" + arg + "' ";
        // The redirection empties the file first, so it holds the messages of this case alone.
        command += "2>'" + (work.path() / "err").string() + "'";
        int status = std::system(command.c_str());
        std::string err = ReadAll(work.path() / "err");
        // std::system returns a wait status, from which the macro takes the exit code.
        EXPECT_EQ(WEXITSTATUS(status), c.Status) << command << "\n" << err;
        EXPECT_NE(err.find(c.Message), std::string::npos) << err;
        // One newline in all: a refusal is a single line, with no usage text after it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

}  // namespace
}  // namespace kestral::e2e
