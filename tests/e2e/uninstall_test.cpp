// The demo's DOS product with [uninstall]: installed on the virtual PC, it
// leaves its record and the uninstaller in the target; the uninstaller,
// started from there, takes the installation back to the byte, keeps what
// the user changed, and refuses a record it cannot trust.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "demo_product.h"
#include "script_run.h"

namespace kestral::e2e {
namespace {

namespace fs = std::filesystem;

// The uninstaller that also undoes a failed installation.
std::string WithUndoingUninstall(std::string description) {
    // A replace of length zero is an insertion: the section goes in just before "[build]". The
    // description must hold that text, or find returns npos and replace throws std::out_of_range.
    return description.replace(description.find("[build]"), 0,
                               "[uninstall]\nundo_on_failure = true\n\n");
}

// Both start-up files end their lines with CR LF and are later compared byte for byte. The record
// test also relies on their words: FILES=10 and PATH C:\DOS are the lines it expects the record to
// give as replaced.
const char* const ConfigBefore = "FILES=10\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n";
const char* const AutoexecBefore = "@ECHO OFF\r\nPATH C:\\DOS\r\n";

// The whole dialog of a removal with nothing kept. It is a raw string, so C:\KDOS has single
// backslashes, and it suits only an installation in that directory.
const char* const RemoveScript = R"(expect Remove Kestral DOS Demo from C:\KDOS?
key Y
expect Kestral DOS Demo removed - Press any key
key Enter
)";

// The product is built once for the suite, and each test gets a fresh drive C: with just the two
// start-up files. Tests must not alter the built diskettes, since the others install from them
// too.
class Uninstall : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = new TempDir;
        // The outcome is only stored here; SetUp checks it, so each test that needs the build
        // reports its output.
        built = BuildDemoProduct(work->path(), KESTRAL_PREP_PATH, WithUndoingUninstall);
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test's body from running; TearDown still
        // runs.
        if (!fs::exists(KESTRAL_INSTALL_EXE_PATH)) GTEST_SKIP() << "no DOS build of INSTALL.EXE";
        ASSERT_EQ(built.Status, 0) << built.Output;
        fs::remove_all(C());
        fs::create_directories(C());
        std::ofstream(C() / "CONFIG.SYS", std::ios::binary) << ConfigBefore;
        std::ofstream(C() / "AUTOEXEC.BAT", std::ios::binary) << AutoexecBefore;
    }
    void TearDown() override { fs::remove_all(C()); }

    static fs::path C() { return work->path() / "c"; }
    // The default for dist is evaluated at each call, so it sees built as SetUpTestSuite filled it
    // in. The status is the exit status the caller expects.
    ScriptRun Install(const std::string& script = DemoInstallScript, int status = 0,
                      const fs::path& dist = built.Dist) {
        // Joins the three folders with commas, as DISK1,DISK2,DISK3, into one drive A: with three
        // diskettes; a script's "insert A 2" then puts in the second.
        std::string disks;
        for (int n = 1; n <= 3; ++n)
            disks += (n > 1 ? "," : "") + (dist / ("DISK" + std::to_string(n))).string();
        ScriptRun run = RunScript(*work,
                                  {"--floppy", "A=" + disks, "--drive", "C=" + C().string(),
                                   "--program", "A:\\INSTALL.EXE"},
                                  script);
        // EXPECT, not ASSERT: a fatal assertion can only stand in a function returning void, and
        // this one returns the run.
        EXPECT_EQ(run.Status, status) << run.Stderr;
        return run;
    }
    // Runs the uninstaller from the hard disk with no diskette drive given. The exit status is
    // left to the caller, as it differs between removed, declined and refused.
    ScriptRun Remove(const std::string& script) {
        return RunScript(
            *work, {"--drive", "C=" + C().string(), "--program", "C:\\KDOS\\UNINSTAL.EXE"}, script);
    }
    // Every file on C: but the uninstaller's own copy, by path and bytes.
    static std::map<std::string, std::string> Drive() { return FileTree(C()); }
    // Replaces the whole record. The KDOS folder must already be there, since opening a stream
    // creates no folders, so call Install first.
    void WriteRecord(const std::string& lines) {
        std::ofstream(C() / "KDOS" / "KESTRAL.REC", std::ios::binary | std::ios::trunc) << lines;
    }

    static TempDir* work;
    static DemoProduct built;
};

TempDir* Uninstall::work = nullptr;
DemoProduct Uninstall::built;

