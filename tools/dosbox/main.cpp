// kestral-dosbox: a DOS program, an installer on its diskettes, run in
// DOSBox without a window and driven by the same scripts as kestral-install.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestral_version.h"
#include "platform/host/common/command_line.h"
#include "platform/host/common/run_folder.h"
#include "platform/host/frontend/end_signals.h"
#include "platform/host/frontend/script/script.h"
#include "tools/dosbox/feed.h"
#include "tools/dosbox/options.h"
#include "tools/dosbox/session.h"

namespace fs = std::filesystem;

namespace {

// Returns the status for main to pass on, so bad options, an unreadable script and a missing
// feeder all end with 64 before DOSBox is started.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "kestral-dosbox: %s\n", why.c_str());
    return UsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
    DosboxOptions options;
    if (int status = ReadCommandLine("kestral-dosbox", KESTRAL_VERSION, argc, argv,
                                     ParseDosboxOptions, DosboxUsageText, &options);
        status >= 0)
        return status;
    std::string error;
    end_signals::Catch();
    std::vector<ScriptAction> actions;
    if (!options.ScriptPath.empty() &&
        !LoadScriptFile(options.ScriptPath, options.Drives, &actions, &error))
        return Refuse(error);
    Feed feed;
    if (!EncodeFeed(actions, ScriptDrivesOf(options.Drives), &feed, &error))
        return Refuse(options.ScriptPath + ":" + error);
    // The DOS side of the feeder, built and installed beside the command.
    std::string feeder = SharedDataFile("KEYFEED.COM");
    if (feeder.empty())
        return Refuse("cannot find KEYFEED.COM beside the program or in ../share/kestral");
    return RunSession(options, actions, feed, feeder);
}
