// The installer run to its end over a hostile configuration block: the
// shipped block with bytes changed anywhere (length bytes, window records,
// colours, flags, numbers, names), on a virtual PC whose drives are two
// folders, with a fixed list of keys. Properties: the run ends (a bounded
// number of machine services, then the stop of a run nobody answers), and
// nothing is written outside the drives' folders (a target without a
// drive letter is on the installer's own drive, as DOS takes it).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_pc.h"
#include "installer/config.h"
#include "installer/program.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Root() {
    static const fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("kestral-fuzz-block-" + std::to_string(getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static struct InstallConfig shipped = InstallConfig;
    InstallConfig = shipped;
    auto* block = reinterpret_cast<uint8_t*>(&InstallConfig);
    // Three bytes a change: the offset, then the byte put there.
    for (size_t i = 0; i + 3 <= size; i += 3) {
        size_t at =
            (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % sizeof(struct InstallConfig);
        block[at] = data[i + 2];
    }
    const fs::path& root = Root();
    fs::remove_all(root);
    fs::create_directories(root / "A");
    fs::create_directories(root / "C");
    // The shipped block's archives are copies of the project's test child,
    // which ends at once with exit code 0: the transfer runs through each.
    for (const char* name : {"ZKSARC1.EXE", "ZKSARC2.EXE", "ZKSARC3.EXE"})
        fs::copy_file(KESTRAL_TEST_CHILD_PATH, root / "A" / name);

    MachineSettings settings;
    settings.ProgramPath = "A:\\INSTALL.EXE";
    settings.Environment["COMSPEC"] = "C:\\COMMAND.COM";
    FuzzPc pc(settings);
    pc.machine.Drives().MapFixed(1, (root / "A").string());
    pc.machine.Drives().MapFixed(3, (root / "C").string());
    pc.machine.Drives().SetCurrentDrive(1);
    for (const char* name : {"Enter", "Enter", "Y", "Enter", "y", "Enter", "n", "Enter", "Esc",
                             "Enter", "n", "Esc", "Enter"}) {
        uint16_t word = 0;
        if (!BiosWordForName(name, &word)) word = BiosWordForChar(static_cast<uint8_t>(name[0]));
        pc.frontEnd.keys.push_back(word);
    }
    MachineStop stop{};
    pc.Run([] { KestralProgram(); }, &stop);
    FUZZ_CHECK(!pc.frontEnd.hung, "the run never ended: %llu services",
               static_cast<unsigned long long>(pc.frontEnd.services));
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        std::string n = entry.path().filename().string();
        FUZZ_CHECK(n == "A" || n == "C", "written outside the drives: %s", n.c_str());
        ++entries;
    }
    FUZZ_CHECK(entries == 2, "a drive folder is gone");
    FUZZ_CHECK(!pc.machine.EndChild, "a child outlived the run");
    return 0;
}
