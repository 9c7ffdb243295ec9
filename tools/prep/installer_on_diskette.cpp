/*
 * Picks the program to start from a folder or a FAT image. It gathers the root's file names,
 * returns INSTALL.EXE or INSTALL.COM if either is there, and only otherwise searches the other
 * .EXE files for a configuration block. Exactly one such file is the answer; none or several give
 * an empty name and a reason in `*why`.
 */
#include "tools/prep/installer_on_diskette.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/host/common/fat_volume.h"
#include "platform/host/common/marked_block.h"
#include "tools/prep/block.h"
#include "tools/prep/executable.h"
#include "tools/prep/failure.h"

namespace kestral::prep {
namespace fs = std::filesystem;
namespace {

bool CarriesBlock(const std::vector<uint8_t>& bytes) {
    const BlockLayout layout{OpeningMarkerText, OpeningMarkerAt, ClosingMarkerText, ClosingMarkerAt,
                             BlockSize};
    return LocateMarkedBlock(bytes, layout).Result != BlockSearch::None;
}

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string InstallerOnDiskette(const std::string& medium, std::string* why) {
    // Each file of the root by its DOS name; a program's bytes are read
    // only when no INSTALL program settles the question (an archive may be
    // the largest file a diskette holds).
    std::vector<std::string> names;
    std::vector<std::pair<std::string, fs::path>> programFiles;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> programs;
    std::error_code ec;
    // With `ec` this does not throw: a path that does not exist is no directory either, so it goes
    // on to the image reader below.
    if (fs::is_directory(medium, ec)) {
        for (const auto& e : fs::directory_iterator(medium, ec)) {
            if (!e.is_regular_file(ec)) continue;
            std::string name = Upper(e.path().filename().string());
            names.push_back(name);
            // INSTALL.EXE needs no place here, since its name alone ends the search before any
            // program is read.
            if (name.ends_with(".EXE") && name != "INSTALL.EXE")
                programFiles.emplace_back(name, e.path());
        }
    } else {
        FatVolume volume;
        if (!ReadFatImage(medium, 0, &volume, why)) return "";
        for (const FatEntry& e : volume.Root) {
            if (e.Directory) continue;
            names.push_back(e.Name);
            if (e.Name.ends_with(".EXE")) programs.emplace_back(e.Name, e.Data);
        }
    }
    for (const char* name : {"INSTALL.EXE", "INSTALL.COM"})
        if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    // A file that cannot be read is passed over as if it carried no block, rather than ending the
    // search.
    for (const auto& [name, path] : programFiles) try {
            programs.emplace_back(name, ReadWholeFile(path));
        } catch (const Failure&) {
        }
    std::vector<std::string> carriers;
    for (const auto& [name, bytes] : programs)
        if (CarriesBlock(bytes)) carriers.push_back(name);
    // Directory order is unspecified, so sorting keeps the list in the message the same from run
    // to run.
    std::sort(carriers.begin(), carriers.end());
    if (carriers.size() == 1) return carriers.front();
    if (carriers.empty()) {
        *why =
            "holds no INSTALL.EXE or INSTALL.COM in its root, nor a program with a "
            "configuration block; name the program with --program";
        return "";
    }
    std::string list;
    for (const std::string& c : carriers) list += (list.empty() ? "" : ", ") + c;
    *why = "holds no INSTALL.EXE but " + std::to_string(carriers.size()) +
           " programs with a configuration block (" + list + "); --program names the one to run";
    return "";
}

}  // namespace kestral::prep
