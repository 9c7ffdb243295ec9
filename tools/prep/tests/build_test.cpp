// pack and build run as a distributor runs them: real folders, the real
// tool, and the result read back by the ZIP and FAT tools of the host
// (unzip, mtools, fsck.fat), as DOS and a diskette drive would read it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "prep_harness.h"
#include "tools/prep/block.h"
#include "tools/prep/zip_writer.h"

namespace kestral::prep::test {
namespace {
namespace fs = std::filesystem;

// Status is the exit code of the command, or -1 when it could not be started or was ended by a
// signal. Out holds standard output and standard error in one text, in the order they arrived.
struct Shell {
    int Status;
    std::string Out;
};

// A host tool run on scratch paths, which hold no quote.
Shell HostTool(const std::string& command) {
    Shell r{-1, ""};
    // popen hands the text to the shell, so a variable set in front of the command works too. The
    // redirection is appended to the end and so covers the last command of the text.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    // pclose waits for the tool, so it comes after reading to the end; a tool blocked on a full
    // pipe would otherwise never finish.
    int status = pclose(p);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Keeps spaces and other shell characters in a path literal. It escapes nothing, so the path
// itself must hold no single quote.
std::string Q(const fs::path& p) {
    return "'" + p.string() + "'";
}

// mt19937 is fixed by the C++ standard, so a seed gives the same bytes on any host, and the low
// eight bits of each number are kept. Such bytes do not compress, which lets a test predict an
// archive's size from its input; another seed gives a file of other content.
Bytes Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(size);
    for (auto& c : b) c = static_cast<uint8_t>(random());
    return b;
}

// A small stand-in for the DOS programs: some bytes around the shipped
// block, which is all build needs of an installer.
fs::path FakeInstaller(const Scratch& s) {
    // Made at its full size at once: GCC 12 takes the growth of a
    // two-byte vector for an overrun in a Release build.
    Bytes file(1000, 0x90);
    // MZ is the signature that opens a DOS executable.
    file[0] = 'M';
    file[1] = 'Z';
    // The block starts at offset 1000, with 200 bytes after it, so neither end of the file is an
    // end of the block. Both iterators must belong to one container, which ShippedBlock can only
    // meet by returning a reference to the same object.
    file.insert(file.end(), ShippedBlock().begin(), ShippedBlock().end());
    file.resize(file.size() + 200, 0);
    fs::path p = s.Path() / "INSTALL.EXE";
    WriteBytes(p, file);
    // An unusual mode, so that a test comparing modes can tell a copied mode from one a new file
    // gets by default.
    chmod(p.c_str(), 0751);
    return p;
}

// 1500 bytes under an MZ signature, placed in front of the archives as their extractor. The pack
// test counts on this length when it cuts the front off an archive.
fs::path FakeStub(const Scratch& s) {
    fs::path p = s.Path() / "KXSTUB.EXE";
    Bytes stub(1500, 0xCC);
    stub[0] = 'M';
    stub[1] = 'Z';
    WriteBytes(p, stub);
    return p;
}

// Every file below `dir`, by its path from there, with its bytes.
std::map<std::string, Bytes> Tree(const fs::path& dir) {
    std::map<std::string, Bytes> tree;
    // Keys are relative to `dir`, so trees in different places compare equal when their content
    // does. A folder is entered as the single byte '/', which makes empty folders count in a
    // comparison as well.
    for (auto& e : fs::recursive_directory_iterator(dir))
        tree[fs::relative(e.path(), dir).string()] =
            e.is_directory() ? Bytes{'/'} : ReadBytes(e.path());
    return tree;
}

// Reads the field back from the finished executable. It is stored as a length byte followed by the
// text, which may be padded with spaces on the left; a wholly blank field makes substr throw, and
// the test fails.
std::string SpaceNeededIn(const fs::path& installer) {
    Bytes file = ReadBytes(installer);
    size_t at = BlockOffset(file) + offsetof(struct InstallConfig, SpaceNeeded);
    std::string text(file.begin() + static_cast<long>(at) + 1,
                     file.begin() + static_cast<long>(at) + 1 + file[at]);
    return text.substr(text.find_first_not_of(' '));
}

std::vector<std::string> HiddenEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().c_str()[0] == '.') names.push_back(e.path().filename());
    return names;
}

// Three archives of some 250,000 bytes each that do not shrink, so that
// no two fit one 360K diskette.
struct Product {
    // Members are initialized in the order they are declared, and the installer and stub are
    // written into `s`, so `s` has to stay first.
    Scratch s;
    fs::path installer = FakeInstaller(s), stub = FakeStub(s);
    fs::path description;

    explicit Product(const std::string& extraBuild = "") {
        WriteBytes(s.Path() / "product" / "ONE" / "ONE.BIN", {});
        fs::create_directories(s.Path() / "product" / "ONE");
        fs::create_directories(s.Path() / "product" / "TWO" / "SUB");
        fs::create_directories(s.Path() / "product" / "THREE");
        WriteBytes(s.Path() / "product" / "ONE" / "ONE.BIN", Noise(250000, 1));
        WriteBytes(s.Path() / "product" / "TWO" / "SUB" / "TWO.BIN", Noise(250000, 2));
        s.Write("product/TWO/README.TXT", std::string(5000, 'r'));
        WriteBytes(s.Path() / "product" / "THREE" / "THREE.BIN", Noise(250000, 3));
        description = s.Write("product/product.toml",
                              "product_name = \"Test Product\"\n"
                              "default_target = 'C:\\KT'\n"
                              "welcome = []\nfooter = \"Test Product\"\n"
                              "config_sys.notes = []\nautoexec_bat.lines = []\n"
                              "autoexec_bat.notes = []\nrestart.notes = []\n"
                              "[[archives]]\nfile = \"ONE.EXE\"\nsource = \"ONE\"\n"
                              "[[archives]]\nfile = \"TWO.EXE\"\nsource = \"TWO\"\n"
                              "subdir = 'DATA'\n"
                              "[[archives]]\nfile = \"THREE.EXE\"\nsource = \"THREE\"\n"
                              "question = \"Install the third?\"\n"
                              "[build]\ndiskette = \"360K\"\ninstaller = \"../INSTALL.EXE\"\n"
                              "extractor = \"../KXSTUB.EXE\"\n" +
                                  extraBuild);
    }
    fs::path Dist() const { return s.Path() / "dist"; }
    PrepRun Build() const {
        return RunPrep({"build", description.string(), "-o", Dist().string()});
    }
};

