// The block through the real tool and back: init and show write what
// apply turns into the same bytes, and show reads back what apply wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include <toml++/toml.h>

#include "installer/config.h"
#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

using C = struct InstallConfig;

// init is a product's starting point: applied, it gives the shipped
// installer, all but the bytes the installer never reads (the earlier
// archive name behind the unused fourth entry), which are cleared.
TEST(RoundTrip, InitThenApplyReproducesTheShippedInstallerWithoutItsHiddenBytes) {
    Scratch dir;
    auto init = RunPrep({"init", (dir.Path() / "product.toml").string()});
    ASSERT_EQ(init.Status, 0) << init.Err;
    Bytes shipped = ReadBytes(KESTRAL_INSTALL_PATH);
    // The entry with index 3 is the fourth, so it starts three whole entries after the first. Its
    // leading byte is a text length, which is why the name is looked for at `fourth + 1`.
    size_t fourth = BlockOffset(shipped) + offsetof(C, Archives) + 3 * sizeof(C::Archives[0]);
    const std::string hidden = "ZKSARC4.EXE";
    // Makes sure the shipped executable does hold the hidden name. Without it the test would still
    // pass if those bytes were already zero, and would prove nothing about clearing them.
    ASSERT_TRUE(std::equal(hidden.begin(), hidden.end(), shipped.begin() + fourth + 1));
    std::fill_n(shipped.begin() + static_cast<long>(fourth), sizeof(C::Archives[0]), 0);

    auto out = dir.Path() / "OUT.EXE";
    auto apply = RunPrep({"apply", (dir.Path() / "product.toml").string(),
                          dir.CopyOfInstaller().string(), "-o", out.string()});
    ASSERT_EQ(apply.Status, 0) << apply.Err;
    EXPECT_TRUE(ReadBytes(out) == shipped);

    // The same description must give the same bytes when the executable is replaced where it
    // stands as when a new file is written.
    auto inPlace = dir.CopyOfInstaller("SECOND.EXE");
    apply =
        RunPrep({"apply", (dir.Path() / "product.toml").string(), inPlace.string(), "--in-place"});
    ASSERT_EQ(apply.Status, 0) << apply.Err;
    EXPECT_TRUE(ReadBytes(inPlace) == shipped);
}

// Everything a description can say that a clean block does not: bytes
// behind a text's length, bytes without a glyph, a flag neither Y nor N, a
// length above the capacity, spare bytes, window attributes, an unused
// archive entry holding a question.
Bytes OddInstaller(const Bytes& shipped) {
    Bytes file = shipped;
    size_t base = BlockOffset(file);
    // Offsets are counted from the start of the block and shifted here to its place in the file.
    // Bytes are only overwritten, so the size of the executable and everything outside the block
    // stay as shipped.
    auto at = [&](size_t offset) -> uint8_t& { return file[base + offset]; };
    auto put = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        size_t i = 0;
        for (uint8_t b : bytes) at(offset + i++) = b;
    };
    put(offsetof(C, Spare0), {0xDE, 0xAD});
    put(offsetof(C, Spare1), {0x7F});
    put(offsetof(C, StatusWindow), {0x3E});
    put(offsetof(C, DoorWindow), {0x4A});
    // The length 8 takes in the last two bytes, 0x00 and 0xFF, so they belong to the text itself
    // and are not leftovers behind it.
    put(offsetof(C, InstallerId), {8, 'K', 'D', 'E', 'M', 'O', '1', 0x00, 0xFF});
    // An empty sixth welcome line over an older text.
    put(offsetof(C, WelcomeLines) + 61 * 5, {0, 'O', 'L', 'D', 0x00, 'X'});
    // Welcome lines lie 61 bytes apart, a length byte and 60 of text, so 61 * 7 is the eighth. All
    // four of its counted bytes are awkward to write in a description.
    put(offsetof(C, WelcomeLines) + 61 * 7, {4, 0x00, 0x01, 0xFF, 0x7F});
    put(offsetof(C, AddTargetToPath), {'y'});
    put(offsetof(C, RemOutAutoexec), {0x00});
    put(offsetof(C, FooterLine), {200});
    // The length is 6, so the value is 530000 and the final 0 and 7 lie behind it. Both parts have
    // to survive; the field for files below likewise has to keep its leading zeros.
    put(offsetof(C, SpaceNeeded), {6, '5', '3', '0', '0', '0', '0', '0', '7'});
    put(offsetof(C, FilesValue), {5, '0', '0', '0', '4', '0'});
    // An entry is 95 bytes: 13 for the file name, 41 for the subdirectory and 41 for the question,
    // which therefore starts at 13 + 41 = 54. Index 6 is the seventh archive.
    put(offsetof(C, Archives) + 95 * 6 + 54, {3, 'Q', 'Q', '?'});
    // The two counted characters are a quote and a backslash, which show must escape or quote
    // correctly for TOML; the Z lies behind the length.
    put(offsetof(C, ConfigLines) + 41 * 2, {2, '"', '\\', 'Z'});
    return file;
}

