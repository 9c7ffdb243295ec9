// Descriptions that are valid but likely not meant: warned about on
// standard error with the key and its line, refused under --strict, by
// check and apply alike.
#include <gtest/gtest.h>

#include <sstream>

#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

namespace fs = std::filesystem;

// A description that gives every text the shipped sample speaks in; each
// case changes one part of it.
struct Description {
    std::string top =
        "product_name = \"Acme Writer\"\n"
        "default_target = 'C:\\ACME'\n"
        "welcome = [\"Welcome to Acme Writer\"]\n"
        "footer = \"Acme Writer\"\n";
    std::string archives = "[[archives]]\nfile = \"ACME1.EXE\"\n";
    std::string configSys = "[config_sys]\nnotes = []\n";
    // An empty list counts as given: notes = [] draws no warning, while the case that drops lines
    // from this table is warned about the sample left standing.
    std::string autoexec = "[autoexec_bat]\nlines = []\nnotes = []\n";
    std::string restart = "[restart]\nnotes = []\n";
    std::string raw;

    std::string Text() const { return top + archives + configSys + autoexec + restart + raw; }
};

// A description and the single warning it must draw. Expect compares the whole of standard error,
// so a row cannot cover two warnings at once.
struct Warned {
    const char* what;
    Description description;
    const char* warning;  // the whole line after "FILE"; "" for none
};

// Replaces one part, chosen by pointer to member. The other parts keep defaults that draw no
// warning, so the one expected comes from the replaced text.
Description With(std::string Description::*part, std::string text) {
    Description d;
    d.*part = std::move(text);
    return d;
}

// A footer that fills its field, with a length byte above it.
Description CutFooter() {
    Description d;
    d.top =
        "product_name = \"Acme Writer\"\ndefault_target = 'C:\\ACME'\n"
        "welcome = [\"Welcome to Acme Writer\"]\nfooter = \"" +
        std::string(60, 'A') + "\"\n";
    d.raw = "[raw.length_bytes]\nfooter = 70\n";
    return d;
}

const Warned Cases[] = {
    {"every text given", {}, ""},
    {"the product name left out",
     With(&Description::top, "default_target = 'C:\\ACME'\nwelcome = []\nfooter = \"Acme\"\n"),
     ": product_name: warning: left out, so the shipped sample stands, naming the sample product "
     "Quillory; give the product's own"},
    {"a welcome line written as the sample",
     With(&Description::top,
          "product_name = \"Acme\"\ndefault_target = 'C:\\ACME'\nfooter = \"Acme\"\nwelcome = [\n"
          "  \"Welcome to Acme\", \"\", \"\",\n"
          "  \"   call the QUILLORY support line on 0800 555 0142,\",\n]\n"),
     ":6: welcome.4: warning: the shipped sample text, naming the sample product Quillory and "
     "the sample support line 0800 555 0142; write the product's own"},
    {"the sample SET line left in", With(&Description::autoexec, "[autoexec_bat]\nnotes = []\n"),
     ":9: autoexec_bat.lines: warning: left out, so the shipped sample stands, naming the sample "
     "environment variable ZKDIR and the sample product's directory C:\\ZK; give the product's "
     "own"},
    {"the sample footer left in",
     With(&Description::top,
          "product_name = \"Acme\"\ndefault_target = 'C:\\ACME'\nwelcome = []\n"),
     ": footer: warning: left out, so the shipped sample stands, naming the sample product "
     "Quillory; give the product's own"},
    {"no archives given", With(&Description::archives, ""),
     ": archives: warning: no archives given, so the shipped sample stands, naming the sample "
     "archives ZKSARC*.EXE; give the product's own"},
    {"two archives of one name",
     With(&Description::archives,
          "[[archives]]\nfile = \"ACME1.EXE\"\n[[archives]]\nfile = \"ACME1.EXE\"\n"),
     ":8: archives.2.file: warning: \"ACME1.EXE\" is archive 1's file too; the installer would "
     "copy and run it twice"},
    {"a question on an archive after the last",
     With(
         &Description::archives,
         "[[archives]]\nfile = \"ACME1.EXE\"\n[[archives]]\nfile = \"\"\nquestion = \"Extras?\"\n"),
     ":9: archives.2.question: warning: archive 2 has no file and none follows, so the installer "
     "never asks this question"},
    {"restart notes without the restart",
     With(&Description::restart, "[restart]\nask = false\nnotes = [\"Take the disk out.\"]\n"),
     ":14: restart.notes: warning: shown only before the restart question, which restart.ask = "
     "false leaves out: never shown"},
    {"a text cut to its field", CutFooter(),
     ":15: raw.length_bytes.footer: warning: a length of 70 in a field of 60: the installer "
     "shows the text cut to 60 characters"},
};

