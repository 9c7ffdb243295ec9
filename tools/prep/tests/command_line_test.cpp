// kestral-prep's command line by the usual conventions: --version, both
// forms of an option's value, -- ending the options, and every usage error
// a one-line message with the nearest valid name, status 2 and a hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "prep_harness.h"

namespace kestral::prep::test {
namespace {

// The long options a help text names: "--" and a lower-case word, its
// parts joined by hyphens. (Read by hand: std::regex draws GCC 12's false
// maybe-uninitialized warning in the sanitizer build.)
std::vector<std::string> LongOptions(const std::string& text) {
    std::vector<std::string> names;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        if (end >= text.size() || text[end] < 'a' || text[end] > 'z') continue;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-'))
            ++end;
        names.push_back(text.substr(at, end - at));
        at = end - 2;
    }
    return names;
}

// One run of the tool and what it must answer. Status 0 is success, 1 a file that cannot be used,
// and 2 a mistake in the command line itself.
struct CommandLine {
    const char* what;
    std::vector<std::string> args;  // {config}, {exe}, {out}: files of the scratch directory
    int status;
    const char* err;  // a part of standard error; "" for none at all
    const char* out;  // a part of standard output
};

// After "--" the word --strict is a file name, so that row ends with status 1 and a read error
// rather than a usage error. The message for "--ouptut={out}" names the option without its value,
// and the line end in the apply row pins the end of its message.
const CommandLine CommandLines[] = {
    {"the version", {"--version"}, 0, "", "kestral-prep 0."},
    {"the commands", {"--help"}, 0, "", "apply"},
    {"a command's arguments", {"check", "--help"}, 0, "", "--strict"},
    {"--output=OUT", {"apply", "{config}", "{exe}", "--output={out}"}, 0, "", ""},
    {"--output OUT", {"apply", "{config}", "{exe}", "--output", "{out}"}, 0, "", ""},
    {"-o OUT", {"apply", "{config}", "{exe}", "-o", "{out}"}, 0, "", ""},
    {"-- ends the options",
     {"check", "--", "--strict"},
     1,
     "--strict: cannot be read: No such file or directory",
     ""},
    {"a mistyped command",
     {"chek", "{config}"},
     2,
     "kestral-prep: unknown command 'chek'; did you mean 'check'?",
     ""},
    {"an unknown command",
     {"frobnicate"},
     2,
     "unknown command 'frobnicate'; the commands are init, show, check, apply",
     ""},
    {"no command", {}, 2, "kestral-prep: a command is needed", ""},
    {"a mistyped option",
     {"check", "--strcit", "{config}"},
     2,
     "unknown option '--strcit'; did you mean '--strict'?",
     ""},
    {"a mistyped option with its value",
     {"apply", "{config}", "{exe}", "--ouptut={out}"},
     2,
     "unknown option '--ouptut'; did you mean '--output'?",
     ""},
    {"an option of another command", {"init", "--strict"}, 2, "unknown option '--strict'", ""},
    {"an unknown option before the command",
     {"--verbose", "check"},
     2,
     "unknown option '--verbose'",
     ""},
    {"apply without a place to write",
     {"apply", "{config}", "{exe}"},
     2,
     "kestral-prep: apply needs -o OUT or --in-place\n",
     ""},
    {"apply with two places",
     {"apply", "{config}", "{exe}", "-o", "{out}", "--in-place"},
     2,
     "excludes",
     ""},
    {"check without a description", {"check"}, 2, "CONFIG is required", ""},
    {"one argument too many", {"show", "{exe}", "{exe}"}, 2, "kestral-prep:", ""},
};

// Rows are independent: the files are made anew for each, so an OUT.EXE written by one apply is
// not there for the next.
TEST(CommandLine, ByTheUsualConventions) {
    for (const CommandLine& c : CommandLines) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::string config = scratch.Write("product.toml", CleanDescription()).string();
        std::string exe = scratch.CopyOfInstaller().string();
        // Only a path; the file does not exist until a run of apply writes it.
        std::string out = (scratch.Path() / "OUT.EXE").string();
        std::vector<std::string> args;
        // Copied by value, since the placeholders are replaced in the copy and the table is
        // constant.
        for (std::string a : c.args) {
            // The placeholder is searched for within the argument, not compared with the whole of
            // it, because "--output={out}" carries one after the equals sign. The first pair
            // spells out its type and the other two are converted to it.
            for (auto [name, value] : {std::pair<std::string, std::string>{"{config}", config},
                                       {"{exe}", exe},
                                       {"{out}", out}})
                if (auto at = a.find(name); at != std::string::npos)
                    a.replace(at, name.size(), value);
            args.push_back(a);
        }
        PrepRun run = RunPrep(args);
        EXPECT_EQ(run.Status, c.status) << run.Err;
        // An empty expectation is found at position 0 and so always holds; rows that use "" make
        // no claim about standard output.
        EXPECT_NE(run.Out.find(c.out), std::string::npos) << run.Out;
        if (c.status == 2) {
            // The message, then the hint, and nothing else.
            EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
            size_t first = run.Err.find('\n');
            // Must stop here when there is no line end: npos + 1 wraps to 0, and the message
            // itself would be taken for the hint.
            ASSERT_NE(first, std::string::npos) << run.Err;
            std::string hint = run.Err.substr(first + 1);
            // Start and end are checked apart, which leaves room for a command's name between
            // them.
            EXPECT_TRUE(hint.starts_with("Try 'kestral-prep")) << run.Err;
            EXPECT_TRUE(hint.ends_with(" --help'.\n")) << run.Err;
            // Two line ends in all keep the message to one line, with the hint as the second.
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
        } else if (*c.err == 0) {
            // Success must be silent, so standard error is compared as a whole here and not
            // searched.
            EXPECT_EQ(run.Err, "");
        } else {
            EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
        }
    }
}