// An offset from the start of the block, not of the file, and the bytes to lay over what is there.
struct Patch {
    size_t Offset;
    std::vector<uint8_t> Bytes;
};

// Only the given bytes change. When a patch is shorter than the text it covers, the end of the old
// text remains behind the new length, so show has that to carry as well.
Bytes Patched(const Bytes& shipped, const std::vector<Patch>& patches) {
    Bytes file = shipped;
    size_t base = BlockOffset(file);
    for (const Patch& p : patches)
        std::copy(p.Bytes.begin(), p.Bytes.end(), file.begin() + base + p.Offset);
    return file;
}

// Builds a text as the block stores it, a length byte followed by the characters: "ZKSARC6.EXE"
// becomes 12 bytes, the first of them 11. The length has to fit in one byte.
std::vector<uint8_t> Counted(std::string_view text) {
    std::vector<uint8_t> bytes(text.size() + 1);
    bytes[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + 1);
    return bytes;
}

TEST(RoundTrip, ShowThenApplyGivesTheFileBackByteForByte) {
    const Bytes shipped = ReadBytes(KESTRAL_INSTALL_PATH);
    const size_t archive1 = offsetof(C, Archives), archive6 = archive1 + 95 * 5;
    // A window is five bytes: attribute, left, top, width and height. The case off the screen
    // starts at status + 1 and sets left 70 and width 20, which reaches past column 80; status + 4
    // in the last case is the height alone.
    const size_t status = offsetof(C, StatusWindow);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"shipped", shipped},
        {"odd", OddInstaller(shipped)},
        // Blocks someone else made, holding values apply refuses written
        // out: show gives them as raw bytes.
        {"letters in a number",
         Patched(shipped, {{offsetof(C, SpaceNeeded), Counted("  53O000")}})},
        {"a number of blanks and a letter",
         Patched(shipped, {{offsetof(C, FilesValue), Counted(" x 40")}})},
        {"a small drive letter",
         Patched(shipped, {{offsetof(C, DefaultTarget), Counted("c:\\ZK")}})},
        {"a target that climbs",
         Patched(shipped, {{offsetof(C, DefaultTarget), Counted("C:\\..\\ZK")}})},
        {"an archive name of 9 characters",
         Patched(shipped, {{archive1, Counted("ZKSARCHIV.EX")}})},
        {"a subdirectory that climbs", Patched(shipped, {{archive1 + 13, Counted("DATA\\..")}})},
        {"a window off the screen", Patched(shipped, {{status + 1, {70, 10, 20, 5}}})},
        {"a window 255 rows high and an archive after unnamed ones",
         Patched(shipped, {{status + 4, {255}}, {archive6, Counted("ZKSARC6.EXE")}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        auto exe = dir.Path() / "INSTALL.EXE";
        WriteBytes(exe, c.file);
        auto show = RunPrep({"show", exe.string()});
        ASSERT_EQ(show.Status, 0) << show.Err;
        auto description = dir.Write("shown.toml", show.Out);
        // The description goes back into the very file it was read from, so apply must accept all
        // that show wrote and leave no byte different.
        auto apply = RunPrep({"apply", description.string(), exe.string(), "--in-place"});
        ASSERT_EQ(apply.Status, 0) << apply.Err << show.Out;
        EXPECT_TRUE(ReadBytes(exe) == c.file) << show.Out;
    }
}

// Every value of `expected` is in `actual` and equal; `actual` may hold
// more.
void ExpectContained(const toml::table& expected, const toml::table& actual,
                     const std::string& path) {
    for (auto&& [key, value] : expected) {
        std::string here = path + "." + std::string(key.str());
        const toml::node* got = actual.get(key.str());
        // A missing key is reported and passed over, so one run lists all the differences. The
        // path in the message starts with a dot, as in ".config_sys.files", because the outermost
        // call passes an empty one.
        if (!got) {
            ADD_FAILURE() << here << " is missing";
            continue;
        }
        if (value.is_table() && got->is_table()) {
            ExpectContained(*value.as_table(), *got->as_table(), here);
            continue;
        }
        // Both values are printed in the library's own notation, each under the same key, and
        // compared as text. The way a string was quoted in the source then makes no difference,
        // but its type does: 30 and "30" are unequal. Arrays are compared whole, in order.
        std::ostringstream want, have;
        want << toml::table{{"v", value}};
        have << toml::table{{"v", *got}};
        EXPECT_EQ(want.str(), have.str()) << here;
    }
}

constexpr std::string_view EveryField = R"(
product_name = "Kestral Demo"
default_target = 'C:\KDEMO'
space_needed = 120000
welcome = ["  Welcome to Kestral Demo", "", "  Grüße, ½ and ☺"]
footer = "Kestral Demo - sample product"
installer_id = "KDEMO   "

[[archives]]
file = "DEMO1.EXE"
subdir = 'DATA\SAMPLES'
question = ""

[[archives]]
file = "DEMO2.EXE"
subdir = ""
question = "Install the sample letters?"

[config_sys]
files = 30
buffers = "  15"
lines = ['DEVICE=C:\KDEMO\KDEMO.SYS']
notes = ["CONFIG.SYS needs a line."]

[autoexec_bat]
remark_out_existing = true
add_target_to_path = true
lines = ['SET KDEMO=C:\KDEMO', "PROMPT $P$G"]
notes = ["AUTOEXEC.BAT needs two lines.", "", "Really."]

[restart]
ask = false
notes = []

[colors]
screen = "yellow on blue"
box = "blinking black on cyan"
status = "light green on black"
message = "bright white on magenta"
field = "black on brown"

[windows.status]
attribute = "0x12"
left = 10
top = 5
width = 60
height = 4

[windows.spare]
attribute = "0x34"
left = 0
top = 200
width = 255
height = 0

[windows.door]
attribute = "0x56"
left = 20
top = 14
width = 40
height = 5

[raw]
spare_head = "ABCD"
spare_before_marker = "EF"

[raw.leftovers]
"welcome.2" = "414243"
"archives.2.subdir" = "5C5C"
)";

