// kestral-qemu: a DOS program, an installer on its diskettes, run on a whole
// emulated PC (QEMU: a BIOS, a diskette controller, IDE disks) under a real
// DOS booted from C:, driven by the same scripts as kestral-install.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kestral_version.h"
#include "platform/host/common/command_line.h"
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
    if (int status = ReadCommandLine("kestral-qemu", KESTRAL_VERSION, argc, argv, ParseQemuOptions,
                                     QemuUsageText, &options);
        status >= 0)
        return status;
    std::string error;
    std::vector<ScriptAction> actions;
    if (!options.ScriptPath.empty()) {
        if (!LoadScriptFile(options.ScriptPath, options.Drives, &actions, &error))
            return Refuse(error);
        for (const auto& a : actions)
            if (a.Kind == ScriptAction::Click || a.Kind == ScriptAction::Move)
                return Refuse(options.ScriptPath + ":" + std::to_string(a.Line) +
                              ": the PC has no mouse driver a script can drive");
    }
    end_signals::Catch();
    return RunQemuSession(options, actions, options.ScriptPath.empty());
}
