// CONFIG.SYS and AUTOEXEC.BAT rewritten without losing anything of the
// user's: settings and search-path lines as DOS reads them, a read-only
// backup kept, and every file operation of a rewrite failing or cut short in
// turn, on real files of a virtual PC's drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "installer/config.h"
#include "installer/startup_files.h"
#include "installer/state.h"
#include "platform/platform.h"
#include "tests/support/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

class StartupFilesSound : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = InstallConfig;
        root = fs::temp_directory_path() /
               ("kestral-sound-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        NewMachine();
        InstallState.CommandInterpreter = Lit("C:\\COMMAND.COM");
        InstallState.TargetDir = Lit("C:\\ZK");
        InstallState.StartupFileFailed = false;
        InstallConfig.AutoexecLines[0].Len = 0;
    }
    void TearDown() override {
        pc.reset();
        InstallConfig = saved;
        fs::remove_all(root);
    }
    // A machine as after a power cut: nothing of the last one carries over
    // but the files.
    void NewMachine() {
        pc.reset();
        pc = std::make_unique<VirtualPc>();
        pc->machine.Drives().MapFixed(3, root.string());
        pc->machine.Drives().SetCurrentDrive(3);
    }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(root / name, std::ios::binary) << content;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) { return fs::exists(root / name); }
    void Remove(const std::string& name) {
        if (Exists(name))
            fs::permissions(root / name, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(root / name);
    }
    template <uint8_t N>
    static void Set(CountedString<N>& s, const std::string& text) {
        s = TextView{reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint8_t>(text.size())};
    }
    bool Run(void (*body)(), MachineStop* stop = nullptr) { return pc->Run(body, stop); }
    // Answers every question and box with Enter once the program waits.
    void AnswerWithEnter() {
        pc->frontEnd.onIdle = [](Machine& m, PollKind kind) {
            if (kind == PollKind::IdleHint && !m.KeyQueued()) m.PushKey(0x1C0D);
        };
    }

    struct InstallConfig saved;
    std::unique_ptr<VirtualPc> pc;
    fs::path root;
};

TEST_F(StartupFilesSound, SettingsAsDosReadsThem) {
    struct Case {
        const char* files;
        const char* buffers;
        const char* before;  // nullptr: no CONFIG.SYS
        std::string after;
    } cases[] = {
        // 0 asks for no line and leaves an existing one as it is.
        {"0", "0", "FILES=10\r\nBUFFERS=5\r\n", "FILES=10\r\nBUFFERS=5\r\n"},
        {"   0", "20", "DOS=HIGH\r\n", "DOS=HIGH\r\nBUFFERS=20\r\n"},
        {"40", "0", nullptr, "FILES=40\r\n"},
        {"0", "0", nullptr, ""},
        // The secondary cache count after the comma is the user's.
        {"40", "20", "FILES=40\r\nBUFFERS=30,8\r\n", "FILES=40\r\nBUFFERS=30,8\r\n"},
        {"40", "20", "FILES=40\r\nBUFFERS=10,8\r\n", "FILES=40\r\nBUFFERS=20,8\r\n"},
        {"40", "20", "FILES=40\r\nbuffers = 10 , 8\r\n", "FILES=40\r\nBUFFERS=20,8\r\n"},
        {"40", "20", "FILES=40\r\nBUFFERS=20,\r\n", "FILES=40\r\nBUFFERS=20,\r\n"},
        {"40", "20", "FILES=40\r\nBUFFERS=5\r\n", "FILES=40\r\nBUFFERS=20\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.files) + "/" + c.buffers + " " + (c.before ? c.before : "-"));
        Set(InstallConfig.FilesValue, c.files);
        Set(InstallConfig.BuffersValue, c.buffers);
        Remove("CONFIG.SYS");
        Remove("CONFIG.OLD");
        if (c.before) Write("CONFIG.SYS", c.before);
        ASSERT_TRUE(Run(UpdateConfigSys));
        EXPECT_EQ(Read("CONFIG.SYS"), c.after);
        if (c.before) {
            EXPECT_EQ(Read("CONFIG.OLD"), c.before);
        }
    }
}

TEST_F(StartupFilesSound, SearchPathLinesAsCommandComReadsThem) {
    struct Case {
        std::string before, after;
    } cases[] = {
        {"SET PATH=C:\\DOS\r\n", "SET PATH=C:\\DOS;C:\\ZK\r\n"},
        {"@PATH C:\\DOS\r\n", "@PATH C:\\DOS;C:\\ZK\r\n"},
        {"@SET PATH=C:\\DOS\r\n", "@SET PATH=C:\\DOS;C:\\ZK\r\n"},
        {"  @ set   path=c:\\dos\r\n", "  @ set   path=c:\\dos;C:\\ZK\r\n"},
        {"PATH\tC:\\DOS\r\n", "PATH\tC:\\DOS;C:\\ZK\r\n"},
        // The last line in effect gets the target as well as the earlier.
        {"PATH C:\\DOS\r\nSET PATH=%PATH%;C:\\UTIL\r\n",
         "PATH C:\\DOS;C:\\ZK\r\nSET PATH=%PATH%;C:\\UTIL;C:\\ZK\r\n"},
        // Not a search path: PATH alone shows it, the others set nothing.
        {"PATH\r\n", "PATH\r\nPath=C:\\ZK\r\n"},
        {"PATHFIND.EXE\r\n", "PATHFIND.EXE\r\nPath=C:\\ZK\r\n"},
        {"SET PATHEXT=.COM\r\n", "SET PATHEXT=.COM\r\nPath=C:\\ZK\r\n"},
        {"SETPATH=C:\\DOS\r\n", "SETPATH=C:\\DOS\r\nPath=C:\\ZK\r\n"},
        {"SET PATH =C:\\DOS\r\n", "SET PATH =C:\\DOS\r\nPath=C:\\ZK\r\n"},
    };
    InstallConfig.RemOutAutoexec = 'N';
    InstallConfig.AddTargetToPath = 'Y';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Remove("AUTOEXEC.BAT");
        Remove("AUTOEXEC.OLD");
        Write("AUTOEXEC.BAT", c.before);
        ASSERT_TRUE(Run(UpdateAutoexecBat));
        EXPECT_EQ(Read("AUTOEXEC.BAT"), c.after);
        EXPECT_EQ(Read("AUTOEXEC.OLD"), c.before);
    }
}

