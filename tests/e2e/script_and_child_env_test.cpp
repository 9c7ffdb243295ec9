// A script sees the effect of every key it sent before it looks, and an
// archive on the host sees the DOS environment, through the real
// kestral-install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "patched_installer.h"
#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// The script must fail where the screen does not show what it expects
// after a key: Esc at the target field takes the footer away.
TEST(ScriptKeys, AnExpectAfterAKeySeesWhatTheKeyDid) {
    TempDir work;
    TempDir c;
    auto run = RunScript(work, {"--drive", "C=" + c.path().string()},
                         "expect Press <Enter> to begin installation\n"
                         "key Esc\n"
                         "expect Press <Enter> to begin installation\n"
                         "key Enter\n");
    EXPECT_EQ(run.Status, 65) << run.Stderr;
    EXPECT_NE(run.Stderr.find("line 3: expected \"Press <Enter> to begin installation\""),
              std::string::npos)
        << run.Stderr;
}

// A dump right after keys shows them taken, with the mouse present (the
// machine's default) and without it.
TEST(ScriptKeys, ADumpAfterKeysShowsTheirEffect) {
    struct Case {
        std::string keys, field;
    } cases[] = {
        {"key F5\ntype C:\\ABC\n", "C:\\ABC"},
        {"key F5\ntype C:\\ABCD\nkey Backspace\n", "C:\\ABC"},
        {"key End\nkey Backspace Backspace\n", "C:\\"},
        {"key F5\ntype D:\\X\nkey Home\nkey Del\n", ":\\X"},
    };
    for (bool mouse : {true, false}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(k.keys + (mouse ? " with a mouse" : " without a mouse"));
            TempDir work;
            TempDir c;
            std::vector<std::string> args{"--drive", "C=" + c.path().string()};
            if (!mouse) args.push_back("--no-mouse");
            auto run = RunScript(work, args,
                                 "expect Press <Enter> to begin installation\n" + k.keys + "dump " +
                                     (work.path() / "field").string() +
                                     "\n"
                                     "key Esc\n"
                                     "expect Installation Aborted by Operator\n"
                                     "key Enter\n");
            EXPECT_EQ(run.Status, 1) << run.Stderr;
            auto shown = LoadDump(work.path() / "field");
            // The field starts at column 34 on row 3, after "Installing
            // Quillory from A: to " and a blank.
            EXPECT_EQ(shown.Text(3, 34, 34 + static_cast<int>(k.field.size())), k.field + " ");
        }
    }
}

// An archive sees the DOS environment's variables and the host's PATH,
// HOME and locale; nothing else of the host's, and never the DOS PATH.
TEST(ChildEnvironment, AnArchiveSeesTheDosEnvironment) {
    TempDir work;
    for (auto d : {"disk1", "c", "tree"}) fs::create_directories(work.path() / d);
    {
        std::ofstream script(work.path() / "tree" / "dumpenv.sh");
        script << "#!/bin/sh\nenv > ENV.TXT\n";
    }
    fs::permissions(work.path() / "tree" / "dumpenv.sh", fs::perms::owner_all);
    std::string command = "makeself --current --nox11 --quiet '" + (work.path() / "tree").string() +
                          "' '" + (work.path() / "disk1" / "ZKSARC1.EXE").string() +
                          "' archive ./dumpenv.sh >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    setenv("KESTRAL_HOST_ONLY", "1", 1);
    auto program = PatchedInstaller()
                       .Archive(2, "")
                       .Archive(3, "")
                       .Byte(0x1B59, 'N')  // no restart question
                       .Write(work.path());
    auto run = RunScript(
        work,
        {"--floppy", "A=" + (work.path() / "disk1").string(), "--drive",
         "C=" + (work.path() / "c").string(), "--env", "KTEST=hello", "--env", "PATH=C:\\DOS"},
        "expect Press <Enter> to begin installation\n"
        "key Enter\n"
        "expect Update your CONFIG.SYS?\n"
        "key n\n"
        "expect Update your AUTOEXEC.BAT?\n"
        "key n\n"
        "expect Installation Complete\n"
        "key Enter\n",
        program);
    unsetenv("KESTRAL_HOST_ONLY");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    std::ifstream in(work.path() / "c" / "ZK" / "ENV.TXT");
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.insert(line);
    EXPECT_TRUE(lines.count("KTEST=hello"));
    EXPECT_TRUE(lines.count("COMSPEC=C:\\COMMAND.COM"));
    EXPECT_TRUE(lines.count("TERM=dumb"));
    EXPECT_TRUE(lines.count(std::string("PATH=") + std::getenv("PATH")));
    EXPECT_FALSE(lines.count("PATH=C:\\DOS"));
    EXPECT_FALSE(lines.count("KESTRAL_HOST_ONLY=1"));
}

}  // namespace
}  // namespace kestral::e2e
