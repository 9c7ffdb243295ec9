// Files that are not what a command expects: each a one-line message naming
// the file and the reason, status 1, never an uncaught exception, and
// nothing written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

namespace fs = std::filesystem;

// One row of the table below: a command line that must fail, and the message it must fail with.
struct BadInput {
    const char* what;
    std::vector<std::string> args;   // {config}, {exe}, {dir}, {out} of the scratch directory
    const char* err;                 // the first line of standard error, with {..} filled in
    // The two fields with defaults come last, so a row that needs neither stops after `err`. The
    // row for the locked file gives this one only to reach the flag behind it.
    const char* stdoutTo = "";       // a file standard output goes to
    bool needsUnprivileged = false;  // a permission that the superuser passes through
};

// The rows are filled in by position, so a new field belongs at the end of BadInput, with a
// default.
const BadInput BadInputs[] = {
    {"a directory as the description",
     {"check", "{dir}"},
     "{dir}: cannot be read: it is a directory"},
    {"a description that cannot be read",
     {"check", "{locked}"},
     "{locked}: cannot be read: Permission denied",
     "",
     true},
    {"a description below a file",
     {"check", "{config}/x"},
     "{config}/x: cannot be read: Not a directory"},
    {"a missing description",
     {"apply", "{dir}/none.toml", "{exe}", "-o", "{out}"},
     "{dir}/none.toml: cannot be read: No such file or directory"},
    {"a binary file as the description",
     {"check", "{binary}"},
     "{binary}:2:3: a zero byte: a binary file, not a description"},
    {"a description in Latin-1",
     {"check", "{latin1}"},
     "{latin1}:2:20: byte E9h is not UTF-8; a description is a UTF-8 text"},
    {"a missing executable",
     {"apply", "{config}", "{dir}/NONE.EXE", "-o", "{out}"},
     "{dir}/NONE.EXE: cannot be read: No such file or directory"},
    {"a directory as the executable",
     {"show", "{dir}"},
     "{dir}: cannot be read: it is a directory"},
    {"an executable without a block",
     {"show", "{config}"},
     "{config}: no configuration block: the marker KESTRAL1 does not occur"},
    {"a device as the output",
     {"apply", "{config}", "{exe}", "-o", "/dev/full"},
     "/dev/full: not a regular file; only a file is written over"},
    {"an output in a missing directory",
     {"apply", "{config}", "{exe}", "-o", "{dir}/no/OUT.EXE"},
     "{dir}/no/OUT.EXE: cannot create a temporary file beside it: No such file or directory"},
    {"init into a full disk",
     {"init", "--force", "/dev/full"},
     "/dev/full: cannot be written: No space left on device"},
    {"init into a directory",
     {"init", "--force", "{dir}"},
     "{dir}: cannot be written: Is a directory"},
    {"init to a full standard output",
     {"init"},
     "kestral-prep: standard output: No space left on device",
     "/dev/full"},
    {"show to a full standard output",
     {"show", "{exe}"},
     "kestral-prep: standard output: No space left on device",
     "/dev/full"},
};

// An executable's first bytes: a line break, then a zero byte.
const std::string Binary(
    "\x7f"
    "ELF\n\x01\x02\0\x03",
    9);

// Replaces each placeholder wherever it occurs, searching from the start again after each
// replacement. A value must therefore not contain its own placeholder, or the inner loop would not
// end. Text without placeholders comes back unchanged.
std::string Filled(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& names) {
    for (auto& [name, value] : names)
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
    return text;
}

// Runs each row against newly made files. The checks on a row are EXPECTs, so one failing row does
// not keep the later ones from running, and the trace names the row concerned.
TEST(BadInput, OneLineNamingTheFileAndTheReason) {
    for (const BadInput& b : BadInputs) {
        SCOPED_TRACE(b.what);
        // The superuser can read a file of mode 0, so the expected "Permission denied" would not
        // come.
        if (b.needsUnprivileged && geteuid() == 0) {
            std::cout << "  (" << b.what << ": not tried; the superuser reads any file)\n";
            continue;
        }
        // Made anew for each row, so that no row works on files an earlier one has handled.
        Scratch scratch;
        fs::path dir = scratch.Path() / "dir";
        fs::create_directories(dir);
        fs::path locked = scratch.Write("locked.toml", "product_name = \"Acme\"\n");
        // Comes after the writing, since mode 0 would also shut out an ordinary user who opens the
        // file to write.
        chmod(locked.c_str(), 0);
        // The positions expected in the table follow from these contents. In the binary file the
        // line break is the fifth byte, and the zero byte is the third after it: 2:3. In the
        // Latin-1 file the second line has 19 characters up to and including the "f", so byte E9h
        // stands at 2:20.
        std::vector<std::pair<std::string, std::string>> names = {
            {"{config}", scratch.Write("product.toml", CleanDescription()).string()},
            {"{binary}", scratch.Write("binary.toml", Binary).string()},
            {"{latin1}",
             scratch.Write("latin1.toml", "# Acme\nproduct_name = \"Caf\xE9\"\n").string()},
            {"{exe}", scratch.CopyOfInstaller().string()},
            {"{dir}", dir.string()},
            {"{locked}", locked.string()},
            {"{out}", (scratch.Path() / "OUT.EXE").string()},
        };
        std::vector<std::string> args;
        // Arguments and expected message are filled from the same list, so the paths in both
        // agree.
        for (const std::string& a : b.args) args.push_back(Filled(a, names));
        PrepRun run = RunPrep(args, b.stdoutTo);
        EXPECT_EQ(run.Status, 1) << run.Err;
        // Without a line break find gives npos, and the whole text counts as the first line.
        std::string first = run.Err.substr(0, run.Err.find('\n'));
        EXPECT_EQ(first, Filled(b.err, names));
        // Beside the reason only "nothing written" may follow.
        std::string rest = run.Err.substr(std::min(run.Err.size(), first.size() + 1));
        // The rest begins after the line break. The min above keeps the start within the text:
        // when the message has no line break, size + 1 would lie past its end and substr would
        // throw.
        EXPECT_TRUE(rest.empty() || rest == "kestral-prep: nothing written\n") << run.Err;
        // Checked for each row, also for those that do not name {out}.
        EXPECT_FALSE(fs::exists(scratch.Path() / "OUT.EXE"));
    }
    // Two rows give /dev/full as the file to write. Had a run renamed a new file over it, a
    // regular file would stand there now. The ASSERT comes first because st says nothing when stat
    // fails.
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full is still the device";
}

}  // namespace
}  // namespace kestral::prep::test