TEST_F(StartupFilesSound, DeletingAReadOnlyFileIsRefusedAsDosDoes) {
    Write("KEEP.TXT", "x");
    fs::permissions(root / "KEEP.TXT", fs::perms::owner_write, fs::perm_options::remove);
    ASSERT_TRUE(Run([] {
        TextView name = Lit("C:\\KEEP.TXT");
        EXPECT_EQ(DosDelete(name.Chars, name.Length), 5);
    }));
    EXPECT_TRUE(Exists("KEEP.TXT"));
}

TEST_F(StartupFilesSound, AReadOnlyBackupIsKeptAndTheUserTold) {
    struct Case {
        void (*update)();
        std::string live, old, message;
    } cases[] = {
        {UpdateConfigSys, "CONFIG.SYS", "CONFIG.OLD", "Error - The .OLD file is read-only"},
        {UpdateAutoexecBat, "AUTOEXEC.BAT", "AUTOEXEC.OLD", "Error - The .OLD file is read-only"},
    };
    InstallConfig.AddTargetToPath = 'Y';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.live);
        NewMachine();
        InstallState.StartupFileFailed = false;
        Write(c.live, "FILES=10\r\nPATH C:\\DOS\r\n");
        Write(c.old, "the backup the user keeps\r\n");
        fs::permissions(root / c.old, fs::perms::owner_write, fs::perm_options::remove);
        std::string box;
        pc->frontEnd.onIdle = [&](Machine& m, PollKind kind) {
            if (kind != PollKind::IdleHint || m.KeyQueued()) return;
            box += pc->Row(20);
            m.PushKey(0x1C0D);
        };
        ASSERT_TRUE(Run(c.update));
        EXPECT_NE(box.find(c.message), std::string::npos) << box;
        EXPECT_EQ(Read(c.live), "FILES=10\r\nPATH C:\\DOS\r\n");
        EXPECT_EQ(Read(c.old), "the backup the user keeps\r\n");
        EXPECT_TRUE(InstallState.StartupFileFailed);
    }
}

