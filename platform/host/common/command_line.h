// The start of every host command's main: its options read, a refusal
// said in one line, and --help and --version answered before anything of
// the run is made.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The status of a bad option, the same for every host command.
constexpr int CommandLineRefusedStatus = 64;

// Returns -1 when the command is to run with `options`, else its exit
// status: CommandLineRefusedStatus with `tool: why` said on stderr, or 0
// once the usage text or the version is printed.
template <typename Options>
int ReadCommandLine(const char* tool, const char* version, int argc, char** argv,
                    bool (*parse)(const std::vector<std::string>&, Options*, std::string*),
                    const char* (*usage)(), Options* options) {
    std::string error;
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), options, &error)) {
        std::fprintf(stderr, "%s: %s (--help lists the options)\n", tool, error.c_str());
        return CommandLineRefusedStatus;
    }
    if (options->Help) {
        std::fputs(usage(), stdout);
        return 0;
    }
    if (options->Version) {
        std::printf("%s %s\n", tool, version);
        return 0;
    }
    return -1;
}