TEST_F(Uninstall, TheInstallationKeepsARecordAPersonCanRead) {
    Install();
    std::string record = ReadBytes(C() / "KDOS" / "KESTRAL.REC");
    // The leading and trailing CR LF make a fragment match whole lines: "DIR DATA" cannot be
    // satisfied by "DIR DATA\LEVELS". The LEVEL1.DAT fragment stops after the size, as its stamp
    // and CRC-32 are checked below.
    for (const char* line :
         {"KESTRAL RECORD 2\r\nPRODUCT Kestral DOS Demo\r\nTARGET C:\\KDOS\r\nMADE C:\\KDOS\r\n",
          "\r\nDIR DATA\r\n", "\r\nDIR DATA\\LEVELS\r\n",
          "\r\nFILE DATA\\LEVELS\\LEVEL1.DAT 90000 ",
          "\r\nCONFIG.SYS - FILES=10\r\nCONFIG.SYS + FILES=20\r\nCONFIG.SYS + BUFFERS=20\r\n",
          "\r\nAUTOEXEC.BAT - PATH C:\\DOS\r\nAUTOEXEC.BAT + PATH C:\\DOS;C:\\KDOS\r\n"})
        EXPECT_NE(record.find(line), std::string::npos) << line << " not in\n" << record;
    // Every installed file once, with its size, its date and time and its
    // CRC-32, the uninstaller among them.
    for (const auto& [file, bytes] : FileTree(C() / "KDOS")) {
        if (file == "KESTRAL.REC") continue;
        // The host's paths have slashes and the record has backslashes: DATA/LEVELS/LEVEL1.DAT is
        // looked up as DATA\LEVELS\LEVEL1.DAT.
        std::string dos = file;
        for (char& ch : dos)
            if (ch == '/') ch = '\\';
        std::string entry = "\r\nFILE " + dos + " " + std::to_string(bytes.size()) + " ";
        size_t at = record.find(entry);
        ASSERT_NE(at, std::string::npos) << entry;
        // The first and the last match at the same place means the file is listed once.
        EXPECT_EQ(at, record.rfind(entry)) << entry;
        // The entry begins with the CR LF of the line before; without skipping those two
        // characters the search would stop at once on them.
        size_t end = record.find("\r\n", at + 2);
        // "yyyy-mm-dd hh:mm:ss CRC"
        EXPECT_EQ(record.substr(at + entry.size(), end - at - entry.size()).size(), 28u) << entry;
        // The 28 characters are 19 of date and time, a space and 8 of CRC-32, so the last 9 are
        // the space and the checksum.
        EXPECT_EQ(record.substr(end - 9, 9), " " + RecordCrc(bytes)) << entry;
    }
    // The uninstaller is the installer's own program under another name, byte for byte.
    EXPECT_EQ(ReadBytes(C() / "KDOS" / "UNINSTAL.EXE"),
              ReadBytes(built.Dist / "DISK1" / "INSTALL.EXE"));
}

TEST_F(Uninstall, YesTakesItAllBackAndKeepsWhatTheUserChanged) {
    Install();
    std::ofstream(C() / "KDOS" / "README.TXT", std::ios::app) << "my own notes\r\n";
    std::string changed = ReadBytes(C() / "KDOS" / "README.TXT");
    ScriptRun run = Remove(R"(expect Remove Kestral DOS Demo from C:\KDOS?
key Y
expect Changed since the installation, and kept:
expect README.TXT
expect Kestral DOS Demo removed - Press any key
key Enter
)");
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(run.Logged("end removed"));
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), ConfigBefore);
    EXPECT_EQ(ReadBytes(C() / "AUTOEXEC.BAT"), AutoexecBefore);
    // The files as the installation left them are the backups.
    EXPECT_NE(ReadBytes(C() / "CONFIG.OLD").find("FILES=20"), std::string::npos);
    EXPECT_NE(ReadBytes(C() / "AUTOEXEC.OLD").find("C:\\KDOS"), std::string::npos);
    std::map<std::string, std::string> left = FileTree(C() / "KDOS");
    // The count comes before the lookups below, because operator[] on a map adds a missing name
    // and would change the size. The record stays as long as a changed file does.
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left["README.TXT"], changed);
    EXPECT_TRUE(left.count("KESTRAL.REC"));
    EXPECT_FALSE(fs::exists(C() / "KDOS" / "DATA"));
}

