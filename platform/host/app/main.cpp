// kestral-install: the installer on a virtual PC, drawn in this terminal or
// driven by a script.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "installer/program.h"
#include "kestral_version.h"
#include "platform/host/app/options.h"
#include "platform/host/app/program_block.h"
#include "platform/host/common/command_line.h"
#include "platform/host/common/end_deadline.h"
#include "platform/host/common/words.h"
#include "platform/host/frontend/end_signals.h"
#include "platform/host/frontend/script/recorder.h"
#include "platform/host/frontend/script/script_front_end.h"
#include "platform/host/frontend/terminal/terminal_front_end.h"
#include "platform/host/frontend/terminal/tty.h"
#include "platform/host/vpc/machine.h"
#include "platform/host/vpc/screen_dump.h"
#include "platform/host/vpc/screen_picture.h"

namespace {

int Refuse(const std::string& why) {
    std::fprintf(stderr, "kestral-install: %s\n", why.c_str());
    return HostUsageStatus;
}

void MapDrives(const HostOptions& options, Machine& machine) {
    DosDrives& drives = machine.Drives();
    for (const auto& m : options.Drives) {
        int drive = m.Letter - 'A' + 1;
        if (m.Diskette)
            drives.MapDiskettes(drive, m.Media, m.Shown);
        else
            drives.MapFixed(drive, m.Media.front());
    }
    // The program is started from its own drive, as a user types A: and
    // then INSTALL.
    drives.SetCurrentDrive(options.Machine.ProgramPath[0] - 'A' + 1);
}

std::string StopEvent(const MachineStop& stop) {
    switch (stop.Kind) {
        case StopKind::Restart:
            return "restart";
        case StopKind::ScriptFailed:
            return "script-failed";
        case StopKind::Signal:
            return "signal " + std::to_string(stop.Code - 128);
        default:
            return "exit " + std::to_string(stop.Code);
    }
}

// The machine a recording was made on, for the replay's command line.
std::vector<std::string> RecordingHeader(int argc, char** argv) {
    std::string line = "replay with: kestral-install";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool outputOption = false;
        for (const std::string name : {"--record", "--dump", "--dump-attrs", "--log"}) {
            if (arg == name) ++i;  // its value follows
            outputOption = outputOption || arg == name || arg.starts_with(name + "=");
        }
        // Pasted into a shell, the line must give the program these
        // words: A:\INSTALL.EXE keeps its backslash.
        if (!outputOption) line.append(" ").append(ShellWord(arg));
    }
    return {"A session recorded by kestral-install --record.", line + " --script FILE"};
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    if (int status = ReadCommandLine("kestral-install", KESTRAL_VERSION, argc, argv, ParseOptions,
                                     UsageText, &options);
        status >= 0)
        return status;
    std::string error;
    if (!SettleDefaultProgram(&options, &error)) return Refuse(error);
    end_deadline::Enable();

    std::unique_ptr<ScriptFrontEnd> script;
    std::unique_ptr<TerminalFrontEnd> terminal;
    if (!options.ScriptPath.empty()) {
        std::vector<ScriptAction> actions;
        if (!LoadScriptFile(options.ScriptPath, options.Drives, &actions, &error))
            return Refuse(error);
        script = std::make_unique<ScriptFrontEnd>(std::move(actions));
        // For tests of a hung child only: they need not wait a minute.
        if (const char* limit = std::getenv("KESTRAL_TEST_EXPECT_LIMIT_MS"))
            if (long ms = std::atol(limit); ms > 0 && ms <= 600000)
                script->SetExpectLimitMs(static_cast<uint32_t>(ms));
    } else {
        std::string why;
        if (!tty::Usable(&why)) return Refuse(why);
        terminal = std::make_unique<TerminalFrontEnd>();
    }
    std::unique_ptr<SessionRecorder> recorder;
    std::ofstream record;
    if (!options.RecordPath.empty()) {
        record.open(options.RecordPath, std::ios::binary | std::ios::trunc);
        if (!record) return Refuse("cannot write recording " + options.RecordPath);
        recorder = std::make_unique<SessionRecorder>(RecordingHeader(argc, argv));
        terminal->SetRecorder(recorder.get());
    }

    Machine machine(options.Machine);
    MapDrives(options, machine);
    if (!options.LogPath.empty() && !machine.Log().Open(options.LogPath))
        return Refuse("cannot write log " + options.LogPath);
    if (!TakeProgramBlock(machine, &error)) return Refuse(error);
    FrontEnd* frontEnd = script ? static_cast<FrontEnd*>(script.get()) : terminal.get();
    machine.AttachFrontEnd(frontEnd);
    InstallMachine(&machine);
    if (terminal) terminal->Start();
    // A run without a terminal ends on a signal as one in a terminal does:
    // a CI job's timeout still gets the log, the dump and no child left.
    if (script) end_signals::Catch();
    // Under a file size limit a write past it fails with EFBIG, which the
    // copy reports as a full disk, instead of killing the installer in the
    // middle of it.
    signal(SIGXFSZ, SIG_IGN);

    MachineStop stop{StopKind::Exit, 0};
    try {
        KestralProgram();
    } catch (const MachineStop& s) {
        stop = s;
    }
    frontEnd->Finish(machine, stop);
    if (recorder) {
        record << recorder->Script();
        record.close();
        if (!record) std::fprintf(stderr, "kestral-install: cannot write the recording\n");
    }
    bool cleared = false;
    const ScreenImage& shown = LastShownScreen(machine.Screen, machine.ScreenBeforeClear,
                                               machine.ScreenAfterClear, &cleared);
    if (cleared) machine.Log().Add("screen-cleared");
    machine.Log().Add(StopEvent(stop));
    if (!machine.StopMessage.empty()) std::fprintf(stderr, "%s\n", machine.StopMessage.c_str());
    // Not on a terminal: one that stopped reading would hold this line, and
    // with it the end, for good.
    if (script && stop.Kind == StopKind::Signal)
        std::fprintf(stderr, "kestral-install: ended by signal %d\n", stop.Code - 128);
    // The dump by its name's form; the attributes beside a text dump, as
    // --dump-attrs names them.
    if (!options.DumpPath.empty() &&
        !WriteScreenPicture(shown, options.DumpPath, std::string(), &error))
        std::fprintf(stderr, "kestral-install: cannot write the screen dump %s\n", error.c_str());
    if (!WriteDump(shown, std::string(), options.DumpAttrsPath))
        std::fprintf(stderr, "kestral-install: cannot write the screen dump %s: %s\n",
                     options.DumpAttrsPath.c_str(), std::strerror(errno));
    if (int e = machine.Log().WriteError())
        std::fprintf(stderr, "kestral-install: cannot write log %s: %s\n", options.LogPath.c_str(),
                     std::strerror(e));

    if (script && script->Failed()) return HostScriptFailedStatus;
    switch (stop.Kind) {
        case StopKind::Restart:
            std::fprintf(stderr, "kestral-install: the program restarted the computer\n");
            return HostRestartStatus;
        case StopKind::ScriptFailed:
            return HostScriptFailedStatus;
        default:
            return stop.Code;
    }
}