// Follows the data the whole way round: from the source folders into archives, from there into
// folders and images, and back out through mcopy and unzip to be compared with the sources.
TEST(Build, ThreeDiskettesReadByTheHostsFatAndZipTools) {
    Product p;
    PrepRun run = p.Build();
    ASSERT_EQ(run.Status, 0) << run.Err;
    // THREE.EXE is asked about and alone on DISK3, yet no warning is expected, since no diskette
    // follows it.
    EXPECT_EQ(run.Err, "");
    EXPECT_NE(run.Out.find("Packed TWO.EXE from "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("DISK3     THREE.EXE"), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(p.Dist() / "DISK4"));
    EXPECT_EQ(ModeOf(p.Dist() / "DISK1" / "INSTALL.EXE"), ModeOf(p.installer));

    // The expected layout, with diskette n at index n - 1 and its files separated by one space.
    // The installer shares the first diskette with ONE.EXE.
    const char* on[] = {"INSTALL.EXE ONE.EXE", "TWO.EXE", "THREE.EXE"};
    fs::path unpacked = p.s.Path() / "unpacked";
    fs::create_directories(unpacked);
    for (int n = 1; n <= 3; ++n) {
        std::string disk = "DISK" + std::to_string(n);
        fs::path image = p.Dist() / (disk + ".IMG");
        // 360 * 1024 bytes, or 720 sectors of 512. The image has the full size of the diskette,
        // however little it holds.
        EXPECT_EQ(fs::file_size(image), 368640u);
        // With -n fsck.fat reports without repairing, so the image stays as build wrote it for the
        // steps below.
        Shell fsck = HostTool("fsck.fat -n " + Q(image));
        EXPECT_EQ(fsck.Status, 0) << fsck.Out;
        Shell mdir = HostTool("mdir -i " + Q(image) + " ::");
        EXPECT_EQ(mdir.Status, 0) << mdir.Out;
        // A FAT label has 11 characters. "TEST PROD" takes 9 of them, and a space and the diskette
        // number fill the rest, so the product name is cut to leave room for the number.
        EXPECT_NE(mdir.Out.find("Volume in drive : is TEST PROD " + std::to_string(n)),
                  std::string::npos)
            << mdir.Out;
        std::string names = on[n - 1];
        // Splits the names at spaces. For "INSTALL.EXE ONE.EXE" the first space is at 11, so the
        // first name is 0 to 10 and `at` becomes 12; no space follows, so the rest is taken and
        // `at` becomes npos, which ends the loop.
        for (size_t at = 0; at != std::string::npos;) {
            size_t end = names.find(' ', at);
            std::string name = names.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? end : end + 1;
            // The image holds what the folder holds.
            fs::path copied = p.s.Path() / ("copied-" + name);
            Shell mcopy = HostTool("mcopy -n -i " + Q(image) + " ::" + name + " " + Q(copied));
            ASSERT_EQ(mcopy.Status, 0) << mcopy.Out;
            EXPECT_EQ(ReadBytes(copied), ReadBytes(p.Dist() / disk / name)) << name;
            // The installer is no ZIP archive, so comparing its bytes is all there is to check.
            if (name == "INSTALL.EXE") continue;
            // unzip accepts a program in front of the archive, but warns of extra bytes when the
            // offsets inside do not count it. Looking for "warning" therefore checks that the
            // offsets start at the beginning of the EXE.
            Shell test = HostTool("unzip -t " + Q(copied));
            EXPECT_EQ(test.Status, 0) << test.Out;
            EXPECT_EQ(test.Out.find("warning"), std::string::npos) << test.Out;
            std::string folder = name.substr(0, name.find('.'));
            Shell unzip = HostTool("unzip -q " + Q(copied) + " -d " + Q(unpacked / folder));
            EXPECT_EQ(unzip.Status, 0) << unzip.Out;
            // The folder is named after the archive, as the sources are, so ONE.EXE is compared
            // with product/ONE. Names must match in case too, which is why the sources are
            // upper-case.
            EXPECT_EQ(Tree(unpacked / folder), Tree(p.s.Path() / "product" / folder)) << name;
        }
    }

    // Every file in clusters of 8 KiB, the directories C:\KT, C:\KT\DATA
    // and C:\KT\DATA\SUB in one cluster each, and the largest archive.
    uint64_t largest = 0;
    // Adding 8191 before the integer division rounds up to whole clusters. An archive of 250,000
    // bytes of noise, the 1500 of the stub and the ZIP headers comes to 31 clusters, or 253,952
    // bytes.
    for (const char* a : {"DISK1/ONE.EXE", "DISK2/TWO.EXE", "DISK3/THREE.EXE"})
        largest = std::max<uint64_t>(largest, (fs::file_size(p.Dist() / a) + 8191) / 8192 * 8192);
    // 250,000 bytes take 31 clusters (30 would hold 245,760), and README.TXT with its 5,000 takes
    // one. That makes 94 clusters of files, 3 of directories and 31 for the archive: 128 clusters,
    // or 1,048,576 bytes.
    uint64_t files = 3 * 31 * 8192 + 8192;
    EXPECT_EQ(SpaceNeededIn(p.Dist() / "DISK1" / "INSTALL.EXE"),
              std::to_string(files + 3 * 8192 + largest));
}

// The archives of every diskette, in installation order.
std::vector<fs::path> ArchivesOf(const fs::path& dist) {
    std::vector<fs::path> archives;
    for (int n = 1; fs::exists(dist / ("DISK" + std::to_string(n))); ++n) {
        std::vector<fs::path> on;
        for (auto& e : fs::directory_iterator(dist / ("DISK" + std::to_string(n))))
            if (e.path().filename() != "INSTALL.EXE") on.push_back(e.path());
        std::sort(on.begin(), on.end());
        archives.insert(archives.end(), on.begin(), on.end());
    }
    return archives;
}

// An entry too large for one diskette: files that fit a diskette go whole
// into the following archives, a file larger than one is cut into parts.
// Each archive is a ZIP that unzip tests and unpacks alone, the parts as
// files of their own; laid end to end they give the file again.
TEST(Build, AnEntryTooLargeForADisketteIsLaidOverSeveral) {
    struct Case {
        const char* What;
        size_t Size;  // of TWO/SUB/TWO.BIN
        const char* Archives;
        bool Cut;
    } cases[] = {
        {"files that each fit a diskette", 0, "ONE.EXE TWO.EXE TWO2.EXE THREE.EXE", false},
        {"a file larger than a diskette", 1000000,
         "ONE.EXE TWO.EXE TWO2.EXE TWO3.EXE TWO4.EXE TWO5.EXE THREE.EXE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Product p;
        // Beside TWO/SUB/TWO.BIN a file of the same size: the two fill
        // more than one diskette.
        WriteBytes(p.s.Path() / "product" / "TWO" / "BIG.BIN", Noise(250000, 9));
        if (c.Size)
            WriteBytes(p.s.Path() / "product" / "TWO" / "SUB" / "TWO.BIN", Noise(c.Size, 8));
        PrepRun run = p.Build();
        ASSERT_EQ(run.Status, 0) << run.Err;
        std::string names;
        Bytes joined;
        const fs::path unpacked = p.s.Path() / "unpacked";
        for (const fs::path& archive : ArchivesOf(p.Dist())) {
            names += (names.empty() ? "" : " ") + archive.filename().string();
            Shell test = HostTool("unzip -t " + Q(archive));
            EXPECT_EQ(test.Status, 0) << test.Out;
            EXPECT_EQ(test.Out.find("warning"), std::string::npos) << test.Out;
            fs::remove_all(unpacked);
            Shell unzip = HostTool("unzip -q " + Q(archive) + " -d " + Q(unpacked));
            EXPECT_EQ(unzip.Status, 0) << unzip.Out;
            if (fs::exists(unpacked / "SUB" / "TWO.BIN")) {
                Bytes part = ReadBytes(unpacked / "SUB" / "TWO.BIN");
                joined.insert(joined.end(), part.begin(), part.end());
            }
        }
        EXPECT_EQ(names, c.Archives) << run.Out;
        EXPECT_EQ(joined, ReadBytes(p.s.Path() / "product" / "TWO" / "SUB" / "TWO.BIN"));
        EXPECT_NE(
            run.Out.find(c.Cut ? "in 5 archives (TWO.EXE, TWO2.EXE, TWO3.EXE, TWO4.EXE, TWO5.EXE)"
                               : "in 2 archives (TWO.EXE, TWO2.EXE)"),
            std::string::npos)
            << run.Out;
        // The installer's block lists every archive, the following ones
        // with the entry's subdir.
        Shell block = HostTool("strings " + Q(p.Dist() / "DISK1" / "INSTALL.EXE"));
        for (const char* name : {"TWO2.EXE", "THREE.EXE"})
            EXPECT_NE(block.Out.find(name), std::string::npos) << name;
    }
}

TEST(Build, RerunGivesTheSameBytesAndReplacesTheOldOutput) {
    Product p;
    ASSERT_EQ(p.Build().Status, 0);
    auto first = Tree(p.Dist());
    ASSERT_EQ(first.size(), 10u);  // three folders, four files, three images
    PrepRun again = p.Build();
    ASSERT_EQ(again.Status, 0) << again.Err;
    // The map compares names and bytes together, so a file left over from the first run would fail
    // here just as a changed one would.
    EXPECT_EQ(Tree(p.Dist()), first);
    // Nothing of the staging folders stays behind.
    size_t entries = 0;
    // Staging folders have names that begin with a dot and stand beside the output folder, so the
    // scratch directory itself is searched. Each match adds 1, as true converts to 1.
    for (auto& e : fs::directory_iterator(p.s.Path()))
        entries += e.path().filename().c_str()[0] == '.';
    EXPECT_EQ(entries, 0u);
}

TEST(Build, AnOutputNamedWithATrailingSlashIsTheSameFolder) {
    Product p;
    for (int round = 0; round < 2; ++round) {
        PrepRun run = RunPrep({"build", p.description.string(), "-o", p.Dist().string() + "//"});
        ASSERT_EQ(run.Status, 0) << run.Err;
    }
    EXPECT_EQ(Tree(p.Dist()).size(), 10u);
    EXPECT_EQ(HiddenEntries(p.s.Path()), std::vector<std::string>{});
    EXPECT_EQ(HiddenEntries(p.Dist()), std::vector<std::string>{});
}

// The same product as in the first test, with only the rounding unit changed, so a size that
// ignored the key would come out as the figure for 8 KiB clusters.
TEST(Build, ClusterSizeSetsTheSpaceNeeded) {
    Product p("cluster_size = 512\n");
    ASSERT_EQ(p.Build().Status, 0);
    uint64_t largest = 0;
    for (const char* a : {"DISK1/ONE.EXE", "DISK2/TWO.EXE", "DISK3/THREE.EXE"})
        largest = std::max<uint64_t>(largest, (fs::file_size(p.Dist() / a) + 511) / 512 * 512);
    uint64_t files = 3 * 489 * 512 + 5120;  // 250,000 in 489 sectors; 5,000 in 10
    EXPECT_EQ(SpaceNeededIn(p.Dist() / "DISK1" / "INSTALL.EXE"),
              std::to_string(files + 3 * 512 + largest));
}

// Changes the first occurrence only. When `from` is not in the file, find gives npos and replace
// throws, so a case whose pattern no longer fits the description fails instead of testing nothing.
void Replace(const fs::path& file, const std::string& from, const std::string& to) {
    Bytes b = ReadBytes(file);
    std::string text(b.begin(), b.end());
    text.replace(text.find(from), from.size(), to);
    WriteBytes(file, Bytes(text.begin(), text.end()));
}

TEST(Build, WarnsOfADisketteWhoseArchivesMayAllBeDeclined) {
    Product p;
    // The question goes in ahead of the next [[archives]] line and so belongs to TWO.EXE. With it,
    // nothing on DISK2 is certain to be installed.
    Replace(p.description, "subdir = 'DATA'\n", "subdir = 'DATA'\nquestion = \"Two?\"\n");
    PrepRun run = p.Build();
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The whole of standard error is compared, so this is the one warning; DISK3 gives none,
    // although THREE.EXE is asked about as well. The run still succeeds.
    EXPECT_EQ(run.Err,
              "kestral-prep: warning: DISK2 holds only archives asked about (TWO.EXE); when all "
              "are declined, the installer asks for diskette 2 but waits for THREE.EXE of "
              "diskette 3\n");
}

// One way to spoil a product that has already been built once. `spoil` may change the sources, the
// description, the installer or the output folder.
struct BadBuild {
    const char* what;
    std::function<void(Product&)> spoil;
    const char* message;  // a part of the one line that explains it
};

std::function<void(Product&)> SpaceNeeded(const std::string& value) {
    return [value](Product& p) {
        Replace(p.description, "default_target", "space_needed = " + value + "\ndefault_target");
    };
}

const BadBuild BadBuilds[] = {
    {"a missing folder", [](Product& p) { fs::remove_all(p.s.Path() / "product" / "TWO"); },
     "product/TWO: no such folder"},
    {"an installer no diskette holds",
     [](Product& p) {
         Bytes installer = ReadBytes(p.installer);
         installer.resize(400000, 0);
         WriteBytes(p.installer, installer);
     },
     "INSTALL.EXE is 400000 bytes"},
    {"a following archive's name taken",
     [](Product& p) {
         WriteBytes(p.s.Path() / "product" / "ONE" / "ONE.BIN", Noise(400000, 4));
         Replace(p.description, "\"THREE.EXE\"", "\"ONE2.EXE\"");
     },
     "ONE2.EXE stands on the diskettes twice"},
    {"an extractor that leaves a diskette no room for a part",
     [](Product& p) {
         Bytes stub(360000, 0xCC);
         stub[0] = 'M';
         stub[1] = 'Z';
         WriteBytes(p.stub, stub);
     },
     "an empty diskette holds no part of it beside the extractor"},
    {"a cut file's joined name taken",
     [](Product& p) {
         WriteBytes(p.s.Path() / "product" / "ONE" / "ONE.BIN", Noise(400000, 4));
         p.s.Write("product/ONE/ONE.$$$", "mine");
     },
     "ONE.BIN is cut over several diskettes and joined as ONE.$$$"},
    {"a name DOS cannot take",
     [](Product& p) { p.s.Write("product/TWO/SUB/LONGFILENAME.TXT", "x"); },
     "LONGFILENAME.TXT: not an 8.3 name"},
    {"a device name", [](Product& p) { p.s.Write("product/THREE/AUX.TXT", "x"); },
     "AUX.TXT: DOS reserves AUX"},
    {"two names that DOS takes as one", [](Product& p) { p.s.Write("product/ONE/one.bin", "x"); },
     "DOS names it ONE.BIN"},
    {"a path too long for DOS",
     [](Product& p) {
         p.s.Write("product/TWO/SUB/LEVEL001/LEVEL002/LEVEL003/LEVEL004/LEVEL005/F.TXT", "x");
     },
     "a path of 65 characters; DOS handles 64"},
    {"a file that cannot be read",
     [](Product& p) {
         fs::create_symlink(p.s.Path() / "nowhere", p.s.Path() / "product" / "ONE" / "GONE.TXT");
     },
     "GONE.TXT: cannot be read"},
    {"no source", [](Product& p) { Replace(p.description, "source = \"THREE\"\n", ""); },
     "archives.3.source: build packs each archive from a folder"},
    {"an unknown diskette", [](Product& p) { Replace(p.description, "\"360K\"", "\"400K\""); },
     "\"400K\" is no diskette"},
    {"a cluster size that is none",
     [](Product& p) { Replace(p.description, "[build]\n", "[build]\ncluster_size = 1000\n"); },
     "a power of two"},
    {"an unknown key in [build]",
     [](Product& p) { Replace(p.description, "[build]\n", "[build]\ndisk = 1\n"); },
     "no such key in [build]"},
    {"an installer without a block", [](Product& p) { WriteBytes(p.installer, Bytes(3000, 0)); },
     "no configuration block"},
    {"an archive named twice",
     [](Product& p) { Replace(p.description, "\"THREE.EXE\"", "\"ONE.EXE\""); },
     "ONE.EXE stands on the diskettes twice"},
    // build computes space_needed, but refuses what check refuses there.
    {"a space needed with a point", SpaceNeeded("1.5"), "space_needed: expected a number"},
    {"a space needed of letters", SpaceNeeded("\"abc\""), "\"abc\" is not a number"},
    {"a negative space needed", SpaceNeeded("-5"), "space_needed: a number of 0 or more"},
    {"a space needed past its field", SpaceNeeded("123456789"), "the field holds 8 places"},
    {"a flag as the space needed", SpaceNeeded("true"), "found true or false"},
    {"a foreign file in the output folder", [](Product& p) { p.s.Write("dist/NOTES.TXT", "mine"); },
     "holds NOTES.TXT"},
};

TEST(Build, BadInputIsRefusedAndTheOldOutputStays) {
    for (const BadBuild& bad : BadBuilds) {
        SCOPED_TRACE(bad.what);
        Product p;
        ASSERT_EQ(p.Build().Status, 0);
        fs::remove(p.Dist() / "DISK3" / "THREE.EXE");  // a mark of the old output
        bad.spoil(p);
        auto before = Tree(p.Dist());
        PrepRun run = p.Build();
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find(bad.message), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("kestral-prep: nothing written"), std::string::npos) << run.Err;
        EXPECT_EQ(Tree(p.Dist()), before);
        for (auto& e : fs::directory_iterator(p.s.Path()))
            EXPECT_NE(e.path().filename().c_str()[0], '.') << e.path();
    }
}

// What a user put into an earlier build's diskette folders is theirs:
// a rebuild refuses, naming it, and every byte stays.
TEST(Build, ARebuildNeverDeletesWhatTheUserPutIntoTheDiskettes) {
    struct Planted {
        const char* what;
        std::function<void(const fs::path& dist)> plant;
        const char* message;
    } cases[] = {
        {"a file beside the installer",
         [](const fs::path& d) { WriteBytes(d / "DISK1" / "README.TXT", Bytes(10, 'u')); },
         "dist: holds DISK1/README.TXT, which build did not write (DISK1.IMG lists"},
        {"a folder in a diskette",
         [](const fs::path& d) {
             fs::create_directories(d / "DISK2" / "EXTRA");
             WriteBytes(d / "DISK2" / "EXTRA" / "MINE.TXT", Bytes(3, 'm'));
         },
         "dist: holds DISK2/EXTRA/, which build did not write"},
        {"two at once",
         [](const fs::path& d) {
             WriteBytes(d / "DISK3" / "B.TXT", Bytes(1, 'b'));
             WriteBytes(d / "DISK3" / "A.TXT", Bytes(1, 'a'));
         },
         "dist: holds DISK3/A.TXT and DISK3/B.TXT, which"},
        {"a link in a diskette",
         [](const fs::path& d) { fs::create_symlink("ONE.EXE", d / "DISK1" / "LINK.EXE"); },
         "holds DISK1/LINK.EXE"},
        {"a diskette whose image is gone", [](const fs::path& d) { fs::remove(d / "DISK2.IMG"); },
         "dist: holds DISK2/TWO.EXE, which build cannot tell from yours without DISK2.IMG"},
        {"a file where a diskette folder stands",
         [](const fs::path& d) {
             fs::remove_all(d / "DISK3");
             WriteBytes(d / "DISK3", Bytes(1, 'f'));
         },
         "dist: holds DISK3, which build did not write"},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        Product p;
        ASSERT_EQ(p.Build().Status, 0);
        c.plant(p.Dist());
        auto before = Tree(p.Dist());
        PrepRun run = p.Build();
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "") << "refused before any packing";
        EXPECT_EQ(Tree(p.Dist()), before);
    }
    // What build wrote it replaces, changed or not.
    Product p;
    ASSERT_EQ(p.Build().Status, 0);
    auto built = Tree(p.Dist());
    WriteBytes(p.Dist() / "DISK1" / "INSTALL.EXE", Bytes(5, 'x'));
    fs::remove(p.Dist() / "DISK2" / "TWO.EXE");
    PrepRun again = p.Build();
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(Tree(p.Dist()), built);
}

