// Bad descriptions refused by the real tool: the file, line, column and
// field named, a non-zero status, and the executable left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

// One bad description and what the tool must say about it. The field is a dotted path in which
// list entries count from 1, as in archives.1.file; an empty one is left out of the expected text.
struct Refusal {
    const char* what;
    std::string description;
    int line, column;  // column 0: only the line is checked
    const char* field;
    const char* message;  // a part of the message
};

std::string ManyArchives(int n) {
    std::string text;
    for (int k = 1; k <= n; ++k)
        text += "[[archives]]\nfile = \"A" + std::to_string(k) + ".EXE\"\n";
    return text;
}

std::string Archive(const std::string& file, const std::string& subdir = "''") {
    return "[[archives]]\nfile = " + file + "\nsubdir = " + subdir + "\n";
}

// Lines and columns count from 1 and point at the value at fault: "product_name = " is 15
// characters long, so its value is at column 16. In the list of nine notes the first begins at
// column 10 and each takes 5, so the ninth is at 10 + 8 * 5 = 50. Unknown keys are reported where
// the key stands, and an archive without a file at its header. Lengths count characters, not
// bytes: 31 times "é" is 62 bytes of UTF-8 but is reported as 31.
const Refusal Refusals[] = {
    {"text too long", "product_name = \"1234567890123456789012345678901\"\n", 1, 16, "product_name",
     "31 characters, but the field holds 30"},
    {"too long once in code page 437, counted in its characters",
     "product_name = \"ééééééééééééééééééééééééééééééé\"\n", 1, 16, "product_name",
     "31 characters, but the field holds 30"},
    {"no place in code page 437", "welcome = [\"fine\", \"Snow ☃\"]\n", 1, 20, "welcome.2",
     "'☃' (U+2603), has no place in code page 437"},
    {"a tab", "footer = \"a\\tb\"\n", 1, 10, "footer", "U+0009"},
    {"51 archives", ManyArchives(51), 101, 1, "archives", "more than 50 archives"},
    {"9 lines",
     "[config_sys]\nnotes = [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\"]\n", 2,
     50, "config_sys.notes", "more than 8 lines"},
    {"name too long before the dot", Archive("\"TOOLONGNAME.EXE\""), 2, 8, "archives.1.file",
     "not an 8.3 name"},
    {"extension too long", Archive("\"DEMO.EXEC\""), 2, 8, "archives.1.file", "not an 8.3 name"},
    {"two dots", Archive("\"DE.MO.EXE\""), 2, 8, "archives.1.file", "more than one dot"},
    {"a drive", Archive("'A:\\DEMO.EXE'"), 2, 8, "archives.1.file", "without a drive"},
    {"a directory", Archive("'DISK1\\DEMO.EXE'"), 2, 8, "archives.1.file", "without a directory"},
    {"a wildcard", Archive("\"DEMO*.EXE\""), 2, 8, "archives.1.file",
     "cannot be in a DOS file name"},
    {"an unnamed archive before a used one",
     "[[archives]]\nfile = \"\"\n[[archives]]\nfile = \"B.EXE\"\n", 2, 8, "archives.1.file",
     "archive 2 after it is in use"},
    {"an archive without file", "[[archives]]\nsubdir = 'DATA'\n", 1, 1, "archives.1",
     "an archive needs a file"},
    {"subdirectory name of 9", Archive("\"A.EXE\"", "'DATA\\NINECHARS'"), 3, 10,
     "archives.1.subdir", "\"NINECHARS\" has more than 8 characters"},
    {"subdirectory with a dot", Archive("\"A.EXE\"", "'DATA.OLD'"), 3, 10, "archives.1.subdir",
     "\".\" cannot be in a directory name"},
    {"subdirectory with a plus", Archive("\"A.EXE\"", "'A+B'"), 3, 10, "archives.1.subdir",
     "\"+\" cannot be in a directory name"},
    {"subdirectory with a slash", Archive("\"A.EXE\"", "'DATA/SUB'"), 3, 10, "archives.1.subdir",
     "a backslash separates levels"},
    {"subdirectory with a leading backslash", Archive("\"A.EXE\"", "'\\DATA'"), 3, 10,
     "archives.1.subdir", "no leading backslash"},
    {"subdirectory with a drive", Archive("\"A.EXE\"", "'C:\\DATA'"), 3, 10, "archives.1.subdir",
     "no drive"},
    {"subdirectory with an empty level", Archive("\"A.EXE\"", "'DATA\\\\SUB'"), 3, 10,
     "archives.1.subdir", "an empty directory name"},
    {"target name of 9", "default_target = 'C:\\KESTRALDEMO'\n", 1, 18, "default_target",
     "more than 8 characters"},
    {"target without a drive", "default_target = 'KDEMO'\n", 1, 18, "default_target",
     "a drive letter, a colon, a backslash"},
    {"space needed does not fit", "space_needed = 123456789\n", 1, 16, "space_needed",
     "does not fit: the field holds 8 places"},
    {"negative", "space_needed = -1\n", 1, 16, "space_needed", "0 or more"},
    {"FILES does not fit", "[config_sys]\nfiles = 100000\n", 2, 9, "config_sys.files",
     "does not fit"},
    {"a string that is no number", "[config_sys]\nbuffers = \"2O\"\n", 2, 11, "config_sys.buffers",
     "is not a number"},
    {"a window off the byte", "[windows.door]\nleft = 300\n", 2, 8, "windows.door.left",
     "does not fit: 1 to 80"},
    {"a window off the screen", "[windows.status]\nleft = 70\n", 1, 1, "windows.status",
     "past the 80 x 25 screen"},
    {"unknown key", "product = \"X\"\n", 1, 1, "product", "no such key"},
    {"unknown key in an archive", Archive("\"A.EXE\"") + "sub_dir = 'X'\n", 4, 1,
     "archives.1.sub_dir", "no such key"},
    {"unknown key in a table", "[colors]\nscreen = \"0x1F\"\n  background = \"0x10\"\n", 3, 3,
     "colors.background", "no such key"},
    {"unknown table", "[colours]\nscreen = \"0x1F\"\n", 1, 2, "colours", "no such key"},
    {"unknown text in the leftovers", "[raw.leftovers]\n\"welcome.9\" = \"00\"\n", 2, 1,
     "raw.leftovers.\"welcome.9\"", "no text of that name"},
    {"leftovers that do not fit",
     "installer_id = \"ABCDEFG\"\n[raw.leftovers]\ninstaller_id = \"4142\"\n", 3, 16,
     "raw.leftovers.installer_id", "do not fit"},
    {"an ambiguous colour", "[colors]\nbox = \"white on blue\"\n", 2, 7, "colors.box", "ambiguous"},
    {"a bright background", "[colors]\nbox = \"black on yellow\"\n", 2, 7, "colors.box",
     "foreground colour"},
    {"a flag that is no boolean", "[restart]\nask = \"yes\"\n", 2, 7, "restart.ask",
     "expected true or false"},
    {"the marker in a text", "footer = \"Made by KESTRAL1\"\n", 1, 10, "footer",
     "holds the marker KESTRAL1"},
    {"not TOML", "product_name = \"unterminated\n", 1, 0, "", "not TOML"},
};

