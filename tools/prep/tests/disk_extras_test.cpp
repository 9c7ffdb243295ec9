// What a description says about the diskettes beyond the archives: the
// faults check and build report for the keys of loose files, labels and
// attributes, the planning of loose files, and the program a build wrote,
// found on its first diskette.
#include <gtest/gtest.h>

#include "prep_harness.h"
#include "tools/prep/block.h"
#include "tools/prep/diskette_plan.h"
#include "tools/prep/failure.h"
#include "tools/prep/fat12_image.h"
#include "tools/prep/installer_on_diskette.h"

namespace kestral::prep::test {
namespace {

namespace fs = std::filesystem;

// The clean description with its archive packed from APP, `archiveKeys` in
// the archive's table and `buildKeys` in [build].
std::string Description(const std::string& archiveKeys, const std::string& buildKeys) {
    std::string d = CleanDescription();
    const std::string file = "file = \"ACME.EXE\"\n";
    d.replace(d.find(file), file.size(), file + "source = \"APP\"\n" + archiveKeys + "\n");
    return d + "[build]\n" + buildKeys + "\n";
}

// Each bad key of a description, with the line check gives for it: the
// same faults refuse build before it packs anything.
TEST(DisketteKeys, CheckAndBuildRefuseWhatNoDiskCanHold) {
    struct Case {
        const char* what;
        std::string keys;  // after [build], or in the first archive for attributes
        bool inArchive;
        const char* message;
    } cases[] = {
        {"a label too long", "label = \"MY GAME DISK #\"", false,
         "build.label: \"MY GAME DISK 1\" has 14 characters; a volume label holds 11"},
        {"a label of a character DOS refuses", "labels = [\"A.B\"]", false,
         "build.labels.1: '.' cannot stand in a volume label"},
        {"a label starting blank", "labels = [\" X\"]", false,
         "build.labels.1: a volume label cannot start with a blank"},
        {"a loose file without a source", "[[build.files]]\ndiskette = 2", false,
         "build.files.1: a loose file needs its source"},
        {"a loose file on diskette 0", "[[build.files]]\nsource = \"R.TXT\"\ndiskette = 0", false,
         "build.files.1.diskette: expected the number of a diskette, from 1, or \"last\""},
        {"a long name for a loose file",
         "[[build.files]]\nsource = \"R.TXT\"\nname = \"readme.txt\"", false,
         "build.files.1.name: expected a DOS file name, 8.3 in upper case"},
        {"an unknown key of a loose file", "[[build.files]]\nsource = \"R.TXT\"\nsize = 3", false,
         "build.files.1.size: no such key; a loose file has source, diskette and name"},
        {"attributes not a list", "hidden = \"SECRET.DAT\"", true,
         "archives.1.hidden: expected a list of the archive's files by their DOS names"},
        {"a host name with a backslash", "read_only = ['DATA\\X.DAT']", true,
         "archives.1.read_only: \"DATA\\X.DAT\": name files as the archive holds them"},
        {"a small letter", "system = [\"io.sys\"]", true,
         "archives.1.system: \"io.sys\": name files as the archive holds them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        fs::create_directories(dir.Path() / "APP");
        dir.Write("APP/PROG.EXE", "program");
        std::string description = c.inArchive ? Description(c.keys, "") : Description("", c.keys);
        fs::path file = dir.Write("product.toml", description);
        PrepRun check = RunPrep({"check", file.string()});
        EXPECT_EQ(check.Status, 1) << check.Out;
        EXPECT_NE(check.Err.find(c.message), std::string::npos) << check.Err;
        PrepRun build = RunPrep({"build", file.string(), "-o", (dir.Path() / "dist").string()});
        EXPECT_EQ(build.Status, 1);
        EXPECT_NE(build.Err.find(c.message), std::string::npos) << build.Err;
        // Reported once, by the composer, not again by build's own reading.
        EXPECT_EQ(build.Err.find(c.message), build.Err.rfind(c.message)) << build.Err;
        EXPECT_EQ(build.Out.find("Packed"), std::string::npos) << build.Out;
        EXPECT_FALSE(fs::exists(dir.Path() / "dist"));
    }
}

// What only the files themselves tell, refused by build with nothing
// written.
TEST(DisketteKeys, BuildRefusesLooseFilesAndPatternsThatCannotBe) {
    struct Case {
        const char* what;
        std::string keys, archiveKeys;
        const char* message;
    } cases[] = {
        {"a loose file of an archive's name", "[[build.files]]\nsource = \"ACME.EXE\"", "",
         "build.files.1: ACME.EXE is the name of the installer or an archive"},
        {"a missing loose file", "[[build.files]]\nsource = \"GONE.TXT\"", "",
         "GONE.TXT: no such file (build.files.1)"},
        {"twice on one diskette",
         "[[build.files]]\nsource = \"R.TXT\"\n[[build.files]]\nsource = \"R.TXT\"", "",
         "build.files.2: R.TXT stands on diskette 1 twice"},
        {"a diskette the product does not fill",
         "[[build.files]]\nsource = \"R.TXT\"\ndiskette = 2", "",
         "R.TXT is kept for diskette 2, but the product fills 1 of 1.44M"},
        {"a pattern matching nothing", "", "hidden = [\"DATA/*.DAT\"]",
         "APP: archives.1.hidden: \"DATA/*.DAT\" matches no file of the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        fs::create_directories(dir.Path() / "APP");
        dir.Write("APP/PROG.EXE", "program");
        dir.Write("R.TXT", "read me\r\n");
        dir.Write("ACME.EXE", "not the archive");
        fs::path file = dir.Write("product.toml", Description(c.archiveKeys, c.keys));
        EXPECT_EQ(RunPrep({"check", file.string()}).Status, 0);
        PrepRun build = RunPrep({"build", file.string(), "-o", (dir.Path() / "dist").string()});
        EXPECT_EQ(build.Status, 1);
        EXPECT_NE(build.Err.find(c.message), std::string::npos) << build.Err;
        EXPECT_NE(build.Err.find("kestral-prep: nothing written"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.Path() / "dist"));
    }
}

// A loose file kept for a diskette takes its room before the archives
// are laid: they move on to the next diskette rather than crowd it out.
TEST(DisketteKeys, LooseFilesKeepTheirRoomOnTheirDiskette) {
    std::string why;
    DisketteFormat f = *FindFormat("360K", &why);
    const uint64_t room = uint64_t{f.Clusters()} * f.ClusterBytes();
    std::vector<PlannedFile> files = {{"INSTALL.EXE", "", 80000},
                                      {"A.EXE", "", room - 80000 - 1024},
                                      {"B.EXE", "", 1000},
                                      {"README.TXT", "", 5000, 1},
                                      {"FILE_ID.DIZ", "", 100, LastDiskette}};
    std::vector<PlannedDiskette> plan = PlanDiskettes(f, files);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].Files, (std::vector<size_t>{0, 3}));
    EXPECT_EQ(plan[1].Files, (std::vector<size_t>{1, 2, 4}));
    // A file too large for the room its diskette leaves is refused.
    files[3].Size = room;
    EXPECT_THROW(PlanDiskettes(f, files), Failure);
}

TEST(InstallerOnDiskette, TheProgramABuildWroteIsFoundUnderItsOwnName) {
    // A program file as small as a diskette holds: a header, then the
    // block with its markers.
    Bytes program(64, 0);
    program[0] = 'M';
    program[1] = 'Z';
    program.insert(program.end(), ShippedBlock().begin(), ShippedBlock().end());
    struct Case {
        const char* what;
        std::vector<std::string> carriers, plain;
        const char* found;  // or, when empty, the refusal
        const char* why;
    } cases[] = {
        {"INSTALL.EXE first", {"SETUP.EXE"}, {"INSTALL.EXE"}, "INSTALL.EXE", ""},
        {"SETUP.EXE beside an archive", {"SETUP.EXE"}, {"APP.EXE"}, "SETUP.EXE", ""},
        {"none",
         {},
         {"APP.EXE", "README.TXT"},
         "",
         "holds no INSTALL.EXE or INSTALL.COM in its root, nor a program with a configuration "
         "block; name the program with --program"},
        {"two",
         {"SETUP.EXE", "OTHER.EXE"},
         {},
         "",
         "holds no INSTALL.EXE but 2 programs with a configuration block (OTHER.EXE, "
         "SETUP.EXE); --program names the one to run"},
    };
    for (const Case& c : cases)
        for (bool image : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (image ? ", an image" : ", a folder"));
            Scratch dir;
            std::vector<DiskFile> files;
            for (const std::string& name : c.carriers) files.push_back({name, program, {}});
            for (const std::string& name : c.plain)
                files.push_back({name, Bytes{'M', 'Z', 0, 0}, {}});
            std::string medium = (dir.Path() / "DISK1").string();
            if (image) {
                std::string why;
                medium += ".IMG";
                WriteBytes(medium, Fat12Image(*FindFormat("1.44M", &why), "DISK 1", files));
            } else {
                fs::create_directories(medium);
                for (const DiskFile& file : files)
                    WriteBytes(fs::path(medium) / file.Name, file.Data);
            }
            std::string why;
            EXPECT_EQ(InstallerOnDiskette(medium, &why), c.found);
            EXPECT_EQ(why, c.why);
        }
}

}  // namespace
}  // namespace kestral::prep::test