// init's description builds as it stands once its source folders hold
// files: every archive named and given a folder, a [build] table, and
// nothing of the shipped installer's hidden bytes in the one built.
TEST(Build, InitsDescriptionBuildsOnceItsFoldersHoldTheFiles) {
    Scratch s;
    fs::path installer = FakeInstaller(s), stub = FakeStub(s);
    fs::path description = s.Path() / "product" / "product.toml";
    fs::create_directories(description.parent_path());
    PrepRun init = RunPrep({"init", description.string()});
    ASSERT_EQ(init.Status, 0) << init.Err;
    Bytes written = ReadBytes(description);
    std::string text(written.begin(), written.end());
    EXPECT_NE(text.find("# build the diskettes with: kestral-prep build FILE -o dist\n"),
              std::string::npos)
        << text;
    // [build] is the last table; its commented examples end the file.
    EXPECT_EQ(text.rfind("\n["), text.find("\n[build]\n")) << "[build] ends the file";
    EXPECT_TRUE(text.ends_with("# [[build.files]]\n# source = \"README.TXT\"\n# diskette = 1\n"));
    EXPECT_EQ(text.find("[raw.leftovers]"), std::string::npos);
    EXPECT_EQ(text.find("file = \"\""), std::string::npos);
    for (const char* folder : {"ZKSARC1", "ZKSARC2", "ZKSARC3"})
        s.Write(std::string("product/") + folder + "/README.TXT", folder);
    // The DOS programs of this test, where a distributor's are found by
    // themselves.
    std::ofstream(description, std::ios::app)
        << "installer = \"../INSTALL.EXE\"\nextractor = \"../KXSTUB.EXE\"\n";
    PrepRun run = RunPrep({"build", description.string(), "-o", (s.Path() / "dist").string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("DISK1     INSTALL.EXE ZKSARC1.EXE ZKSARC2.EXE ZKSARC3.EXE"),
              std::string::npos)
        << run.Out;
    Bytes built = ReadBytes(s.Path() / "dist" / "DISK1" / "INSTALL.EXE");
    const std::string hidden = "ZKSARC4";
    EXPECT_EQ(std::search(built.begin(), built.end(), hidden.begin(), hidden.end()), built.end());
    PrepRun check = RunPrep({"check", description.string()});
    EXPECT_EQ(check.Status, 0) << check.Err;
}

// build --strict refuses what check --strict refuses, before any packing,
// and a diskette warning too; without it the warnings are shown and the
// diskettes written.
TEST(Build, StrictRefusesAWarningAsCheckDoes) {
    Product p;
    Replace(p.description, "footer = \"Test Product\"\n", "");
    PrepRun check = RunPrep({"check", "--strict", p.description.string()});
    PrepRun strict =
        RunPrep({"build", "--strict", p.description.string(), "-o", p.Dist().string()});
    EXPECT_EQ(check.Status, 1);
    EXPECT_EQ(strict.Status, 1);
    EXPECT_EQ(strict.Err, check.Err + "kestral-prep: nothing written\n");
    EXPECT_EQ(strict.Out, "");
    EXPECT_FALSE(fs::exists(p.Dist()));
    PrepRun plain = p.Build();
    EXPECT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_NE(plain.Err.find("footer: warning: left out"), std::string::npos) << plain.Err;

    Product asked;
    Replace(asked.description, "subdir = 'DATA'\n", "subdir = 'DATA'\nquestion = \"Two?\"\n");
    PrepRun diskette =
        RunPrep({"build", "--strict", asked.description.string(), "-o", asked.Dist().string()});
    EXPECT_EQ(diskette.Status, 1);
    EXPECT_NE(diskette.Err.find("warning: DISK2 holds only archives asked about"),
              std::string::npos)
        << diskette.Err;
    EXPECT_NE(diskette.Err.find("refused under --strict: a diskette warning"), std::string::npos);
    EXPECT_FALSE(fs::exists(asked.Dist()));
}

// Each [build] key given on the command line wins over the description's.
TEST(Build, TheCommandLineOverridesTheBuildTable) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::function<void(const Product&, const PrepRun&)> check;
    } cases[] = {
        {"a larger diskette",
         {"--diskette", "720K"},
         [](const Product& p, const PrepRun&) {
             EXPECT_EQ(fs::file_size(p.Dist() / "DISK1.IMG"), 737280u);
             EXPECT_FALSE(fs::exists(p.Dist() / "DISK3"));
         }},
        {"a byte count",
         {"--diskette=1474560"},
         [](const Product& p, const PrepRun&) {
             EXPECT_EQ(fs::file_size(p.Dist() / "DISK1.IMG"), 1474560u);
         }},
        {"a cluster size",
         {"--cluster-size", "512"},
         [](const Product&, const PrepRun& run) {
             EXPECT_NE(run.Out.find("(clusters of 512)"), std::string::npos) << run.Out;
         }},
        {"another installer and extractor",
         {"--installer", "{other}/SETUP.EXE", "--extractor", "{other}/STUB.EXE"},
         [](const Product& p, const PrepRun&) {
             EXPECT_TRUE(fs::exists(p.Dist() / "DISK1" / "SETUP.EXE"));
             EXPECT_FALSE(fs::exists(p.Dist() / "DISK1" / "INSTALL.EXE"));
             Bytes one = ReadBytes(p.Dist() / "DISK1" / "ONE.EXE");
             EXPECT_EQ(one[2], 'S');  // the other stub's mark
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Product p;
        fs::path other = p.s.Path() / "other";
        fs::create_directories(other);
        fs::copy_file(p.installer, other / "SETUP.EXE");
        Bytes stub = ReadBytes(p.stub);
        stub[2] = 'S';
        WriteBytes(other / "STUB.EXE", stub);
        std::vector<std::string> args = {"build", p.description.string(), "-o", p.Dist().string()};
        for (std::string o : c.options) {
            if (auto at = o.find("{other}"); at != std::string::npos)
                o.replace(at, 7, other.string());
            args.push_back(o);
        }
        PrepRun run = RunPrep(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        c.check(p, run);
    }
    // A value no [build] key takes is a bad command line.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--diskette", "400K"},
                                         {"--cluster-size", "1000"},
                                         {"--cluster-size", "big"}}) {
        Product p;
        std::vector<std::string> args = {"build", p.description.string(), "-o", p.Dist().string()};
        args.insert(args.end(), bad.begin(), bad.end());
        PrepRun run = RunPrep(args);
        EXPECT_EQ(run.Status, 2) << bad[0] << " " << bad[1];
        EXPECT_NE(run.Err.find(bad[0] + ": "), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(p.Dist()));
    }
}

