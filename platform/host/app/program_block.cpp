/*
 * Decides which DOS program file the virtual PC stands in for and copies that file's configuration
 * block over the host's own InstallConfig. SettleDefaultProgram works on the options and may
 * change the program path; TakeProgramBlock works on the machine made with that path and does the
 * copying. Both look for the same opening marker, whose text OwnLayout takes from InstallConfig
 * itself. TakeProgramBlock has to run before anything relies on the contents of InstallConfig.
 */
#include "platform/host/app/program_block.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "installer/config.h"
#include "platform/host/app/options.h"
#include "platform/host/common/marked_block.h"
#include "platform/host/vpc/dos_archive.h"
#include "platform/host/vpc/machine.h"

namespace {

// The view points into the marker and copies nothing, so the marker has to outlive it. Its length
// is the counted one; no closing zero is needed.
std::string_view MarkerText(const CountedString<8>& marker) {
    return std::string_view(reinterpret_cast<const char*>(marker.Chars), marker.Length());
}

// Offsets in messages read like 0x1A0 for 416. The buffer has room for the prefix, the 16 digits
// of a 64-bit size and the closing zero.
std::string Hex(size_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", offset);
    return text;
}

const BlockLayout& OwnLayout() {
    // The markers' texts come from this program's own block: the host
    // executable holds them once, where a preparation tool expects them.
    struct InstallConfig& own = InstallConfig;
    // Built once, on the first call. Its texts are views into InstallConfig, so they go on reading
    // those bytes after TakeProgramBlock has overwritten the block.
    static const BlockLayout layout{
        MarkerText(own.OpeningMarker), offsetof(struct InstallConfig, OpeningMarker),
        MarkerText(own.ClosingMarker), offsetof(struct InstallConfig, ClosingMarker),
        sizeof(struct InstallConfig)};
    return layout;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Whether the opening marker occurs in the file, as LocateMarkedBlock would
// find it. Every .EXE of the diskette is looked through, our archives of
// hundreds of megabytes too: a piece at a time, never the whole file in
// memory, each piece keeping the end of the one before for a marker across.
bool HoldsMarker(const std::string& path) {
    const std::string_view text = OwnLayout().OpeningText;
    // With an empty marker the size() - 1 below would wrap round to a huge number.
    if (text.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    // Room for the tail of the piece before plus 1 MiB of new bytes. For a marker of 8 bytes that
    // is 7 + 1048576.
    std::vector<char> piece(text.size() - 1 + (1 << 20));
    size_t kept = 0;
    while (in) {
        in.read(piece.data() + kept, static_cast<std::streamsize>(piece.size() - kept));
        size_t have = kept + static_cast<size_t>(in.gcount());
        // Fewer bytes than the marker has, tail included, cannot hold it. This also ends the loop
        // when a read brings nothing new, as only size() - 1 bytes were kept.
        if (have < text.size()) return false;
        if (memmem(piece.data(), have, text.data(), text.size())) return true;
        // One byte less than the marker is enough: a marker cut by the end of the piece has at
        // most that many bytes in it. The tail moves to the front and the next read goes in right
        // behind it.
        kept = text.size() - 1;
        std::memmove(piece.data(), piece.data() + have - kept, kept);
    }
    return false;
}

}  // namespace

// Needs the path that ParseOptions settled, because its drive letter says where to look. Only the
// root of that drive's first medium is searched, and the path changes only when exactly one file
// qualifies.
bool SettleDefaultProgram(HostOptions* options, std::string* error) {
    if (options->ProgramGiven) return true;
    std::string& program = options->Machine.ProgramPath;
    const HostOptions::Mapping* drive = nullptr;
    for (const auto& m : options->Drives)
        if (m.Letter == program[0]) drive = &m;
    // The first medium is the diskette in the drive at the start. If that entry is empty there is
    // nothing to search, and the default path stays.
    if (!drive || drive->Media.empty() || drive->Media.front().empty()) return true;
    std::error_code ec;
    // Names of .EXE files that hold the opening marker. They are gathered in upper case, since the
    // host's files may be named in either case.
    std::vector<std::string> carriers;
    for (const auto& entry : std::filesystem::directory_iterator(drive->Media.front(), ec)) {
        std::string name = Upper(entry.path().filename().string());
        // INSTALL.EXE wins wherever it turns up in the listing, even after other carriers have
        // been found.
        if (name == "INSTALL.EXE") return true;
        // Our archives are data, whatever bytes they hold, and the largest
        // files on a diskette: they are never looked through.
        if (name.size() > 4 && name.ends_with(".EXE") && entry.is_regular_file(ec) &&
            !IsSelfExtractingArchive(entry.path().string()) && HoldsMarker(entry.path().string()))
            carriers.push_back(name);
    }
    // The order of a directory listing is not specified; sorting makes the message below the same
    // on every run.
    std::sort(carriers.begin(), carriers.end());
    // The first three characters are the drive and its root: A:\INSTALL.EXE with the one carrier
    // SETUP.EXE becomes A:\SETUP.EXE.
    if (carriers.size() == 1) program = program.substr(0, 3) + carriers.front();
    if (carriers.size() <= 1) return true;
    std::string list;
    for (const std::string& c : carriers) list += (list.empty() ? "" : ", ") + c;
    *error = program.substr(0, 3) + " holds no INSTALL.EXE but " + std::to_string(carriers.size()) +
             " programs with a configuration block (" + list + "); --program names the one to run";
    return false;
}

// True means that the run may go on, with the file's block or with the host's own; the log tells
// which. InstallConfig is written only in the Found case, so a refusal leaves it as it was.
bool TakeProgramBlock(Machine& machine, std::string* error) {
    const std::string& dosPath = machine.Settings().ProgramPath;
    std::string host;
    struct stat st {};
    if (machine.Drives().Resolve(dosPath, &host) != 0 || stat(host.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        machine.Log().Add("block own: no program file " + dosPath);
        return true;
    }
    std::ifstream in(host, std::ios::binary);
    // The search takes the whole file in memory. A file that has become shorter since stat fails
    // the read below and is refused, not searched in part.
    std::vector<uint8_t> file(static_cast<size_t>(st.st_size));
    if (!in || !in.read(reinterpret_cast<char*>(file.data()), st.st_size)) {
        *error = "cannot read the program file " + dosPath + " (" + host + ")";
        return false;
    }
    // The word struct is needed, because the variable InstallConfig hides the type of the same
    // name.
    struct InstallConfig& own = InstallConfig;
    const BlockLayout& layout = OwnLayout();
    BlockLocation found = LocateMarkedBlock(file, layout);
    const std::string name = dosPath + " (" + host + ")";
    const std::string opening(layout.OpeningText);
    // Each case returns except NoClosing, which leaves the switch for the message after it. A new
    // result needs its own return, or it would be reported as a missing closing marker.
    switch (found.Result) {
        case BlockSearch::Found:
            // The block may begin at any offset in the file, so its bytes are copied and not read
            // through a pointer to the struct.
            std::memcpy(&own, file.data() + found.Base, sizeof(struct InstallConfig));
            machine.Log().Add("block " + dosPath);
            return true;
        case BlockSearch::None:
            machine.Log().Add("block own: " + dosPath + " holds none");
            return true;
        case BlockSearch::Several:
            *error = name + ": the marker " + opening + " occurs " +
                     std::to_string(found.Hits.size()) +
                     " times, so which configuration block to use is not clear";
            return false;
        case BlockSearch::NoLength:
            *error = name + ": the marker " + opening + " at " + Hex(found.Hits[0]) +
                     " does not open a configuration block";
            return false;
        case BlockSearch::PastEnd:
            *error = name + ": the configuration block at " + Hex(found.Base) +
                     " runs past the end of the file";
            return false;
        case BlockSearch::NoClosing:
            break;
    }
    *error = name + ": the configuration block at " + Hex(found.Base) + " has no closing marker " +
             std::string(layout.ClosingText) + " at " + Hex(found.Base + layout.ClosingAt);
    return false;
}