// Each case gets a fresh directory with the description and a copy of the installer. The three
// commands run one after another on the same files, and the checks after the loop cover what they
// did together.
TEST(Refusals, NamedByFileLineAndFieldAndNothingWritten) {
    for (const Refusal& r : Refusals) {
        SCOPED_TRACE(r.what);
        Scratch dir;
        auto bad = dir.Write("bad.toml", r.description);
        auto exe = dir.CopyOfInstaller();
        // A mode that a newly created file would not get by chance, so a replaced executable would
        // show even with the same bytes.
        ASSERT_EQ(chmod(exe.c_str(), 0750), 0);
        const Bytes before = ReadBytes(exe);

        // Builds the start of the message, such as "bad.toml:2:8: archives.1.file: " with the full
        // path in front. For the case that is not TOML, with column 0 and no field, it stops after
        // "bad.toml:1:".
        std::string where = bad.string() + ":" + std::to_string(r.line) + ":";
        if (r.column) where += std::to_string(r.column) + ": ";
        if (*r.field) where += std::string(r.field) + ": ";
        auto out = dir.Path() / "OUT.EXE";
        // Both ways of writing must refuse, and check must report the same fault with no
        // executable given.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"apply", bad.string(), exe.string(), "--in-place"},
                 {"apply", bad.string(), exe.string(), "-o", out.string()},
                 {"check", bad.string()}}) {
            SCOPED_TRACE(args[0] + " " + args.back());
            auto run = RunPrep(args);
            // Exactly 1: a tool that could not be started gives 127, and one killed by a signal
            // 128 or more.
            EXPECT_EQ(run.Status, 1);
            EXPECT_NE(run.Err.find(where), std::string::npos) << run.Err;
            EXPECT_NE(run.Err.find(r.message), std::string::npos) << run.Err;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        // Compared inside EXPECT_TRUE so that a failure does not print the bytes of the
        // executables.
        EXPECT_TRUE(ReadBytes(exe) == before);
        EXPECT_EQ(ModeOf(exe), 0750u);
        // The two are bad.toml and INSTALL.EXE. A temporary file left over from writing would be a
        // third; the captured output lies in a directory of RunPrep's own.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2)
            << "nothing left beside the executable";
    }
}

// The edges of the same rules, from the side that passes.
TEST(Refusals, WhatTheRulesLetThrough) {
    // Each stands just inside a limit that a case above crosses: 30 characters of name, 50
    // archives, 8 lines, 8 digits of space. An archive without a name passes when no used one
    // follows it. Numbers may also be given as strings, even empty ones, and a colour as a plain
    // number, where 112 is 0x70.
    const std::string accepted[] = {
        "product_name = \"éééééééééééééééééééééééééééééé\"\n",
        "product_name = \"123456789012345678901234567890\"\n",
        "default_target = 'C:\\'\n",
        "default_target = 'D:\\ABCDEFGH\\SUB'\n",
        Archive("\"demo1.exe\"", "'ABCDEFGH\\A B\\(1)'"),
        Archive("\"ABCDEFGH.EXE\"") + Archive("\"README\""),
        ManyArchives(50),
        "space_needed = 99999999\n[config_sys]\nfiles = \"\"\nbuffers = 0\n",
        "[colors]\nscreen = \"0x1f\"\nbox = 112\nstatus = \"Light Gray on Black\"\n",
        "welcome = [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\"]\n",
        "[[archives]]\nfile = \"A.EXE\"\n[[archives]]\nfile = \"\"\nquestion = \"unused\"\n",
    };
    for (const std::string& description : accepted) {
        SCOPED_TRACE(description);
        Scratch dir;
        // check is enough here, as it applies the description's rules without needing an
        // executable.
        auto run = RunPrep({"check", dir.Write("good.toml", description).string()});
        // Only the status counts; whatever the tool wrote to standard error is shown just when the
        // case fails.
        EXPECT_EQ(run.Status, 0) << run.Err;
    }
}

}  // namespace
}  // namespace kestral::prep::test
