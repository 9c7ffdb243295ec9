// [uninstall] through the real tool: where apply puts the record's
// settings, what show and check say of them, and what they cannot be.
#include <gtest/gtest.h>

#include "installer/config.h"
#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

using C = struct InstallConfig;

// The block is filled only when apply succeeded; after a refusal it is empty and must not be
// indexed.
struct Applied {
    PrepRun Run;
    Bytes Block;
};

// Starts from a fresh copy of the shipped installer each time, so several calls in one Scratch do
// not build on each other's settings. They do share the name OUT.EXE.
Applied Apply(const Scratch& dir, const std::string& description) {
    auto toml = dir.Write("product.toml", description);
    auto out = dir.Path() / "OUT.EXE";
    Applied a{RunPrep({"apply", toml.string(), dir.CopyOfInstaller().string(), "-o", out.string()}),
              {}};
    // The status is checked first because OUT.EXE may still be there from an earlier call, and its
    // block would then pass for the result of a failed one.
    if (a.Run.Status == 0) {
        Bytes file = ReadBytes(out);
        size_t base = BlockOffset(file);
        a.Block.assign(file.begin() + static_cast<long>(base),
                       file.begin() + static_cast<long>(base + sizeof(C)));
    }
    return a;
}

// Reads a text stored as a length byte and that many characters; `at` is the position of the
// length.
std::string Counted(const Bytes& block, size_t at) {
    return std::string(block.begin() + static_cast<long>(at) + 1,
                       block.begin() + static_cast<long>(at) + 1 + block[at]);
}

TEST(Uninstall, ATableKeepsTheRecordUnderTheGivenName) {
    Scratch dir;
    auto a = Apply(
        dir, CleanDescription() + "\n[uninstall]\nname = \"REMOVE.EXE\"\nundo_on_failure = true\n");
    ASSERT_EQ(a.Run.Status, 0) << a.Run.Err;
    EXPECT_EQ(a.Block[KeepRecordAt], 'Y');
    EXPECT_EQ(a.Block[UndoOnFailureAt], 'Y');
    EXPECT_EQ(Counted(a.Block, UninstallerNameAt), "REMOVE.EXE");

    // The header alone is enough to turn the record on. The other settings then take their
    // defaults: no undo on failure, and the name UNINSTAL.EXE.
    auto plain = Apply(dir, CleanDescription() + "\n[uninstall]\n");
    ASSERT_EQ(plain.Run.Status, 0) << plain.Run.Err;
    EXPECT_EQ(plain.Block[KeepRecordAt], 'Y');
    EXPECT_EQ(plain.Block[UndoOnFailureAt], 'N');
    EXPECT_EQ(Counted(plain.Block, UninstallerNameAt), "UNINSTAL.EXE");

    // Off, the block is the one without the table but for the flag.
    auto off = Apply(dir, CleanDescription() + "\n[uninstall]\nrecord = false\n");
    auto none = Apply(dir, CleanDescription());
    ASSERT_EQ(off.Run.Status, 0) << off.Run.Err;
    ASSERT_EQ(none.Run.Status, 0) << none.Run.Err;
    EXPECT_EQ(off.Block[KeepRecordAt], 'N');
    EXPECT_EQ(none.Block[KeepRecordAt], 0);
    // An explicit false is stored as N, while a description without the table leaves 0. Once that
    // byte is evened out the blocks must match, which shows that no default name or undo flag is
    // written when the record is off.
    off.Block[KeepRecordAt] = 0;
    EXPECT_TRUE(off.Block == none.Block);
}

TEST(Uninstall, ShowWritesTheTableOnlyForARecordAndApplyTakesItBack) {
    Scratch dir;
    auto toml =
        dir.Write("product.toml", CleanDescription() + "\n[uninstall]\nname = \"OUT.EXE\"\n");
    auto exe = dir.Path() / "P.EXE";
    ASSERT_EQ(RunPrep({"apply", toml.string(), dir.CopyOfInstaller().string(), "-o", exe.string()})
                  .Status,
              0);
    auto show = RunPrep({"show", exe.string()});
    ASSERT_EQ(show.Status, 0) << show.Err;
    EXPECT_NE(show.Out.find("\n[uninstall]\n"), std::string::npos) << show.Out;
    EXPECT_NE(show.Out.find("name = \"OUT.EXE\""), std::string::npos);
    // The uninstaller's name must come back in its own table only, not also as an archive to
    // install.
    EXPECT_EQ(show.Out.find("[[archives]]\nfile = \"OUT.EXE\""), std::string::npos);

    auto back = dir.Write("back.toml", show.Out);
    auto again = dir.Path() / "AGAIN.EXE";
    // Applied to a fresh copy and not to P.EXE, so the settings can reach the new file only
    // through the text that show wrote.
    auto apply =
        RunPrep({"apply", back.string(), dir.CopyOfInstaller().string(), "-o", again.string()});
    ASSERT_EQ(apply.Status, 0) << apply.Err;
    EXPECT_TRUE(ReadBytes(again) == ReadBytes(exe));

    auto plain = RunPrep({"show", dir.CopyOfInstaller("PLAIN.EXE").string()});
    EXPECT_EQ(plain.Out.find("uninstall"), std::string::npos);
    // Without a file name init writes to standard output. The table appears there commented out,
    // so applying the sample unchanged asks for no record.
    auto init = RunPrep({"init"});
    EXPECT_NE(init.Out.find("\n# [uninstall]\n"), std::string::npos) << init.Out;
    EXPECT_NE(init.Out.find("# name = \"UNINSTAL.EXE\""), std::string::npos);
}

TEST(Uninstall, RefusedWhereTheInstallerCouldNotKeepIt) {
    // ACME.EXE clashes because CleanDescription names it as its first archive. The name with a
    // directory is escaped twice, once for C++ and once for TOML, and reaches the tool as
    // ..\X.EXE.
    Scratch dir;
    struct Case {
        std::string Table, Says;
    } cases[] = {
        {"name = \"UNINSTAL.COM\"", "is not an .EXE"},
        {"name = \"..\\\\X.EXE\"", "without a directory"},
        {"name = \"ACME.EXE\"", "archive 1's file too"},
        {"record = false\nname = \"U.EXE\"", "goes with a record"},
        {"colour = 1", "no such key in [uninstall]"},
    };
    for (const Case& c : cases) {
        auto a = Apply(dir, CleanDescription() + "\n[uninstall]\n" + c.Table + "\n");
        EXPECT_NE(a.Run.Status, 0) << c.Table;
        EXPECT_NE(a.Run.Err.find(c.Says), std::string::npos) << c.Table << "\n" << a.Run.Err;
    }
    // Fifty archives, A1.EXE to A50.EXE, are one more than the 49 allowed beside a record.
    // CleanDescription is left out here because its own archive would make the count 51.
    std::string fifty;
    for (int k = 1; k <= 50; ++k)
        fifty += "[[archives]]\nfile = \"A" + std::to_string(k) + ".EXE\"\n";
    auto a = Apply(dir, "[uninstall]\n" + fifty);
    EXPECT_NE(a.Run.Status, 0);
    EXPECT_NE(a.Run.Err.find("49 archives at most"), std::string::npos) << a.Run.Err;
}

}  // namespace
}  // namespace kestral::prep::test