// Every file operation of a rewrite in turn fails with a write fault or
// stops the machine; whatever happens, the user's file is whole as the file
// itself or as its backup, the backup is never a cut file, and a second run
// brings the machine to the whole new file.
TEST_F(StartupFilesSound, EveryFileOperationFailingInTurnLosesNothing) {
    // A long line, LF endings and no end of line at the end: the backup
    // keeps the bytes exactly.
    const std::string original =
        "FILES=10\nDEVICE=A.SYS\r\n" + std::string(300, 'x') + "\r\nPATH C:\\DOS";
    const std::string previous = "the backup of an earlier run\r\n";
    struct Case {
        const char* live;
        const char* old;
        const char* swap;
        void (*update)();
        void (*offer)();
        std::string rewritten;
    } cases[] = {
        {"CONFIG.SYS", "CONFIG.OLD", "CONFIG.$$$", UpdateConfigSys, OfferConfigUpdate,
         "FILES=40\r\nDEVICE=A.SYS\r\n" + std::string(255, 'x') +
             "\r\nPATH C:\\DOS\r\nBUFFERS=20\r\n"},
        {"AUTOEXEC.BAT", "AUTOEXEC.OLD", "AUTOEXEC.$$$", UpdateAutoexecBat, OfferAutoexecUpdate,
         "FILES=10\r\nDEVICE=A.SYS\r\n" + std::string(255, 'x') + "\r\nPATH C:\\DOS;C:\\ZK\r\n"},
    };
    InstallConfig.AddTargetToPath = 'Y';
    InstallConfig.RemOutAutoexec = 'N';
    for (const auto& c : cases) {
        // How many operations a whole rewrite takes.
        Remove(c.old);
        Write(c.live, original);
        NewMachine();
        ASSERT_TRUE(Run(c.update));
        ASSERT_EQ(Read(c.live), c.rewritten);
        int operations = pc->machine.FileOperations;
        ASSERT_GT(operations, 8);
        for (uint8_t code : {uint8_t{29}, uint8_t{0}}) {
            for (int n = 1; n <= operations; ++n) {
                SCOPED_TRACE(std::string(c.live) + (code ? " fails" : " stops") + " at operation " +
                             std::to_string(n));
                Remove(c.swap);
                Write(c.live, original);
                Write(c.old, previous);
                NewMachine();
                AnswerWithEnter();
                pc->machine.FailFileOperation = n;
                pc->machine.FileFaultCode = code;
                MachineStop stop{};
                bool ended = Run(c.update, &stop);
                if (!ended && code) {
                    EXPECT_EQ(stop.Kind, StopKind::RunError);
                }
                std::string live = Exists(c.live) ? Read(c.live) : "(none)";
                std::string old = Exists(c.old) ? Read(c.old) : "(none)";
                // The earlier backup goes only once the new file is whole,
                // to make room for this one; it is never a cut file.
                EXPECT_TRUE(old == previous || old == original ||
                            (old == "(none)" && live == original))
                    << old.size();
                if (live != original) {
                    EXPECT_EQ(old, original);
                    // Only a stop between the last two renames leaves no
                    // file; the new one is then whole under its own name.
                    if (live == "(none)") {
                        EXPECT_EQ(Read(c.swap), c.rewritten);
                    } else {
                        EXPECT_EQ(live, c.rewritten);
                    }
                }
                // The second run, asked and answered Yes, finishes the job.
                NewMachine();
                AnswerWithEnter();
                ASSERT_TRUE(Run(c.offer));
                EXPECT_EQ(Read(c.live), c.rewritten);
                std::string kept = Read(c.old);
                EXPECT_TRUE(kept == original || kept == c.rewritten);
                EXPECT_FALSE(Exists(c.swap));
            }
        }
    }
}

// A rewrite cut short between its last two renames is finished by the next
// offer, whatever the user answers to it.
TEST_F(StartupFilesSound, AnInterruptedSwapIsFinishedBeforeTheQuestion) {
    Write("CONFIG.OLD", "FILES=10\r\n");
    Write("CONFIG.$$$", "FILES=40\r\nBUFFERS=20\r\n");
    pc->frontEnd.onIdle = [](Machine& m, PollKind kind) {
        if (kind == PollKind::IdleHint && !m.KeyQueued()) m.PushKey(0x314E);  // N
    };
    ASSERT_TRUE(Run(OfferConfigUpdate));
    EXPECT_EQ(Read("CONFIG.SYS"), "FILES=40\r\nBUFFERS=20\r\n");
    EXPECT_EQ(Read("CONFIG.OLD"), "FILES=10\r\n");
    EXPECT_FALSE(Exists("CONFIG.$$$"));
}

}  // namespace
