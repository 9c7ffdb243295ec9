// INT 21h functions 4B00h and 4Dh and the INT 21h vector (35h, 25h) on the
// virtual PC. A DOS path names a host file on a mapped drive, which runs as
// a ChildProcess in the host directory of the DOS current directory; what
// it writes and reads meets the INT 21h vector as a DOS program's calls
// would. A COMMAND.COM that is
// not on its drive is the built-in command interpreter.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/host/common/words.h"
#include "platform/host/vpc/child_process.h"
#include "platform/host/vpc/command_interpreter.h"
#include "platform/host/vpc/dos_archive.h"
#include "platform/host/vpc/dos_int21.h"
#include "platform/host/vpc/machine.h"
#include "platform/platform.h"

namespace {

bool IsLineEnd(uint8_t c) {
    return c == '\r' || c == '\n';
}

// A DOS program makes one call for each write, and a progress line is
// usually one write; the terminal keeps no such boundaries. So what comes
// from it is handed on a line at a time, each piece ending after a run of
// carriage returns and line feeds, and the hook shows every line from the
// start of its screen line again. The terminal may pass a line's end on in
// two reads (its CR LF for a line feed comes after the text's own CR), so a
// piece that ends a read waits until the next read or a quiet moment shows
// whether more of its line end follows.
class StandardOutput {
  public:
    void Take(const uint8_t* bytes, size_t count) {
        size_t i = 0;
        if (!pending_.empty()) {
            while (i < count && IsLineEnd(bytes[i])) pending_ += static_cast<char>(bytes[i++]);
            Flush();
        }
        size_t start = i;
        while (i < count) {
            if (!IsLineEnd(bytes[i++])) continue;
            while (i < count && IsLineEnd(bytes[i])) ++i;
            if (i == count) {
                pending_.assign(reinterpret_cast<const char*>(bytes + start), count - start);
                return;
            }
            WriteDosHandle(1, bytes + start, i - start);
            start = i;
        }
        if (start < count) WriteDosHandle(1, bytes + start, count - start);
    }
    void Flush() {
        if (pending_.empty()) return;
        std::string piece;
        piece.swap(pending_);
        WriteDosHandle(1, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    }

  private:
    std::string pending_;
};

// Standard error goes to the console unhooked, as DOS's handle 2 does. It
// is a pipe, not the terminal, so its line feeds get the carriage return
// that the terminal adds to standard output's.
void WriteStandardError(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count + count / 8);
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') text += '\r';
        text += static_cast<char>(bytes[i]);
    }
    WriteDosHandle(2, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The BIOS keyboard as a terminal's input: characters only. Extended keys
// have no byte a line read could take.
bool NextTypedChar(Machine& m, uint8_t* c) {
    while (m.KeyQueued()) {
        uint16_t word = m.PopKey();
        uint8_t ch = static_cast<uint8_t>(word & 0xFF);
        if (ch == 0 || (ch == 0xE0 && (word >> 8) != 0)) continue;
        *c = ch;
        return true;
    }
    return false;
}

uint8_t RunHostProgram(Machine& m, const std::string& hostPath, const std::string& commandLine) {
    DosDrives& drives = m.Drives();
    std::string workDir;
    if (drives.Resolve(drives.CurrentDirText(drives.CurrentDrive()), &workDir) != 0)
        return DosPathNotFound;
    std::string program = hostPath;
    std::vector<std::string> arguments = SplitWords(commandLine);
    // The host runs no DOS code; the work of our own archive's program is
    // done by the host's extractor from the same file, in the same
    // directory and on the same terminal, so its lines and questions reach
    // the hook as the DOS program's would.
    if (IsSelfExtractingArchive(hostPath)) {
        program = ExtractorPath();
        if (program.empty()) {
            m.Log().Add("no-extractor kestral-extract");
            return DosFileNotFound;
        }
        // The child starts in another directory than this process.
        std::error_code error;
        std::filesystem::path archive = std::filesystem::absolute(hostPath, error);
        if (error) return DosPathNotFound;
        arguments = {archive.string()};
    }
    ChildProcess child;
    child.DosEnvironment = m.Settings().Environment;
    if (uint8_t rc = child.Start(program, arguments, workDir)) return rc;
    m.EndChild = [&child] { child.End(); };
    m.InterruptChild = [&child] { child.Interrupt(); };
    struct Forget {
        Machine& M;
        ~Forget() {
            M.EndChild = nullptr;
            M.InterruptChild = nullptr;
        }
    } forget{m};

    StandardOutput output;
    ChildEvents events;
    events.Output = [&output](const uint8_t* bytes, size_t count) { output.Take(bytes, count); };
    events.ErrorOutput = [&output](const uint8_t* bytes, size_t count) {
        output.Flush();
        WriteStandardError(bytes, count);
    };
    events.SingleKey = [&output] {
        output.Flush();
        DosCall call{0x0800, 0, 0, 0, nullptr, false};
        CallDosVector(call);
        return static_cast<uint8_t>(call.AX & 0xFF);
    };
    events.TypedChar = [&m](uint8_t* c) { return NextTypedChar(m, c); };
    // A child that is quiet may be waiting for the user; one that is busy
    // is not, and a script must not act on its behalf.
    events.Turn = [&m, &output](bool quiet) {
        if (quiet) output.Flush();
        m.Service(quiet ? PollKind::ChildQuiet : PollKind::ChildBusy);
    };
    events.Wait = [&m](pollfd* fds, size_t count, int timeoutMs) {
        return m.WaitWithChild(fds, count, timeoutMs);
    };
    m.ChildReturnWord = child.Run(events);
    output.Flush();
    return 0;
}

uint8_t Exec(Machine& m, const std::string& dosPath, const std::string& commandLine) {
    std::string host;
    uint8_t rc = m.Drives().Resolve(dosPath, &host);
    struct stat st;
    bool file = rc == 0 && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!file && IsCommandInterpreterName(dosPath)) {
        m.ChildReturnWord = RunCommandInterpreter(m, commandLine);
        return 0;
    }
    // A drive that is not there is a path that is not found, as for the
    // other file services.
    if (rc == DosInvalidDrive) return DosPathNotFound;
    if (rc != 0) return rc;
    // A directory is no program file.
    if (!file) return DosFileNotFound;
    return RunHostProgram(m, host, commandLine);
}

}  // namespace

uint8_t DosExec(const uint8_t* path, uint8_t pathLength, const uint8_t* commandLine,
                uint8_t commandLength) {
    Machine& m = TheMachine();
    std::string dosPath(reinterpret_cast<const char*>(path), pathLength);
    std::string command(reinterpret_cast<const char*>(commandLine), commandLength);
    m.Log().Add("exec " + dosPath + (command.empty() ? "" : " " + command));
    m.Service(PollKind::Busy);
    uint8_t rc = Exec(m, dosPath, command);
    if (rc != 0)
        m.Log().Add("exec-error " + std::to_string(rc));
    else
        m.Log().Add("return " + std::to_string(m.ChildReturnWord));
    return rc;
}

uint16_t DosChildReturnWord() {
    return TheMachine().ChildReturnWord;
}

// The INT 21h vector: null in the machine while it holds the machine's own
// handler.
DosVector DosGetIntVec21() {
    Machine& m = TheMachine();
    return m.IntVector21 ? m.IntVector21 : MachineInt21;
}

void DosSetIntVec21(DosVector vector) {
    TheMachine().IntVector21 = vector == MachineInt21 ? nullptr : vector;
}

void DosChainCall(DosVector vector, DosCall& call) {
    (vector ? vector : MachineInt21)(call);
}