// A file whose bytes alone changed, its size, date and time as installed,
// is the user's all the same: its CRC-32 tells.
TEST_F(Uninstall, AFileChangedInItsBytesAloneIsKept) {
    Install();
    const fs::path level = C() / "KDOS" / "DATA" / "LEVELS" / "LEVEL1.DAT";
    // Taken before the rewrite, which would set the file's time to now.
    fs::file_time_type stamp = fs::last_write_time(level);
    std::string bytes = ReadBytes(level);
    // XOR with a nonzero value is sure to change the byte, and the length stays the same. At 90000
    // bytes this is the one at index 45000.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    std::ofstream(level, std::ios::binary | std::ios::trunc) << bytes;
    // The temporary stream above is closed at the end of its statement, so no late write can move
    // the time again after this.
    fs::last_write_time(level, stamp);
    ScriptRun run = Remove(R"(expect Remove Kestral DOS Demo from C:\KDOS?
key Y
expect Changed since the installation, and kept:
expect DATA\LEVELS\LEVEL1.DAT
expect Kestral DOS Demo removed - Press any key
key Enter
)");
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    std::map<std::string, std::string> left = FileTree(C() / "KDOS");
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left["DATA/LEVELS/LEVEL1.DAT"], bytes);
    EXPECT_TRUE(left.count("KESTRAL.REC"));
}

TEST_F(Uninstall, UntouchedTheTargetGoesWhole) {
    Install();
    ScriptRun run = Remove(RemoveScript);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_FALSE(fs::exists(C() / "KDOS"));
    // The two .OLD files are compared with themselves, which pins that they exist and that nothing
    // else is left; the start-up files are held to their exact former bytes.
    EXPECT_EQ(Drive(), (std::map<std::string, std::string>{
                           {"AUTOEXEC.BAT", AutoexecBefore},
                           {"AUTOEXEC.OLD", ReadBytes(C() / "AUTOEXEC.OLD")},
                           {"CONFIG.OLD", ReadBytes(C() / "CONFIG.OLD")},
                           {"CONFIG.SYS", ConfigBefore},
                       }));
}

TEST_F(Uninstall, NoLeavesEverythingAsItWas) {
    Install();
    // Taken after the installation, so the installed files, the record and the changed start-up
    // files must all survive the refusal.
    std::map<std::string, std::string> before = Drive();
    ScriptRun run = Remove(R"(expect Remove Kestral DOS Demo from C:\KDOS?
key N
expect Nothing removed - Press any key
key Enter
)");
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_TRUE(run.Logged("end removal-declined"));
    EXPECT_EQ(Drive(), before);
}

// A record the uninstaller cannot trust changes nothing: missing, of
// another version or target, or naming a path out of the target. Even a
// record that passes names only what lies below the target: a root file
// of the same name and stamp stays.
TEST_F(Uninstall, ARecordItCannotTrustRemovesNothing) {
    Install();
    // Its 9 bytes, seven letters and spaces plus CR LF, match the size given in the records below,
    // so the size does not rule it out.
    std::ofstream(C() / "OUTSIDE.TXT", std::ios::binary) << "keep me\r\n";
    // A valid beginning, to which most cases add one bad line. Its first line is 18 characters
    // with CR LF, the number head.substr(18) cuts off to put version 1 there; change both
    // together.
    const std::string head = "KESTRAL RECORD 2\r\nPRODUCT Kestral DOS Demo\r\nTARGET C:\\KDOS\r\n";
    const std::string refused = R"(expect nothing removed
key Enter
)";
    struct Case {
        const char* Name;
        std::string Record;
        const char* Says;
    } cases[] = {
        {"a way up", head + "FILE ..\\OUTSIDE.TXT 9 2027-01-01 00:00:00\r\n", "damaged"},
        {"a drive", head + "FILE C:\\OUTSIDE.TXT 9 2027-01-01 00:00:00\r\n", "damaged"},
        {"from the root", head + "DIR \\DOS\r\n", "damaged"},
        {"a device", head + "FILE DATA\\NUL.DAT 0 2027-01-01 00:00:00\r\n", "damaged"},
        {"made above the target", head + "MADE C:\\\r\n", "damaged"},
        {"another target", "KESTRAL RECORD 2\r\nPRODUCT X\r\nTARGET C:\\OTHER\r\n", "damaged"},
        // Version 1 named files without their CRC-32.
        {"another version", "KESTRAL RECORD 1\r\n" + head.substr(18), "damaged"},
        {"an unknown line", head + "ERASE C:\\\r\n", "damaged"},
    };
    std::map<std::string, std::string> before = Drive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteRecord(c.Record);
        // The test's own rewrite goes into the expected drive, so any difference left is the
        // uninstaller's doing.
        before["KDOS/KESTRAL.REC"] = c.Record;
        ScriptRun run = Remove("expect " + std::string(c.Says) + "\n" + refused);
        // A refusal ends with 2, where the user's own No ends with 1.
        EXPECT_EQ(run.Status, 2) << run.Stderr;
        EXPECT_TRUE(run.Logged("end removal-refused"));
        EXPECT_EQ(Drive(), before);
    }
    fs::remove(C() / "KDOS" / "KESTRAL.REC");
    before.erase("KDOS/KESTRAL.REC");
    ScriptRun run = Remove("expect No installation record here\n" + refused);
    EXPECT_EQ(run.Status, 2) << run.Stderr;
    EXPECT_EQ(Drive(), before);

    // CONFIG.SYS named as if below the target, with the root file's size.
    std::string config = ReadBytes(C() / "CONFIG.SYS");
    // These names are taken below the target, as C:\KDOS\CONFIG.SYS and C:\KDOS\OUTSIDE.TXT, which
    // do not exist. The run still ends as a success, and the root files keep their bytes.
    WriteRecord(head + "FILE CONFIG.SYS " + std::to_string(config.size()) +
                " 2027-01-01 00:00:00\r\nFILE OUTSIDE.TXT 9 2027-01-01 00:00:00\r\n");
    run = Remove(RemoveScript);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), config);
    EXPECT_EQ(ReadBytes(C() / "OUTSIDE.TXT"), "keep me\r\n");
}

