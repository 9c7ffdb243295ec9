// The uninstaller over any record, on a drive whose target C:\APPS\KDOS
// sits among files it must never touch: files of the same names and
// stamps at the root and in a sibling folder, a folder whose name the
// target's begins, the start-up files. Properties: the run ends with one
// of the uninstaller's statuses; outside the target nothing is removed,
// made or changed but CONFIG.SYS and AUTOEXEC.BAT, each then kept whole in
// its .OLD and rewritten only to lines it held or lines the record says
// it held; inside the target no file changes, and a file the record does
// not name stays; a No changes nothing.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "console/startup.h"
#include "fuzz/fuzz_pc.h"
#include "fuzz/reader_lines.h"
#include "installer/config.h"
#include "installer/state.h"
#include "installer/uninstall.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path& Folder() {
    static const fs::path folder = [] {
        fs::path p =
            fs::temp_directory_path() / ("kestral-fuzz-uninstall-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

const char* const ConfigBefore = "FILES=10\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\nBUFFERS=20\r\n";
const char* const AutoexecBefore = "@ECHO OFF\r\nPATH C:\\DOS;C:\\APPS\\KDOS\r\n";

// Every file below the target, and its twins outside it: same names, same
// bytes, same stamps.
struct Placed {
    const char* Path;
    const char* Bytes;
};
const Placed Installed[] = {
    {"UNINSTAL.EXE", "MZ the uninstaller"},
    {"README.TXT", "Kestral read-me\r\n"},
    {"DATA/MAPS.DAT", "maps maps maps"},
    {"DATA/LEVELS/L1.DAT", "level one"},
};
const Placed Others[] = {
    {"CONFIG.SYS", ConfigBefore},
    {"AUTOEXEC.BAT", AutoexecBefore},
    {"README.TXT", "Kestral read-me\r\n"},
    {"DATA/MAPS.DAT", "maps maps maps"},
    {"DOS/HIMEM.SYS", "a driver"},
    {"APPS/KEEP.TXT", "Kestral read-me\r\n"},
    {"APPS/KDOS2/README.TXT", "Kestral read-me\r\n"},
    {"APPS/KDOS2/DATA/MAPS.DAT", "maps maps maps"},
    {"APPS/KDOS/USER.DOC", "the user's own"},
};

// 2001-02-03 04:05:06 local time: the DOS stamp every file carries.
std::time_t Stamp() {
    std::tm t{};
    t.tm_year = 101;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 6;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void Place(const fs::path& at, const std::string& bytes) {
    fs::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << bytes;
    auto since = std::chrono::system_clock::from_time_t(Stamp()) - std::chrono::system_clock::now();
    fs::last_write_time(at, fs::file_time_type::clock::now() + since);
}

std::string Dos(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The record's lines for what the installation made, right to the byte.
std::string TrueLines() {
    std::string lines = "DIR DATA\r\nDIR DATA\\LEVELS\r\n";
    for (const Placed& p : Installed) {
        std::string bytes = p.Bytes;
        uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                          static_cast<uInt>(bytes.size()));
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08lX", crc);
        lines += "FILE " + Dos(p.Path) + " " + std::to_string(bytes.size()) +
                 " 2001-02-03 04:05:06 " + hex + "\r\n";
    }
    return lines;
}

// Every file and folder on the drive by its path, folders marked with a
// slash and no bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            tree[rel + "/"] = "";
        else
            tree[rel] = Read(e.path());
    }
    return tree;
}

// A start-up file the uninstaller rewrote: the user's file whole in the
// .OLD, and every line one the file held or the record says it held.
void CheckStartupFile(const std::map<std::string, std::string>& before,
                      const std::map<std::string, std::string>& after, const std::string& base,
                      const std::string& live, const std::string& record) {
    const std::string old = base + ".OLD";
    auto now = after.find(live);
    FUZZ_CHECK(!after.count(old) || after.at(old) == before.at(live), "%s.OLD is not the file",
               base.c_str());
    if (now != after.end() && now->second == before.at(live)) return;
    FUZZ_CHECK(after.count(old), "%s changed without its .OLD", live.c_str());
    if (now == after.end()) return;
    std::vector<std::string> allowed = ReaderLines(before.at(live));
    const std::string tag = live + " - ";
    for (const std::string& line : ReaderLines(record))
        if (line.rfind(tag, 0) == 0) allowed.push_back(line.substr(tag.size()));
    for (const std::string& line : ReaderLines(now->second)) {
        bool known = false;
        for (const std::string& a : allowed) known = known || a == line;
        FUZZ_CHECK(known, "%s gained a line it never held: \"%s\"", live.c_str(), line.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const struct InstallConfig shipped = InstallConfig;
    if (size < 1) return 0;
    uint8_t flags = data[0];
    std::string record;
    if (flags & 1) record += "KESTRAL RECORD 2\r\nPRODUCT Kestral\r\nTARGET C:\\APPS\\KDOS\r\n";
    if (flags & 2) record += "MADE C:\\APPS\\KDOS\r\n";
    if (flags & 4) record += TrueLines();
    record.append(reinterpret_cast<const char*>(data + 1), size - 1);
    bool yes = (flags & 8) == 0;

    const fs::path& root = Folder();
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    for (const Placed& p : Installed) Place(root / "APPS" / "KDOS" / p.Path, p.Bytes);
    for (const Placed& p : Others) Place(root / p.Path, p.Bytes);
    fs::create_directories(root / "EMPTY");
    std::ofstream(root / "APPS" / "KDOS" / "KESTRAL.REC", std::ios::binary) << record;
    const std::map<std::string, std::string> before = Tree(root);

    InstallConfig = shipped;
    FuzzPc pc;
    pc.machine.Drives().MapFixed(3, root.string());
    pc.machine.Drives().SetCurrentDrive(3);
    InstallState.CommandInterpreter = Lit("C:\\COMMAND.COM");
    ProgramPath = Lit("C:\\APPS\\KDOS\\UNINSTAL.EXE");
    ProgramDir = Lit("C:\\APPS\\KDOS\\");
    // The answer, again for any key asked for after it (the question
    // throws away what was typed ahead).
    pc.frontEnd.keys.assign(6, BiosWordForChar(yes ? 'Y' : 'N'));

    MachineStop stop{};
    pc.Run(RunUninstaller, &stop);
    FUZZ_CHECK(!pc.frontEnd.hung, "the uninstaller did not end");
    FUZZ_CHECK(stop.Kind == StopKind::Exit && stop.Code >= 0 && stop.Code <= 2,
               "ended: kind %d code %d", static_cast<int>(stop.Kind), stop.Code);

    const std::map<std::string, std::string> after = Tree(root);
    if (!yes || stop.Code == 1) FUZZ_CHECK(after == before, "a No changed the drive");
    const std::string target = "APPS/KDOS/";
    for (const auto& [path, bytes] : before) {
        bool inside = path.rfind(target, 0) == 0 && path != target;
        auto now = after.find(path);
        if (path == "CONFIG.SYS" || path == "AUTOEXEC.BAT") continue;
        if (!inside) {
            // The target itself goes once empty; APPS, which holds a file of
            // the user's, never does.
            if (now == after.end() && path == target) continue;
            FUZZ_CHECK(now != after.end(), "removed outside the target: %s", path.c_str());
            FUZZ_CHECK(now->second == bytes, "changed outside the target: %s", path.c_str());
            continue;
        }
        if (now != after.end()) {
            FUZZ_CHECK(now->second == bytes, "changed in the target: %s", path.c_str());
            continue;
        }
        // A file goes only when the record names it.
        std::string name = Dos(path.substr(target.size()));
        if (!name.empty() && name.back() == '\\') name.pop_back();
        FUZZ_CHECK(record.find(name) != std::string::npos || name == "KESTRAL.REC",
                   "removed though the record does not name it: %s", path.c_str());
    }
    for (const auto& [path, bytes] : after) {
        if (before.count(path)) continue;
        FUZZ_CHECK(path == "CONFIG.OLD" || path == "AUTOEXEC.OLD", "made: %s", path.c_str());
    }
    // The true record alone takes every file it names.
    if ((flags & 5) == 5 && yes && size == 1)
        for (const Placed& p : Installed)
            FUZZ_CHECK(!after.count(target + p.Path), "the true record kept %s", p.Path);
    CheckStartupFile(before, after, "CONFIG", "CONFIG.SYS", record);
    CheckStartupFile(before, after, "AUTOEXEC", "AUTOEXEC.BAT", record);
    return 0;
}
