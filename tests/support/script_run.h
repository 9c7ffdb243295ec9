// Runs the real kestral-install with a script and collects what the run
// left: exit status, the screen and its attributes, the event log, stderr.
#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"

namespace kestral::e2e {

struct ScriptRun {
    int Status = -1;
    std::vector<std::string> Screen;      // 25 rows of UTF-8 text
    std::vector<std::vector<int>> Attrs;  // 25 rows of 80 attributes
    std::vector<std::string> Log;
    std::string Stderr;

    // Columns from..to (1-based) of a row (1-based), as UTF-8.
    std::string Text(int row, int from, int to) const;
    bool AttrsAre(int row, int from, int to, int attr) const;
    bool Logged(const std::string& event) const;
};

// A screen dump as --dump and a script's dump write it: FILE and
// FILE.attrs.
ScriptRun LoadDump(const std::filesystem::path& text);

// Runs kestral-install with `args` and the script text; the script and the
// dumps live in `work`.
ScriptRun RunScript(const TempDir& work, const std::vector<std::string>& args,
                    const std::string& script,
                    const std::filesystem::path& program = KESTRAL_INSTALL_PATH);

// Runs kestral-install with `args` alone, standard input and output not a
// terminal; its exit status, and standard error in `err`.
int RunWithoutTerminal(const std::vector<std::string>& args, std::string* err);

}  // namespace kestral::e2e