// Folders the installation made above the target go too, once empty;
// lines the user added to the start-up files afterwards stay.
TEST_F(Uninstall, FoldersMadeAboveTheTargetGoAndTheUsersLinesStay) {
    std::string script = DemoInstallScript;
    const std::string begin = "expect Press <Enter> to begin installation\nkey Enter\n";
    // The replacement below cuts by length from the start, so the demo's script must begin with
    // exactly this text.
    ASSERT_EQ(script.rfind(begin, 0), 0u);
    script.replace(0, begin.size(),
                   "expect Press <Enter> to begin installation\nkey F5\ntype C:\\APPS\\KDOS\n"
                   "key Enter\n");
    Install(script);
    ASSERT_TRUE(fs::exists(C() / "APPS" / "KDOS" / "UNINSTAL.EXE"));
    EXPECT_NE(ReadBytes(C() / "APPS" / "KDOS" / "KESTRAL.REC").find("\r\nMADE C:\\APPS\r\n"),
              std::string::npos);
    // Added after the installation, so the record knows nothing of these lines: removal must undo
    // its own changes around them instead of putting back an old copy.
    std::ofstream(C() / "CONFIG.SYS", std::ios::binary | std::ios::app) << "REM mine\r\n";
    std::ofstream(C() / "AUTOEXEC.BAT", std::ios::binary | std::ios::app) << "SET X=1\r\n";
    // Remove and RemoveScript are bound to C:\KDOS, so this target needs its own program path and
    // question.
    ScriptRun run = RunScript(
        *work, {"--drive", "C=" + C().string(), "--program", "C:\\APPS\\KDOS\\UNINSTAL.EXE"},
        R"(expect Remove Kestral DOS Demo from C:\APPS\KDOS?
key Y
expect Kestral DOS Demo removed - Press any key
key Enter
)");
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_FALSE(fs::exists(C() / "APPS"));
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), std::string(ConfigBefore) + "REM mine\r\n");
    EXPECT_EQ(ReadBytes(C() / "AUTOEXEC.BAT"), std::string(AutoexecBefore) + "SET X=1\r\n");
}

// undo_on_failure: a run that fails or is given up after it made
// something takes it back, says so, and keeps its exit status.
TEST_F(Uninstall, AFailedOrCancelledRunIsTakenBack) {
    std::map<std::string, std::string> before = Drive();
    ScriptRun cancelled = Install(R"(expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
key Esc
key Enter
expect Installation taken back - Press any key
key Enter
)",
                                  1);
    // Shows that the first archive had run before the cancelling; otherwise an unchanged drive
    // would prove nothing.
    EXPECT_TRUE(cancelled.Logged("exec KDOS1.EXE"));
    EXPECT_TRUE(cancelled.Logged("end cancelled-at-disk-swap"));
    EXPECT_EQ(Drive(), before);

    // A copy is damaged, so the shared build stays good for the other tests.
    const fs::path bad = work->path() / "bad";
    fs::remove_all(bad);
    fs::copy(built.Dist, bad, fs::copy_options::recursive);
    const fs::path archive = bad / "DISK2" / "KDOS2.EXE";
    std::string bytes = ReadBytes(archive);
    // Keeps the loop below, which touches indexes 100000 to 100015, inside the file.
    ASSERT_GT(bytes.size(), 100016u);
    // Inverting 16 bytes keeps the archive's name and length, so the diskette is accepted and the
    // failure comes only at unpacking.
    for (size_t i = 100000; i < 100016; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    ScriptRun failed = Install(R"(expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
insert A 2
expect CONSULT YOUR SUPPLIER
key Enter
expect Installation taken back - Press any key
key Enter
)",
                               2, bad);
    EXPECT_TRUE(failed.Logged("end unpack-failed"));
    EXPECT_EQ(Drive(), before);
}

}  // namespace
}  // namespace kestral::e2e
