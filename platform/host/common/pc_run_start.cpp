/*
 * Refusals that leave nothing on disk come first: a missing emulator or a refusal by `vet` returns
 * before the folder exists. When the log cannot be opened the folder is already made, and goes
 * when the caller's optional is destroyed.
 */
#include "platform/host/common/pc_run_start.h"

#include <cstdio>

int StartPcRun(const char* tool, const PcEmulator& emulator, const PcRunOptions& options,
               const std::function<int()>& vet, std::optional<RunFolder>* folder,
               std::ofstream* log) {
    auto say = [tool](const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", tool, text.c_str());
    };
    if (!RunnableProgram(emulator.Program)) {
        std::string text = "cannot run ";
        text.append(emulator.Name).append(" '").append(emulator.Program);
        text.append("': not found or not executable (Debian: apt-get install ");
        text.append(emulator.Package).append("; or give ").append(emulator.Option);
        text.append(" PATH)");
        say(text);
        return EmulatorMissingStatus;
    }
    // Calling an empty std::function would throw.
    if (vet) {
        if (int status = vet(); status != 0) return status;
    }
    // RunFolder can be neither copied nor moved, so it is built in place.
    folder->emplace(tool);
    if ((*folder)->Path().empty()) {
        say("cannot make a working folder");
        return NoResultStatus;
    }
    if (!options.LogPath.empty()) {
        log->open(options.LogPath, std::ios::trunc);
        if (!*log) {
            say("cannot write log " + options.LogPath);
            return UsageStatus;
        }
    }
    return 0;
}
