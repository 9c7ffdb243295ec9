/*
 * Replaces this executable's own InstallConfig with the configuration block found in the mapped
 * program file. The DOS path is resolved through the machine's drives, so these must be mapped
 * before the call. The whole file is then read into memory, LocateMarkedBlock searches it, and a
 * single complete block is copied over the global. True covers both a copied block and a kept own
 * block; the log tells them apart.
 */
#include "platform/host/app/program_block.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "installer/config.h"
#include "platform/host/common/marked_block.h"
#include "platform/host/vpc/machine.h"

namespace {

std::string_view MarkerText(const CountedString<8>& marker) {
    return std::string_view(reinterpret_cast<const char*>(marker.Chars), marker.Length());
}

std::string Hex(size_t offset) {
    // Room for 0x, the sixteen digits of a 64-bit offset and the closing zero.
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", offset);
    return text;
}

}  // namespace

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
    std::vector<uint8_t> file(static_cast<size_t>(st.st_size));
    // A failed open and a short read both end here. An empty file reads zero bytes successfully
    // and goes on to be logged as holding no block.
    if (!in || !in.read(reinterpret_cast<char*>(file.data()), st.st_size)) {
        *error = "cannot read the program file " + dosPath + " (" + host + ")";
        return false;
    }
    // The markers' texts come from this program's own block: the host
    // executable holds them once, where a preparation tool expects them.
    struct InstallConfig& own = InstallConfig;
    // The marker texts are views into the global itself, not copies. They stay usable for the
    // messages because the global is overwritten only in the Found case, which returns at once.
    const BlockLayout layout{
        MarkerText(own.OpeningMarker), offsetof(struct InstallConfig, OpeningMarker),
        MarkerText(own.ClosingMarker), offsetof(struct InstallConfig, ClosingMarker),
        sizeof(struct InstallConfig)};
    BlockLocation found = LocateMarkedBlock(file, layout);
    const std::string name = dosPath + " (" + host + ")";
    const std::string opening(layout.OpeningText);
    switch (found.Result) {
        case BlockSearch::Found:
            // LocateMarkedBlock has checked that Base plus the block's size lies within the file,
            // so the copy stays inside the buffer.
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