// What a product folder holds beside the product (an editor's backups, a
// repository's files) stays out of the archives: by default, by the
// description's list, or by the command line's.
TEST(Build, ExcludedNamesStayOutOfTheArchives) {
    struct Case {
        const char* what;
        const char* exclude;               // the [build] key; "" for none
        std::vector<std::string> options;  // on the command line
        std::vector<std::string> packed;   // what ONE.EXE then holds
    } cases[] = {
        {"the default", "", {}, {"NOTES.BAK", "ONE.BIN"}},
        {"the description's list", "exclude = [\"*.BAK\", \".*\", \"*~\"]\n", {}, {"ONE.BIN"}},
        {"the command line's",
         "exclude = [\"*.BAK\"]\n",
         {"--exclude", "*.BAK", "--exclude", ".*", "--exclude=*~"},
         {"ONE.BIN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Product p(c.exclude);
        fs::path one = p.s.Path() / "product" / "ONE";
        p.s.Write("product/ONE/ONE.BIN~", "backup");
        p.s.Write("product/ONE/NOTES.BAK", "old");
        p.s.Write("product/ONE/.git/HEAD", "ref");
        p.s.Write("product/ONE/.gitignore", "*~");
        std::vector<std::string> args = {"build", p.description.string(), "-o", p.Dist().string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        PrepRun run = RunPrep(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        Shell list = HostTool("zipinfo -1 " + Q(p.Dist() / "DISK1" / "ONE.EXE"));
        std::string expected;
        for (const std::string& name : c.packed) expected += name + "\n";
        EXPECT_EQ(list.Out, expected);
        EXPECT_NE(run.Out.find(" left out by exclude)"), std::string::npos) << run.Out;
    }
    // An empty list packs everything, and a hidden name is no DOS name.
    Product p("exclude = []\n");
    p.s.Write("product/ONE/.gitignore", "*~");
    PrepRun run = p.Build();
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find(".gitignore: not an 8.3 name"), std::string::npos) << run.Err;
}

TEST(Pack, OneFolderIntoAnArchiveThatZipToolsReadAsItIs) {
    Scratch s;
    fs::path stub = FakeStub(s);
    // Lower-case and mixed-case names go in, and the listing below must show them in upper case.
    // The empty file two folders down covers an entry without data.
    s.Write("in/readme.txt", std::string(10000, 'k'));
    s.Write("in/Sub/Deeper/empty.dat", "");
    WriteBytes(s.Path() / "in" / "NOISE.BIN", Noise(3000, 9));
    // README.TXT is the one read-only file here, so the read-only mark in the listing must come
    // from it.
    chmod((s.Path() / "in" / "readme.txt").c_str(), 0444);
    fs::path out = s.Path() / "OUT.EXE";
    PrepRun run =
        RunPrep({"pack", (s.Path() / "in").string(), "-o", out.string(), "--stub", stub.string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    Bytes archive = ReadBytes(out);
    // The archive must start with the stub unchanged, as DOS runs the file from its first byte.
    Bytes front(archive.begin(), archive.begin() + 1500);
    EXPECT_EQ(front, ReadBytes(stub));
    Shell test = HostTool("unzip -t " + Q(out));
    EXPECT_EQ(test.Status, 0) << test.Out;
    EXPECT_EQ(test.Out.find("warning"), std::string::npos) << test.Out;
    // Upper-case DOS names, folders as entries of their own, files sorted,
    // the read-only bit from the mode, made on DOS ("fat").
    Shell info = HostTool("zipinfo " + Q(out));
    EXPECT_NE(info.Out.find("-r----- "), std::string::npos) << info.Out;
    // The space in front and the line end behind pin the whole name; without them "SUB/" would
    // also be found inside "SUB/DEEPER/".
    for (const char* n : {"NOISE.BIN", "README.TXT", "SUB/", "SUB/DEEPER/", "SUB/DEEPER/EMPTY.DAT"})
        EXPECT_NE(info.Out.find(std::string(" ") + n + "\n"), std::string::npos) << n;
    EXPECT_LT(info.Out.find("NOISE.BIN"), info.Out.find("README.TXT"));
    EXPECT_NE(info.Out.find("fat"), std::string::npos);
    EXPECT_NE(info.Out.find("README.TXT"), std::string::npos);
    EXPECT_NE(info.Out.find("defN"), std::string::npos);  // the text shrinks
    EXPECT_NE(info.Out.find("stor"), std::string::npos);  // the noise does not
}

// A file larger than the piece the compressor takes at once goes out as
// a run of pieces joined into one deflate stream, which unzip and the
// host's extractor read back whole; one that does not shrink is stored,
// though it is found out only once all of it has been deflated.
TEST(Pack, FilesLargerThanOneDeflatePieceComeBackWhole) {
    Scratch s;
    fs::path stub = FakeStub(s);
    s.Write("in/SMALL.TXT", "small\n");
    Bytes text;
    std::string line = "The quick brown fox jumps over the lazy dog, line ";
    for (int i = 0; text.size() < DeflatePiece * 2 + 12345; ++i) {
        std::string l = line + std::to_string(i * 7919 % 100003) + "\n";
        text.insert(text.end(), l.begin(), l.end());
        if (i % 50000 == 0) {  // runs deflate cannot shrink, across the seams
            Bytes noise = Noise(200000, static_cast<unsigned>(i));
            text.insert(text.end(), noise.begin(), noise.end());
        }
    }
    WriteBytes(s.Path() / "in" / "TEXT.TXT", text);
    WriteBytes(s.Path() / "in" / "NOISE.BIN", Noise(DeflatePiece + 1000, 5));
    fs::path out = s.Path() / "OUT.EXE";
    PrepRun run =
        RunPrep({"pack", (s.Path() / "in").string(), "-o", out.string(), "--stub", stub.string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    Shell test = HostTool("unzip -t " + Q(out));
    EXPECT_EQ(test.Status, 0) << test.Out;
    Shell info = HostTool("zipinfo " + Q(out));
    auto method = [&](const std::string& name) {
        size_t end = info.Out.find(" " + name + "\n");
        if (end == std::string::npos) return std::string();
        size_t start = info.Out.rfind('\n', end) + 1;
        return info.Out.substr(start, end - start);
    };
    EXPECT_NE(method("TEXT.TXT").find(" defN "), std::string::npos) << info.Out;
    EXPECT_NE(method("NOISE.BIN").find(" stor "), std::string::npos) << info.Out;
    EXPECT_EQ(HostTool("cd " + Q(s.Path()) + " && mkdir x && cd x && " + KESTRAL_EXTRACT_PATH +
                       " ../OUT.EXE")
                  .Status,
              0);
    EXPECT_EQ(Tree(s.Path() / "x"), Tree(s.Path() / "in"));
}

// GOOD.TXT could be packed by itself, so this shows that one bad name refuses the whole archive.
// The message quotes the offending character, here the space.
TEST(Pack, RefusesANameDosCannotTakeAndWritesNothing) {
    Scratch s;
    fs::path stub = FakeStub(s);
    s.Write("in/GOOD.TXT", "x");
    s.Write("in/bad name.txt", "x");
    fs::path out = s.Path() / "OUT.EXE";
    PrepRun run =
        RunPrep({"pack", (s.Path() / "in").string(), "-o", out.string(), "--stub", stub.string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("bad name.txt: \" \" cannot be in a DOS name"), std::string::npos)
        << run.Err;
    EXPECT_FALSE(fs::exists(out));
}

// A symbolic link in the product folder packs what it stands for only when
// that lies inside the folder: one leading out is refused by name, by pack
// and by build alike, and nothing is written.
TEST(Pack, LinksOutOfTheProductFolderAreRefused) {
    struct Case {
        const char* Name;
        const char* Link;    // in the folder packed
        const char* To;      // relative to the link
        const char* Packed;  // as the archive lists it; "" refused
    } cases[] = {
        {"a file outside", "SECRET.TXT", "../../outside/SECRET.TXT", ""},
        {"a folder outside", "SUB/ETC", "../../../outside", ""},
        {"the folder above", "UP", "..", ""},
        {"a file inside", "COPY.TXT", "GOOD.TXT", "COPY.TXT"},
        {"a folder inside", "ALSO", "EMPTY", "ALSO/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Product p;
        p.s.Write("outside/SECRET.TXT", "not for the diskettes");
        const fs::path folder = p.s.Path() / "product" / "TWO";
        p.s.Write("product/TWO/GOOD.TXT", "good");
        fs::create_directories(folder / "EMPTY");
        fs::create_symlink(c.To, folder / c.Link);
        PrepRun pack = RunPrep({"pack", folder.string(), "-o", (p.s.Path() / "ONE.EXE").string(),
                                "--stub", p.stub.string()});
        PrepRun build = p.Build();
        const bool refused = !*c.Packed;
        for (const PrepRun* run : {&pack, &build}) {
            if (!refused) {
                EXPECT_EQ(run->Status, 0) << run->Err;
                continue;
            }
            EXPECT_EQ(run->Status, 1);
            EXPECT_NE(run->Err.find((folder / c.Link).string() + ": a symbolic link to "),
                      std::string::npos)
                << run->Err;
            EXPECT_NE(run->Err.find(", outside the folder packed\n"), std::string::npos)
                << run->Err;
            EXPECT_NE(run->Err.find("kestral-prep: nothing written"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(p.s.Path() / "ONE.EXE"), !refused);
        EXPECT_EQ(fs::exists(p.Dist()), !refused);
        if (!refused) {
            Shell list = HostTool("unzip -l " + Q(p.s.Path() / "ONE.EXE"));
            EXPECT_NE(list.Out.find(std::string(" ") + c.Packed + "\n"), std::string::npos)
                << list.Out;
        }
    }
}

}  // namespace
}  // namespace kestral::prep::test

namespace kestral::prep::test {
namespace {

TEST(Build, CheckAndApplyTakeTheBuildKeysAndLeaveThemOutOfTheBlock) {
    Product p;
    PrepRun check = RunPrep({"check", p.description.string()});
    EXPECT_EQ(check.Status, 0) << check.Err;
    fs::path out = p.s.Path() / "OUT.EXE";
    PrepRun apply =
        RunPrep({"apply", p.description.string(), p.installer.string(), "-o", out.string()});
    ASSERT_EQ(apply.Status, 0) << apply.Err;
    PrepRun show = RunPrep({"show", out.string()});
    // Checked first, since an empty output would pass the two checks below, which look for text
    // that must be absent.
    EXPECT_NE(show.Out.find("file = \"THREE.EXE\""), std::string::npos) << show.Out;
    EXPECT_EQ(show.Out.find("source"), std::string::npos);
    EXPECT_EQ(show.Out.find("[build]"), std::string::npos);
}

}  // namespace
}  // namespace kestral::prep::test

namespace kestral::prep::test {
namespace {

TEST(Pack, DatesInUtcNoLaterThanSourceDateEpoch) {
    Scratch s;
    fs::path stub = FakeStub(s);
    s.Write("in/OLD.TXT", "old");
    s.Write("in/NEW.TXT", "new");
    // 1989-06-15 12:34:56 UTC; the newer file is held back to 1990-01-01.
    struct timespec old[2] = {{613917296, 0}, {613917296, 0}};
    // Sets the access and the modification time as UTC seconds, whatever the time zone. NEW.TXT
    // keeps the time it was just written, which is past the limit.
    utimensat(AT_FDCWD, (s.Path() / "in" / "OLD.TXT").c_str(), old, 0);
    fs::path out = s.Path() / "OUT.EXE";
    setenv("SOURCE_DATE_EPOCH", "631152000", 1);
    // A zone away from UTC makes a mistaken use of local time visible: 12:34 UTC in June would be
    // listed as 08:34.
    setenv("TZ", "America/New_York", 1);
    PrepRun run =
        RunPrep({"pack", (s.Path() / "in").string(), "-o", out.string(), "--stub", stub.string()});
    // Cleared before the ASSERT, which leaves the test when it fails; later tests and host tools
    // would otherwise inherit both variables.
    unsetenv("SOURCE_DATE_EPOCH");
    unsetenv("TZ");
    ASSERT_EQ(run.Status, 0) << run.Err;
    Shell info = HostTool("TZ=UTC unzip -l " + Q(out));
    EXPECT_NE(info.Out.find("1989-06-15 12:34   OLD.TXT"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("1990-01-01 00:00   NEW.TXT"), std::string::npos) << info.Out;
}

TEST(Pack, AMalformedSourceDateEpochIsRefusedByPackAndBuild) {
    for (const char* epoch : {"abc", "1.5", "-5", "631152000 ", "99999999999999999999"}) {
        SCOPED_TRACE(epoch);
        Product p;
        fs::path out = p.s.Path() / "OUT.EXE";
        setenv("SOURCE_DATE_EPOCH", epoch, 1);
        PrepRun pack = RunPrep({"pack", (p.s.Path() / "product" / "ONE").string(), "-o",
                                out.string(), "--stub", p.stub.string()});
        PrepRun build = p.Build();
        unsetenv("SOURCE_DATE_EPOCH");
        for (const PrepRun* run : {&pack, &build}) {
            EXPECT_EQ(run->Status, 1);
            EXPECT_NE(run->Err.find(std::string("SOURCE_DATE_EPOCH: \"") + epoch +
                                    "\" is not a count of seconds since 1970"),
                      std::string::npos)
                << run->Err;
        }
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(p.Dist()));
    }
}

}  // namespace
}  // namespace kestral::prep::test

namespace kestral::prep::test {
namespace {

// Lets two figures be compared whatever separates their thousands: "353 280" and "353,280" both
// give "353280".
std::string DigitsOf(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

TEST(Build, EveryDisketteFormatGivesAnImageTheFatToolsRead) {
    struct Format {
        const char* diskette;
        uint64_t bytes;
    } formats[] = {{"\"160K\"", 163840},   {"\"180K\"", 184320},   {"\"320K\"", 327680},
                   {"\"360K\"", 368640},   {"\"720K\"", 737280},   {"\"1.2M\"", 1228800},
                   {"\"1.44M\"", 1474560}, {"\"2.88M\"", 2949120}, {"4194304", 4194304},
                   {"\"100352\"", 100352}, {"33554432", 33554432}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.diskette);
        Scratch s;
        fs::path installer = FakeInstaller(s), stub = FakeStub(s);
        s.Write("p/A/README.TXT", "Read me.\r\n");
        fs::path description = s.Write(
            "p/p.toml",
            std::string("product_name = \"\"\n[[archives]]\nfile = \"A.EXE\"\nsource = \"A\"\n") +
                "[build]\ndiskette = " + f.diskette +
                "\ninstaller = \"../INSTALL.EXE\"\n"
                "extractor = \"../KXSTUB.EXE\"\n");
        PrepRun run = RunPrep({"build", description.string(), "-o", (s.Path() / "d").string()});
        ASSERT_EQ(run.Status, 0) << run.Err;
        fs::path image = s.Path() / "d" / "DISK1.IMG";
        EXPECT_EQ(fs::file_size(image), f.bytes);
        Shell fsck = HostTool("fsck.fat -n " + Q(image));
        EXPECT_EQ(fsck.Status, 0) << fsck.Out;
        Shell mdir = HostTool("mdir -i " + Q(image) + " ::");
        EXPECT_EQ(mdir.Status, 0) << mdir.Out;
        // The free space the plan shows is what DOS will see.
        size_t row = run.Out.find("DISK1 ");
        std::string planned = run.Out.substr(row, run.Out.find('\n', row) - row);
        std::string free = planned.substr(planned.find_last_of(' '));
        size_t end = mdir.Out.find(" bytes free");
        size_t start = mdir.Out.rfind('\n', end);
        EXPECT_EQ(DigitsOf(free), DigitsOf(mdir.Out.substr(start, end - start))) << mdir.Out;
        EXPECT_NE(mdir.Out.find("is DISK1"), std::string::npos) << mdir.Out;
    }
}

}  // namespace
}  // namespace kestral::prep::test

namespace kestral::prep::test {
namespace {

// kestral-prep with files limited to `most` bytes, the way a full disk
// refuses the rest of a file.
PrepRun RunPrepWithFilesOfAtMost(rlim_t most, const std::vector<std::string>& args) {
    Scratch outputs;
    fs::path err = outputs.Path() / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(e, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // As a shell's ulimit -f leaves it: a write past the limit raises
        // SIGXFSZ, whose default action would end the tool mid-write.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {most, most};
        setrlimit(RLIMIT_FSIZE, &limit);
        ExecPrep(args);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    PrepRun run;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Bytes text = ReadBytes(err);
    run.Err.assign(text.begin(), text.end());
    return run;
}

TEST(Build, AFileSizeLimitLeavesTheOldOutputAndNothingBeside) {
    Product p;
    ASSERT_EQ(p.Build().Status, 0);
    auto before = Tree(p.Dist());
    WriteBytes(p.s.Path() / "product" / "ONE" / "MORE.TXT", Bytes(100, 'm'));
    PrepRun run = RunPrepWithFilesOfAtMost(
        300000, {"build", p.description.string(), "-o", p.Dist().string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("DISK1.IMG: cannot be written: File too large"), std::string::npos)
        << run.Err;
    EXPECT_EQ(Tree(p.Dist()), before);
    EXPECT_EQ(HiddenEntries(p.s.Path()), std::vector<std::string>{});

    // apply writes its file beside the target the same way.
    fs::path out = p.s.Path() / "OUT.EXE";
    run = RunPrepWithFilesOfAtMost(
        4096, {"apply", p.description.string(), p.installer.string(), "-o", out.string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("OUT.EXE: cannot write the new file: File too large"), std::string::npos)
        << run.Err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(HiddenEntries(p.s.Path()), std::vector<std::string>{});
}

struct Ended {
    int Signal = 0;  // 0: it ended by itself
    int Status = -1;
};

// kestral-prep stopped by its own hook at `stopAt`, then sent `signal`.
Ended RunPrepSignalledAt(const std::vector<std::string>& args, const char* stopAt, int signal) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("KESTRAL_PREP_STOP_AT", stopAt, 1);
        // Started with the signals at their defaults, as from a shell.
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
        // SIGQUIT's default action would leave a core file behind.
        struct rlimit none {};
        setrlimit(RLIMIT_CORE, &none);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        ExecPrep(args);
    }
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(status)) << "the tool did not stop at " << stopAt;
    kill(pid, signal);
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    Ended e;
    e.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    e.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return e;
}

// Ctrl-C, a kill or a hang-up while the diskettes are written, or just
// after the new ones took the old ones' place: one whole output stands,
// and nothing of the other is left beside it.
TEST(Build, AnEndingSignalLeavesOneWholeOutputAndNothingBeside) {
    struct Step {
        const char* name;
        bool replaced;  // the new diskettes stand once the tool stops there
    } steps[] = {{"diskette", false}, {"swapped", true}};
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " at " + step.name);
            Product p;
            ASSERT_EQ(p.Build().Status, 0);
            auto before = Tree(p.Dist());
            WriteBytes(p.s.Path() / "product" / "ONE" / "MORE.TXT", Bytes(100, 'm'));
            Ended e = RunPrepSignalledAt({"build", p.description.string(), "-o", p.Dist().string()},
                                         step.name, signal);
            EXPECT_EQ(e.Signal, signal) << "ended with status " << e.Status;
            EXPECT_EQ(HiddenEntries(p.s.Path()), std::vector<std::string>{});
            fs::path fresh = p.s.Path() / "fresh";
            ASSERT_EQ(RunPrep({"build", p.description.string(), "-o", fresh.string()}).Status, 0);
            EXPECT_EQ(Tree(p.Dist()), step.replaced ? Tree(fresh) : before);
        }
    }
}

// A build killed outright runs no handler; the next build removes what it
// left, but never the folder of a build still running beside it.
TEST(Build, TheNextBuildRemovesWhatAKilledBuildLeft) {
    Product p;
    ASSERT_EQ(p.Build().Status, 0);
    Ended e = RunPrepSignalledAt({"build", p.description.string(), "-o", p.Dist().string()},
                                 "diskette", SIGKILL);
    EXPECT_EQ(e.Signal, SIGKILL);
    ASSERT_EQ(HiddenEntries(p.s.Path()).size(), 1u);
    fs::path running = p.s.Path() / ".dist.Ab12Cd";
    fs::create_directories(running / "DISK1");
    int lock = open(running.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    PrepRun run = p.Build();
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(HiddenEntries(p.s.Path()), std::vector<std::string>{".dist.Ab12Cd"});
    close(lock);
}

}  // namespace
}  // namespace kestral::prep::test

namespace kestral::prep::test {
namespace {

// The uninstaller is the installer's program copied into the target, and
// the record grows with what the archives unpack: both count.
// What the folders' listing shows is refused before anything is packed
// (no "Packed" line): a product that needs more than space_needed holds
// even with its archives at the least they can take, and archives whose
// stubs and headers alone pass what the installer's 50 entries can hold.
TEST(Build, WhatTheListingShowsIsRefusedBeforeAnyPacking) {
    struct Case {
        const char* what;
        std::function<void(Product&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"a product past space_needed",
         [](Product& p) {
             fs::path big = p.s.Path() / "product" / "THREE" / "HUGE.DAT";
             WriteBytes(big, {});
             fs::resize_file(big, 120'000'000);  // sparse: nothing to write
         },
         "the product needs at least 120,"},
        {"archives whose headers pass what the installer's entries hold",
         [](Product& p) {
             // A stub that leaves each 360K diskette under 1,000 bytes.
             Bytes stub(360000, 0xCC);
             stub[0] = 'M';
             stub[1] = 'Z';
             WriteBytes(p.stub, stub);
             for (int i = 0; i < 2000; ++i) {
                 char name[16];
                 std::snprintf(name, sizeof name, "F%07d.TXT", i);
                 WriteBytes(p.s.Path() / "product" / "TWO" / name, {});
             }
         },
         "the product's archives take at least"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Product p;
        c.spoil(p);
        PrepRun run = p.Build();
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out.find("Packed"), std::string::npos) << run.Out;
        EXPECT_FALSE(fs::exists(p.Dist()));
        for (auto& e : fs::directory_iterator(p.s.Path()))
            EXPECT_NE(e.path().filename().c_str()[0], '.') << e.path();
    }
}

TEST(Build, ARecordAddsTheUninstallerAndTheRecordToTheSpaceNeeded) {
    Product plain("cluster_size = 512\n");
    Product kept("cluster_size = 512\n[uninstall]\n");
    ASSERT_EQ(plain.Build().Status, 0);
    auto run = kept.Build();
    ASSERT_EQ(run.Status, 0) << run.Err;
    uint64_t without = std::stoull(SpaceNeededIn(plain.Dist() / "DISK1" / "INSTALL.EXE"));
    uint64_t with = std::stoull(SpaceNeededIn(kept.Dist() / "DISK1" / "INSTALL.EXE"));
    uint64_t program = (fs::file_size(kept.Dist() / "DISK1" / "INSTALL.EXE") + 511) / 512 * 512;
    EXPECT_GE(with - without, program + 4096 + 512);
    EXPECT_LE(with - without, program + 4096 + 512 + 100 * 10 + 512);

    Product same("[uninstall]\nname = \"INSTALL.EXE\"\n");
    auto refused = same.Build();
    EXPECT_NE(refused.Status, 0);
    EXPECT_NE(refused.Err.find("the installer's own name"), std::string::npos) << refused.Err;
    EXPECT_FALSE(fs::exists(same.Dist()));
}

}  // namespace
}  // namespace kestral::prep::test
