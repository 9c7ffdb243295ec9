// The executable side of apply: the block found by its opening marker or
// refused, every byte outside the block kept, the file replaced whole with
// its mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "prep_harness.h"
#include "tools/prep/block.h"

namespace kestral::prep::test {
namespace {

namespace fs = std::filesystem;

// Overwrites bytes in place and never grows the file, so `at` plus the length of the text must lie
// within it. No terminating zero is written.
void Replace(Bytes& file, size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), file.begin() + static_cast<long>(at));
}

// Each case takes the real installer and breaks one condition for finding the block. Both commands
// that read an executable, apply and show, must refuse it with status 1 and name the file.
TEST(Executable, RefusedWithoutExactlyOneWholeBlock) {
    const Bytes shipped = ReadBytes(KESTRAL_INSTALL_PATH);
    const size_t base = BlockOffset(shipped);
    // `file` is a full copy of the installer for each case, so damage done to one leaves the
    // others whole. The fourth is cut 100 bytes into the block: the opening marker is still there,
    // the closing one is not.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"no marker", shipped, "the marker KESTRAL1 does not occur"},
        {"the marker twice", shipped, "the marker KESTRAL1 occurs 2 times"},
        {"the closing marker moved", shipped, "the closing marker KESTRAL2 is not at"},
        {"cut short", Bytes(shipped.begin(), shipped.begin() + static_cast<long>(base) + 100),
         "runs past the end of the file"},
        {"the marker without its length byte", shipped, "does not open a configuration block"},
    };
    // The cases are damaged by index, so these lines must follow any change in the order of the
    // table. The marker text stands at 0x13 of the block, behind its length byte at 0x12.
    Replace(cases[0].file, base + 0x13, "KESTRAL0");
    // A second marker at the very end of the file, far from any block, is enough to make the
    // choice ambiguous.
    cases[1].file.insert(cases[1].file.end(), {'K', 'E', 'S', 'T', 'R', 'A', 'L', '1'});
    Replace(cases[2].file, base + 0x1D85, "KESTRAL3");
    // The text stays intact, but a length of 7 no longer fits its eight characters, so the marker
    // is found and then rejected.
    cases[4].file[base + 0x12] = 7;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        auto exe = dir.Path() / "INSTALL.EXE";
        WriteBytes(exe, c.file);
        ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
        auto description = dir.Write("product.toml", "product_name = \"Kestral Demo\"\n");
        // The three commands share one file, which works because none of them may change it; the
        // checks after the loop cover them all.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"apply", description.string(), exe.string(), "--in-place"},
                 {"apply", description.string(), exe.string(), "-o",
                  (dir.Path() / "OUT.EXE").string()},
                 {"show", exe.string()}}) {
            auto run = RunPrep(args);
            EXPECT_EQ(run.Status, 1);
            EXPECT_NE(run.Err.find(exe.string() + ": "), std::string::npos) << run.Err;
            EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        }
        // Compared inside EXPECT_TRUE, so a failure does not print two whole executables.
        EXPECT_TRUE(ReadBytes(exe) == c.file);
        EXPECT_EQ(ModeOf(exe), 0755u);
        EXPECT_FALSE(fs::exists(dir.Path() / "OUT.EXE"));
    }
}

