// The rewrite of CONFIG.SYS and AUTOEXEC.BAT over any user's file and any
// settings. Properties: the user's bytes stand exactly in the .OLD; every
// line the text reader sees in the old file is in the new one, in order,
// unless the rewrite is meant to change it (a FILES= or BUFFERS= value
// raised, a PATH extended, every line turned into a remark); the lines
// the block adds follow; nothing else is left in the folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "fuzz/reader_lines.h"
#include "installer/config.h"
#include "installer/startup_files.h"
#include "installer/state.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a file the installer wrote: each ends in CR LF.
std::vector<std::string> WrittenLines(const std::string& d) {
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < d.size()) {
        size_t end = d.find("\r\n", p);
        FUZZ_CHECK(end != std::string::npos, "a written line without CR LF");
        lines.push_back(d.substr(p, end - p));
        p = end + 2;
    }
    return lines;
}

// The line upper-cased by the code page's case tables (an accented letter
// becomes its plain capital), without its blanks.
std::string Reduced(const std::string& line) {
    Text255 upper = UpperText(
        TextView{reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint8_t>(line.size())});
    std::string r;
    for (uint8_t i = 0; i < upper.Length(); ++i)
        if (upper.Chars[i] != ' ') r += static_cast<char>(upper.Chars[i]);
    return r;
}

std::string Stripped(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r += c;
    return r;
}

template <uint8_t N>
std::string Str(const CountedString<N>& s) {
    return std::string(reinterpret_cast<const char*>(s.Chars), s.Length());
}

template <uint8_t N>
void Set(CountedString<N>& s, const uint8_t*& data, size_t& size, uint8_t most) {
    size_t n = size == 0 ? 0 : data[0] % (most + 1u);
    if (size > 0) {
        ++data;
        --size;
    }
    if (n > size) n = size;
    s = TextView{data, static_cast<uint8_t>(n)};
    data += n;
    size -= n;
}

const fs::path& Folder() {
    static const fs::path folder = [] {
        fs::path p =
            fs::temp_directory_path() / ("kestral-fuzz-startup-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const struct InstallConfig shipped = InstallConfig;
    if (size < 1) return 0;
    uint8_t flags = data[0];
    ++data;
    --size;
    bool autoexec = flags & 1;
    InstallConfig = shipped;
    InstallConfig.RemOutAutoexec = flags & 2 ? 'Y' : 'N';
    InstallConfig.AddTargetToPath = flags & 4 ? 'Y' : 'N';
    if (flags & 8) InstallConfig.ConfigLines[0].Len = 0;
    if (flags & 16) InstallConfig.AutoexecLines[0].Len = 0;
    Set(InstallConfig.FilesValue, data, size, 5);
    Set(InstallConfig.BuffersValue, data, size, 5);
    FuzzPc pc;
    Set(InstallState.TargetDir, data, size, 40);
    InstallState.CommandInterpreter = Lit("C:\\COMMAND.COM");
    // The target is typed into the field editor or checked by kestral-prep:
    // it holds no control character.
    for (int i = 0; i < InstallState.TargetDir.Length(); ++i)
        if (InstallState.TargetDir.Chars[i] < 0x20) return 0;
    std::string before(reinterpret_cast<const char*>(data), size);

    const fs::path& root = Folder();
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    std::string name = autoexec ? "AUTOEXEC" : "CONFIG";
    std::string file = name + (autoexec ? ".BAT" : ".SYS");
    std::ofstream(root / file, std::ios::binary) << before;
    pc.machine.Drives().MapFixed(3, root.string());
    pc.machine.Drives().SetCurrentDrive(3);

    MachineStop stop{};
    bool ended = pc.Run(autoexec ? UpdateAutoexecBat : UpdateConfigSys, &stop);
    FUZZ_CHECK(ended, "the rewrite stopped: kind %d code %d", static_cast<int>(stop.Kind),
               stop.Code);
    FUZZ_CHECK(Read(root / (name + ".OLD")) == before, "the .OLD is not the user's file");
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        std::string n = entry.path().filename().string();
        FUZZ_CHECK(n == file || n == name + ".OLD", "left in the folder: %s", n.c_str());
        ++entries;
    }
    FUZZ_CHECK(entries == 2);

    std::vector<std::string> old = ReaderLines(before);
    std::vector<std::string> now = WrittenLines(Read(root / file));
    FUZZ_CHECK(now.size() >= old.size(), "%zu lines from %zu", now.size(), old.size());
    const struct InstallConfig& c = InstallConfig;
    std::string target = Stripped(Str(InstallState.TargetDir));
    for (size_t i = 0; i < old.size(); ++i) {
        const std::string& was = old[i];
        const std::string& is = now[i];
        if (is == was) continue;
        bool meant = false;
        if (!autoexec) {
            std::string r = Reduced(was);
            // A raised setting keeps what follows its number from a comma
            // on (BUFFERS=10,8 becomes BUFFERS=20,8).
            auto raised = [&](const std::string& prefix, const std::string& value) {
                if (r.rfind(prefix, 0) != 0) return false;
                size_t comma = r.find(',', prefix.size());
                std::string tail = comma == std::string::npos ? "" : r.substr(comma);
                return is == (prefix + Stripped(value) + tail).substr(0, 255);
            };
            meant = raised("FILES=", Str(c.FilesValue)) || raised("BUFFERS=", Str(c.BuffersValue));
        } else if (FlagOn(c.RemOutAutoexec)) {
            meant = is == ("REM " + was).substr(0, 255);
        } else if (FlagOn(c.AddTargetToPath)) {
            // A PATH line, as the code page's case tables see it (an accented
            // letter upper-cases to its plain one), gets the target appended.
            std::string kept = was.substr(0, was.find_last_not_of(' ') + 1);
            if (was.find_first_not_of(' ') == std::string::npos) kept.clear();
            std::string extended = kept + (!kept.empty() && kept.back() == ';' ? "" : ";") + target;
            meant = is == extended.substr(0, 255);
        }
        FUZZ_CHECK(meant, "line %zu changed: \"%s\" became \"%s\"", i + 1, was.c_str(), is.c_str());
    }
    return 0;
}
