// The block of the program file the machine is told it runs: the host
// installer takes the configuration block of --program's file, as a DOS
// program carries its own, keeps its own where that file holds none, and
// refuses a file whose block cannot be told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "patched_installer.h"
#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kProductName = 0x24;
constexpr size_t kClosingMarkerText = 0x1D85;

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The quickest way through: the welcome screen, then Esc.
std::string Leave(const std::string& product) {
    return "expect " + product +
           " Installation Program\n"
           "key Esc\n"
           "expect Installation Aborted by Operator\n"
           "key Enter\n";
}

struct Case {
    const char* Name;
    // Writes A:\INSTALL.EXE into the diskette folder (or leaves none).
    std::function<void(const fs::path& diskette, const fs::path& patched)> Program;
    int Status;
    const char* Product;  // shown in the title, when the run gets so far
    const char* Event;    // logged, when the run gets so far
    const char* Message;  // in standard error
};

TEST(ProgramBlock, TakenFromTheProgramFileWhenItHoldsOne) {
    auto write = [](const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    };
    const Case cases[] = {
        {"no program file", [](const fs::path&, const fs::path&) {}, 1, "Quillory",
         "block own: no program file A:\\INSTALL.EXE", ""},
        {"a file without a block",
         [&](const fs::path& d, const fs::path&) { write(d / "INSTALL.EXE", "MZ not ours\r\n"); },
         1, "Quillory", "block own: A:\\INSTALL.EXE holds none", ""},
        {"a prepared installer",
         [](const fs::path& d, const fs::path& patched) {
             fs::copy_file(patched, d / "INSTALL.EXE");
         },
         1, "Gannet Tools", "block A:\\INSTALL.EXE", ""},
        {"two blocks",
         [&](const fs::path& d, const fs::path& patched) {
             write(d / "INSTALL.EXE", Bytes(patched) + Bytes(patched));
         },
         64, nullptr, nullptr, "occurs 2 times"},
        {"a block cut short",
         [&](const fs::path& d, const fs::path& patched) {
             std::string bytes = Bytes(patched);
             size_t marker = bytes.find("Gannet Tools");
             write(d / "INSTALL.EXE", bytes.substr(0, marker + 100));
         },
         64, nullptr, nullptr, "runs past the end of the file"},
        {"a broken closing marker",
         [&](const fs::path& d, const fs::path& patched) {
             std::string bytes = Bytes(patched);
             size_t base = bytes.find("Gannet Tools") - 1 - kProductName;
             bytes[base + kClosingMarkerText] = 'X';
             write(d / "INSTALL.EXE", bytes);
         },
         64, nullptr, nullptr, "has no closing marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir work;
        fs::create_directories(work.path() / "a");
        fs::create_directories(work.path() / "c");
        fs::create_directories(work.path() / "build");
        fs::path patched =
            PatchedInstaller().Text(kProductName, 30, "Gannet Tools").Write(work.path() / "build");
        c.Program(work.path() / "a", patched);
        ScriptRun run =
            RunScript(work,
                      {"--floppy", "A=" + (work.path() / "a").string(), "--drive",
                       "C=" + (work.path() / "c").string(), "--program", "A:\\INSTALL.EXE"},
                      Leave(c.Product ? c.Product : "Quillory"));
        EXPECT_EQ(run.Status, c.Status) << run.Stderr;
        if (c.Event) {
            EXPECT_TRUE(run.Logged(c.Event));
        }
        EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        if (c.Status == 64) {
            EXPECT_TRUE(run.Log.empty());
        }
    }
}

// A diskette without an INSTALL.EXE: the one .EXE there whose bytes hold
// the opening marker is the program, wherever in the file the marker lies,
// across the pieces the search reads too; our archives beside it, large as
// they are, hold none.
TEST(ProgramBlock, TheOneProgramWithABlockWhenNoInstallExeIsThere) {
    constexpr size_t kPiece = size_t{1} << 20;
    struct Placed {
        const char* Name;
        long long FromPieceEnd;  // where the marker starts, from the end of a piece
    };
    const Placed cases[] = {{"as prepared", -1000000},
                            {"its last byte the piece's last", -1},
                            {"across two pieces", -4},
                            {"at the start of a piece", 0}};
    TempDir build;
    fs::path patched =
        PatchedInstaller().Text(kProductName, 30, "Gannet Tools").Write(build.path());
    const std::string bytes = Bytes(patched);
    const size_t marker = bytes.find("KESTRAL1");
    ASSERT_NE(marker, std::string::npos);
    // Random bytes around the marker: the packer stores them as they are.
    fs::create_directories(build.path() / "data");
    {
        std::mt19937 random(7);
        std::string data;
        for (int i = 0; i < 400000; ++i) data += static_cast<char>(random() & 0xFF);
        data.insert(200000, std::string("\x08KESTRAL1"));
        std::ofstream(build.path() / "data" / "DATA.BIN", std::ios::binary) << data;
    }
    const fs::path packed = build.path() / "ZKSARC1.EXE";
    const std::string pack = std::string(KESTRAL_PREP_PATH) + " pack '" +
                             (build.path() / "data").string() + "' -o '" + packed.string() +
                             "' >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    const std::string archive = Bytes(packed);
    ASSERT_NE(archive.find("KESTRAL1"), std::string::npos);
    for (const Placed& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir work;
        fs::create_directories(work.path() / "a");
        fs::create_directories(work.path() / "c");
        size_t filler = 0;
        if (c.FromPieceEnd > -1000000) {
            // The marker's start moved to 2 MiB past the next whole MiB, then by
            // FromPieceEnd.
            size_t at = (marker / kPiece + 2) * kPiece;
            filler = static_cast<size_t>(static_cast<long long>(at) + c.FromPieceEnd) - marker;
        }
        std::ofstream(work.path() / "a" / "SETUP.EXE", std::ios::binary)
            << std::string(filler, 'x') << bytes;
        // A program of 3 MB with no marker in it is none with a block; our
        // archive holding the marker's bytes stored is no program at all.
        std::ofstream(work.path() / "a" / "TOOL.EXE", std::ios::binary)
            << "MZ" << std::string(3000000, 'K');
        std::ofstream(work.path() / "a" / "ZKSARC1.EXE", std::ios::binary) << archive;
        ScriptRun run = RunScript(work,
                                  {"--floppy", "A=" + (work.path() / "a").string(), "--drive",
                                   "C=" + (work.path() / "c").string()},
                                  Leave("Gannet Tools"));
        EXPECT_EQ(run.Status, 1) << run.Stderr;
        EXPECT_TRUE(run.Logged("block A:\\SETUP.EXE")) << run.Stderr;
    }
}

}  // namespace
}  // namespace kestral::e2e