TEST(Executable, OnlyTheBlockChanges) {
    Scratch dir;
    auto exe = dir.CopyOfInstaller();
    const Bytes before = ReadBytes(exe);
    const size_t base = BlockOffset(before);
    // Every text, list and byte of the block rewritten.
    auto description = dir.Write("product.toml", R"(
product_name = "Kestral Demo"
default_target = 'C:\KDEMO'
space_needed = 1
welcome = ["x", "x", "x", "x", "x", "x", "x", "x"]
footer = "x"
installer_id = "x"
archives = [{ file = "A.EXE", subdir = "B", question = "C" }]
[config_sys]
files = 1
buffers = 1
lines = ["x"]
notes = ["x"]
[autoexec_bat]
remark_out_existing = true
add_target_to_path = true
lines = ["x"]
notes = ["x"]
[restart]
ask = false
notes = ["x"]
[colors]
screen = "0xFF"
box = "0xFF"
status = "0xFF"
message = "0xFF"
field = "0xFF"
[windows.status]
attribute = "0xFF"
[windows.spare]
attribute = "0xFF"
left = 255
[windows.door]
attribute = "0xFF"
[raw]
spare_head = "FFFF"
spare_before_marker = "FF"
)");
    auto run = RunPrep({"apply", description.string(), exe.string(), "--in-place"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const Bytes after = ReadBytes(exe);
    // Has to stop the test on a difference, as the comparisons below read `after` by the length of
    // `before`.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(
        std::equal(before.begin(), before.begin() + static_cast<long>(base), after.begin()));
    // The closing marker and everything behind it, the console's attribute
    // bytes first, untouched.
    size_t closing = base + ClosingMarkerAt;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(closing), before.end(),
                           after.begin() + static_cast<long>(closing)));
    // The block itself must differ, or a tool that wrote nothing at all would pass the two checks
    // above.
    EXPECT_FALSE(std::equal(before.begin() + static_cast<long>(base),
                            before.begin() + static_cast<long>(closing),
                            after.begin() + static_cast<long>(base)));
}

TEST(Executable, ReplacedWholeWithItsMode) {
    Scratch dir;
    auto exe = dir.CopyOfInstaller();
    ASSERT_EQ(chmod(exe.c_str(), 0751), 0);
    auto description = dir.Write("product.toml", "product_name = \"Kestral Demo\"\n");
    ASSERT_EQ(RunPrep({"apply", description.string(), exe.string(), "--in-place"}).Status, 0);
    EXPECT_EQ(ModeOf(exe), 0751u);

    // A copy written elsewhere takes the executable's mode, over whatever
    // stood there before.
    auto out = dir.Write("OUT.EXE", "old");
    // 0600 differs from the executable's 0751, so a mode kept from the old file would show.
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);
    ASSERT_EQ(RunPrep({"apply", description.string(), exe.string(), "-o", out.string()}).Status, 0);
    EXPECT_EQ(ModeOf(out), 0751u);
    // The executable already carries this description, so applying it a second time must give the
    // same bytes.
    EXPECT_TRUE(ReadBytes(out) == ReadBytes(exe));

    // A link is followed: the file it names is replaced, the link stays.
    auto link = dir.Path() / "LINK.EXE";
    fs::create_symlink(out, link);
    auto other = dir.Write("other.toml", "product_name = \"Other\"\n");
    ASSERT_EQ(RunPrep({"apply", other.string(), link.string(), "--in-place"}).Status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    // Read through the file's own name, not the link, to show that the target received the new
    // description.
    EXPECT_NE(RunPrep({"show", out.string()}).Out.find("product_name = \"Other\""),
              std::string::npos);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename());
    // A directory is listed in no fixed order. Sorted by bytes, upper-case names come before
    // lower-case ones, as in the expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"INSTALL.EXE", "LINK.EXE", "OUT.EXE", "other.toml",
                                               "product.toml"}))
        << "no temporary file left behind";
}

TEST(Executable, ApplyNeedsOneOutput) {
    Scratch dir;
    auto exe = dir.CopyOfInstaller();
    auto description = dir.Write("product.toml", "");
    // No output and two outputs are both mistakes in the command line, hence status 2 and not the
    // 1 of a refused file.
    EXPECT_EQ(RunPrep({"apply", description.string(), exe.string()}).Status, 2);
    EXPECT_EQ(RunPrep({"apply", description.string(), exe.string(), "--in-place", "-o",
                       (dir.Path() / "OUT.EXE").string()})
                  .Status,
              2);
    // The second command names OUT.EXE, so this shows that it was turned down before anything was
    // written.
    EXPECT_FALSE(fs::exists(dir.Path() / "OUT.EXE"));
}

}  // namespace
}  // namespace kestral::prep::test
