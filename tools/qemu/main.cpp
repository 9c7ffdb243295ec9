// kestral-qemu: a DOS program, an installer on its diskettes, run on a whole
// emulated PC (QEMU: a BIOS, a diskette controller, IDE disks) under a real
// DOS booted from C:, driven by the same scripts as kestral-install.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kestral_version.h"
#include "platform/host/frontend/end_signals.h"
#include "platform/host/frontend/script/script.h"
#include "tools/qemu/options.h"
#include "tools/qemu/session.h"

namespace {

int Refuse(const std::string& why) {
    std::fprintf(stderr, "kestral-qemu: %s\n", why.c_str());
    return UsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
    QemuOptions options;
    std::string error;
    if (!ParseQemuOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error))
        return Refuse(error + " (--help lists the options)");
    if (options.Help) {
        std::fputs(QemuUsageText(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("kestral-qemu %s\n", KESTRAL_VERSION);
        return 0;
    }
    std::vector<ScriptAction> actions;
    if (!options.ScriptPath.empty()) {
        std::ifstream in(options.ScriptPath, std::ios::binary);
        if (!in) return Refuse("cannot read script " + options.ScriptPath);
        std::stringstream text;
        text << in.rdbuf();
        ScriptDrives drives;
        for (const auto& m : options.Drives) {
            int d = m.Letter - 'A' + 1;
            drives.Diskette[d] = m.Diskette;
            drives.Count[d] = static_cast<int>(m.Media.size());
        }
        if (!ParseScript(text.str(), drives, &actions, &error))
            return Refuse(options.ScriptPath + ":" + error);
        for (const auto& a : actions)
            if (a.Kind == ScriptAction::Click || a.Kind == ScriptAction::Move)
                return Refuse(options.ScriptPath + ":" + std::to_string(a.Line) +
                              ": the PC has no mouse driver a script can drive");
    }
    end_signals::Catch();
    return RunQemuSession(options, actions, options.ScriptPath.empty());
}
