// kestral-dosbox: a DOS program, an installer on its diskettes, run in
// DOSBox without a window and driven by the same scripts as kestral-install.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestral_version.h"
#include "platform/host/frontend/end_signals.h"
#include "platform/host/frontend/script/script.h"
#include "tools/dosbox/feed.h"
#include "tools/dosbox/options.h"
#include "tools/dosbox/session.h"

namespace fs = std::filesystem;

namespace {

int Refuse(const std::string& why) {
    std::fprintf(stderr, "kestral-dosbox: %s\n", why.c_str());
    return UsageStatus;
}

// The DOS side of the feeder: beside this program in the build, or in the
// share folder of an installation.
std::string FeederPath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    for (const fs::path& p :
         {self.parent_path() / "KEYFEED.COM",
          self.parent_path().parent_path() / "share" / "kestral" / "KEYFEED.COM"})
        if (fs::is_regular_file(p, ec)) return p.string();
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    DosboxOptions options;
    std::string error;
    if (!ParseDosboxOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error))
        return Refuse(error + " (--help lists the options)");
    if (options.Help) {
        std::fputs(DosboxUsageText(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("kestral-dosbox %s\n", KESTRAL_VERSION);
        return 0;
    }
    end_signals::Catch();
    std::vector<ScriptAction> actions;
    if (!options.ScriptPath.empty()) {
        std::ifstream in(options.ScriptPath, std::ios::binary);
        if (!in) return Refuse("cannot read script " + options.ScriptPath);
        std::stringstream text;
        text << in.rdbuf();
        ScriptDrives diskettes;
        for (const auto& m : options.Drives) {
            int d = m.Letter - 'A' + 1;
            diskettes.Diskette[d] = m.Diskette;
            diskettes.Count[d] = static_cast<int>(m.Media.size());
        }
        if (!ParseScript(text.str(), diskettes, &actions, &error))
            return Refuse(options.ScriptPath + ":" + error);
    }
    Feed feed;
    if (!EncodeFeed(actions, &feed, &error)) return Refuse(options.ScriptPath + ":" + error);
    std::string feeder = FeederPath();
    if (feeder.empty())
        return Refuse("cannot find KEYFEED.COM beside the program or in ../share/kestral");
    return RunSession(options, actions, feed, feeder);
}