// The manual page keeps up with the tool: every command the tool knows has
// its synopsis and its entry, every option of its --help its entry.
TEST(CommandLine, TheManualPageHasEveryCommandAndOption) {
    std::ifstream in(std::string(KESTRAL_SOURCE_DIR) + "/docs/man/kestral-prep.1");
    std::stringstream text;
    text << in.rdbuf();
    // The page as man shows it: \- is a dash.
    const std::string raw = text.str();
    std::string page;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] != '\\' || i + 1 == raw.size() || raw[i + 1] != '-') page += raw[i];
    PrepRun unknown = RunPrep({"frobnicate"});
    const std::string lead = "the commands are ";
    size_t from = unknown.Err.find(lead);
    ASSERT_NE(from, std::string::npos) << unknown.Err;
    std::string list = unknown.Err.substr(from + lead.size());
    list = list.substr(0, list.find('\n'));
    std::vector<std::string> commands;
    for (size_t at = 0; at <= list.size();) {
        size_t end = std::min(list.find(", ", at), list.size());
        commands.push_back(list.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_GE(commands.size(), 6u) << list;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(page.find(std::string(".B kestral-prep ").append(command).append("\n")),
                  std::string::npos);
        EXPECT_NE(page.find(std::string(".TP\n.B ").append(command).append("\n")),
                  std::string::npos);
        PrepRun help = RunPrep({command, "--help"});
        for (const std::string& name : LongOptions(help.Out)) {
            if (name == "--help") continue;
            // An entry of OPTIONS naming the option, whose next line lists
            // the commands that take it.
            bool entry = false;
            for (size_t at = page.find(".SH OPTIONS"); !entry && at != std::string::npos;
                 at = page.find(name, at + 1)) {
                size_t next = page.find('\n', at);
                if (next == std::string::npos) break;
                std::string line = page.substr(next + 1, page.find('\n', next + 1) - next - 1);
                entry = line.starts_with(".RB (") && line.find(command) != std::string::npos;
            }
            EXPECT_TRUE(entry) << name;
        }
    }
}

}  // namespace
}  // namespace kestral::prep::test