TEST(RoundTrip, ShowGivesBackEveryValueApplied) {
    Scratch dir;
    auto description = dir.Write("product.toml", EveryField);
    auto exe = dir.CopyOfInstaller();
    auto apply = RunPrep({"apply", description.string(), exe.string(), "--in-place"});
    ASSERT_EQ(apply.Status, 0) << apply.Err;
    auto show = RunPrep({"show", exe.string()});
    ASSERT_EQ(show.Status, 0) << show.Err;
    // The comparison goes one way, because show may write keys that the description does not have.
    ExpectContained(toml::parse(EveryField), toml::parse(show.Out), "");
}

TEST(RoundTrip, WhatIsLeftOutKeepsItsShippedValue) {
    Scratch dir;
    auto description = dir.Write("product.toml", "product_name = \"Kestral Demo\"\n");
    auto exe = dir.CopyOfInstaller();
    auto apply = RunPrep({"apply", description.string(), exe.string(), "--in-place"});
    ASSERT_EQ(apply.Status, 0) << apply.Err;

    Bytes before = ReadBytes(KESTRAL_INSTALL_PATH), after = ReadBytes(exe);
    ASSERT_EQ(before.size(), after.size());
    // The field is 31 bytes, a length and room for 30 characters. "Kestral Demo" takes 12 of them,
    // so the 18 bytes from name + 13 to name + 30 must be zero.
    size_t name = BlockOffset(after) + offsetof(C, ProductName);
    std::string stored(after.begin() + static_cast<long>(name) + 1,
                       after.begin() + static_cast<long>(name) + 1 + after[name]);
    EXPECT_EQ(stored, "Kestral Demo");
    // The whole field is the new text: nothing of "Quillory" behind it.
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<long>(name) + 1 + 12,
                            after.begin() + static_cast<long>(name) + 31,
                            [](uint8_t b) { return b == 0; }));
    // Outside those 31 bytes the executable must equal the shipped one, program code included. The
    // assertion stops at the first difference rather than reporting thousands.
    for (size_t i = 0; i < before.size(); ++i) {
        if (i < name || i > name + 30) {
            ASSERT_EQ(before[i], after[i]) << "at " << i;
        }
    }
}

}  // namespace
}  // namespace kestral::prep::test