// Runs check and apply on one description, first plain and then with --strict. Plain runs must
// succeed and print the warning alone; strict ones must fail on it, yet succeed when there is
// none.
void Expect(const Description& d, const std::string& warning) {
    Scratch scratch;
    fs::path config = scratch.Write("product.toml", d.Text());
    fs::path exe = scratch.CopyOfInstaller();
    std::string expected = warning.empty() ? "" : config.string() + warning + "\n";

    PrepRun check = RunPrep({"check", config.string()});
    EXPECT_EQ(check.Status, 0) << check.Err;
    EXPECT_EQ(check.Err, expected);
    PrepRun apply = RunPrep(
        {"apply", config.string(), exe.string(), "-o", (scratch.Path() / "OUT.EXE").string()});
    EXPECT_EQ(apply.Status, 0);
    EXPECT_EQ(apply.Err, expected);
    EXPECT_TRUE(fs::exists(scratch.Path() / "OUT.EXE"));

    PrepRun strict = RunPrep({"check", "--strict", config.string()});
    PrepRun strictApply = RunPrep({"apply", "--strict", config.string(), exe.string(), "-o",
                                   (scratch.Path() / "STRICT.EXE").string()});
    if (warning.empty()) {
        EXPECT_EQ(strict.Status, 0) << strict.Err;
        EXPECT_EQ(strictApply.Status, 0) << strictApply.Err;
        return;
    }
    EXPECT_EQ(strict.Status, 1);
    // Strict still prints the warning itself, then a closing line whose count is one because each
    // case draws a single warning.
    EXPECT_EQ(strict.Err, expected + config.string() + ": refused under --strict: 1 warning\n");
    EXPECT_EQ(strictApply.Status, 1);
    // The exit status alone would not show whether a refused apply had left an executable behind.
    EXPECT_FALSE(fs::exists(scratch.Path() / "STRICT.EXE"));
}

TEST(Warnings, ByKeyAndLineAndRefusedWhenStrict) {
    for (const Warned& w : Cases) {
        SCOPED_TRACE(w.what);
        Expect(w.description, w.warning);
    }
}

// init marks every sample text, and exactly those draw a warning.
TEST(Warnings, InitMarksEverySampleTextThatCheckWarnsAbout) {
    Scratch scratch;
    fs::path config = scratch.Path() / "product.toml";
    ASSERT_EQ(RunPrep({"init", config.string()}).Status, 0);
    std::vector<std::string> lines;
    {
        // Without a path init prints the description, and this copy is indexed in place of the
        // file written above; the line numbers hold only while both texts are the same.
        std::istringstream text(RunPrep({"init"}).Out);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
    }
    PrepRun check = RunPrep({"check", config.string()});
    EXPECT_EQ(check.Status, 0);
    std::vector<size_t> warned;
    std::istringstream err(check.Err);
    for (std::string line; std::getline(err, line);) {
        ASSERT_TRUE(line.starts_with(config.string() + ":")) << line;
        // Skips the path and its colon, and stoul stops at the next colon: "FILE:6: welcome.4"
        // gives 6. A warning without a line number makes stoul throw, which fails the test.
        size_t number = std::stoul(line.substr(config.string().size() + 1));
        ASSERT_LE(number, lines.size());
        warned.push_back(number);
        EXPECT_NE(lines[number - 1].find("  # SAMPLE, names "), std::string::npos)
            << "line " << number << ": " << lines[number - 1];
    }
    size_t marked = 0;
    // Whole-line comments are passed over: a marker in one of them does not belong to a sample
    // value.
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].starts_with("#") && lines[i].find("# SAMPLE") != std::string::npos) {
            ++marked;
            EXPECT_NE(std::find(warned.begin(), warned.end(), i + 1), warned.end())
                << "line " << i + 1 << " is marked but not warned about";
        }
    // Each warned line is marked and each marked line is warned about, so equal counts also rule
    // out two warnings on one line.
    EXPECT_EQ(marked, warned.size());
    // Without a floor the test would pass on a text with no marks and no warnings.
    EXPECT_GE(marked, 10u);
}

}  // namespace
}  // namespace kestral::prep::test
