// A command of kestral-prep as the dispatch table in main.cpp holds it: its
// name, its line in --help, and what sets up its arguments.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string_view>

namespace kestral::prep {

// The command's run, reading the arguments its definition bound; returns
// the exit status.
using Run = std::function<int()>;

struct Subcommand {
    std::string_view Name;
    std::string_view Summary;
    // Adds the command's arguments to `app` and returns its run.
    Run (*Define)(CLI::App& app);
};

}  // namespace kestral::prep
