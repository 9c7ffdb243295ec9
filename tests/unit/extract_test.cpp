// kestral-extract on real archives in temporary folders: made by the `zip`
// command behind our DOS stub, and made here with zlib where a test needs a
// date, an attribute or a fault that `zip` does not write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/host/vpc/dos_archive.h"
#include "zip/extract.h"
#include "zip/zip_reader.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct TempDir {
    fs::path Path;
    TempDir() {
        // mkdtemp puts the unique letters into the pattern itself, so this has to be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/kestral-extract-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~TempDir() {
        // Read-only files and folders come out too.
        std::error_code ignored;
        for (auto& e : fs::recursive_directory_iterator(Path, ignored))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        // Entries can only be unlinked from a folder that is writable, hence the pass over the
        // modes first. With the error code, a failed removal does not throw out of the destructor.
        fs::remove_all(Path, ignored);
    }
};

// A file that cannot be opened reads as empty, so a caller that must tell missing from empty has
// to check for existence itself.
Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Makes the folders on the way and replaces what the file held, which the overwrite test uses to
// put the old content back between cases.
void WriteAll(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The same seed gives the same bytes on every run. Values lie between 32 and 95, six bits of
// information in each byte, so deflate has something to gain but cannot shrink the data to almost
// nothing.
Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 r(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(r() % 64 + 32);
    return b;
}

// Status is the exit code, or 128 plus the signal number when a signal ended the program. Output
// holds standard output alone; standard error is not captured.
struct Outcome {
    int Status;
    std::string Output;
};

// Runs kestral-extract on `archive` in `dir`, `input` on its standard input.
Outcome Extract(const fs::path& dir, const fs::path& archive, const std::string& input = "",
                long fileSizeLimit = 0) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must not keep the writing end of its own standard input, or it would never see
        // the end of that input.
        close(in[1]);
        close(out[0]);
        if (chdir(dir.c_str()) != 0) _exit(100);
        // Set after the fork, so the limit binds the extractor, which keeps it across exec, and
        // not the test process. Zero means no limit.
        if (fileSizeLimit) {
            rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(KESTRAL_EXTRACT_PATH, "kestral-extract", archive.c_str(), nullptr);
        _exit(101);
    }
    // The read loop below ends only when no writing end of the output pipe is left open, so the
    // parent has to drop its copy here.
    close(in[0]);
    close(out[1]);
    if (!input.empty()) {
        // The keys go in before any output is read. That cannot block, as the tests send a few
        // bytes at most and a pipe holds far more.
        EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
    }
    close(in[1]);
    std::string text;
    char buffer[4096];
    // Output is drained before waiting for the child; the other way round, a child with more
    // output than the pipe holds would block and never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

Bytes Stub() {
    return ReadAll(KESTRAL_STUB_PATH);
}

// A ZIP archive written here, behind a prefix, its offsets counted from the
// file's start as the packer writes them (or from the ZIP's own start).
struct Entry {
    std::string Name;
    Bytes Data;
    uint16_t Method = 8;
    uint16_t Time = 0x5000;  // 10:00:00
    uint16_t Date = 0x1CCF;  // 1994-06-15
    uint8_t Attributes = 0x20;
    Bytes Extra = {};  // in the local header and the central record alike
};

Bytes DeflateRaw(const Bytes& data) {
    z_stream s{};
    // Negative window bits ask zlib for a bare deflate stream without its own header and checksum,
    // which is the form a ZIP entry holds.
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The buffer is at least as large as deflateBound's worst case, so the single Z_FINISH call
    // below can complete the stream; total_out then gives the real length.
    Bytes out(deflateBound(&s, static_cast<uLong>(data.size())) + 16);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes MakeZip(const Bytes& prefix, const std::vector<Entry>& entries, bool absolute = true) {
    Bytes file = prefix;
    const uint32_t base = absolute ? 0 : static_cast<uint32_t>(prefix.size());
    Bytes central;
    for (const Entry& e : entries) {
        Bytes packed = e.Method == 0 ? e.Data : DeflateRaw(e.Data);
        const auto crc =
            static_cast<uint32_t>(crc32(0, e.Data.data(), static_cast<uInt>(e.Data.size())));
        const auto offset = static_cast<uint32_t>(file.size()) - base;
        Bytes local(sizeof(ZipLocalHeader));
        auto* l = reinterpret_cast<ZipLocalHeader*>(local.data());
        PutLe32(l->Signature, kZipLocalSignature);
        PutLe16(l->VersionNeeded, 20);
        PutLe16(l->Method, e.Method);
        PutLe16(l->Time, e.Time);
        PutLe16(l->Date, e.Date);
        PutLe32(l->Crc, crc);
        PutLe32(l->CompressedSize, static_cast<uint32_t>(packed.size()));
        PutLe32(l->Size, static_cast<uint32_t>(e.Data.size()));
        PutLe16(l->NameLength, static_cast<uint16_t>(e.Name.size()));
        PutLe16(l->ExtraLength, static_cast<uint16_t>(e.Extra.size()));
        file.insert(file.end(), local.begin(), local.end());
        file.insert(file.end(), e.Name.begin(), e.Name.end());
        file.insert(file.end(), e.Extra.begin(), e.Extra.end());
        file.insert(file.end(), packed.begin(), packed.end());
        Bytes c(sizeof(ZipCentralHeader));
        auto* h = reinterpret_cast<ZipCentralHeader*>(c.data());
        PutLe32(h->Signature, kZipCentralSignature);
        PutLe16(h->VersionMadeBy, 20);
        PutLe16(h->VersionNeeded, 20);
        PutLe16(h->Method, e.Method);
        PutLe16(h->Time, e.Time);
        PutLe16(h->Date, e.Date);
        PutLe32(h->Crc, crc);
        PutLe32(h->CompressedSize, static_cast<uint32_t>(packed.size()));
        PutLe32(h->Size, static_cast<uint32_t>(e.Data.size()));
        PutLe16(h->NameLength, static_cast<uint16_t>(e.Name.size()));
        PutLe16(h->ExtraLength, static_cast<uint16_t>(e.Extra.size()));
        h->ExternalAttributes[0] = e.Attributes;
        PutLe32(h->LocalOffset, offset);
        central.insert(central.end(), c.begin(), c.end());
        central.insert(central.end(), e.Name.begin(), e.Name.end());
        central.insert(central.end(), e.Extra.begin(), e.Extra.end());
    }
    const auto centralOffset = static_cast<uint32_t>(file.size()) - base;
    file.insert(file.end(), central.begin(), central.end());
    Bytes end(sizeof(ZipEndRecord));
    auto* r = reinterpret_cast<ZipEndRecord*>(end.data());
    PutLe32(r->Signature, kZipEndSignature);
    PutLe16(r->DiskEntries, static_cast<uint16_t>(entries.size()));
    PutLe16(r->Entries, static_cast<uint16_t>(entries.size()));
    PutLe32(r->CentralSize, static_cast<uint32_t>(central.size()));
    PutLe32(r->CentralOffset, centralOffset);
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

// Compares names relative to each root, sorted because directory iteration has no fixed order,
// then the contents of regular files. Folders count by name, so a lost empty folder is a
// difference.
bool SameTree(const fs::path& a, const fs::path& b) {
    std::vector<std::string> left, right;
    for (auto& e : fs::recursive_directory_iterator(a))
        left.push_back(fs::relative(e.path(), a).string());
    for (auto& e : fs::recursive_directory_iterator(b))
        right.push_back(fs::relative(e.path(), b).string());
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    if (left != right) return false;
    for (const auto& name : left)
        if (fs::is_regular_file(a / name) && ReadAll(a / name) != ReadAll(b / name)) return false;
    return true;
}

TEST(Extract, ArchiveMadeByZipBehindTheStub) {
    TempDir t;
    const fs::path src = t.Path / "src";
    WriteAll(src / "README.TXT", Text("Read me first.\r\n"));
    WriteAll(src / "EMPTY.DAT", {});
    WriteAll(src / "SUB" / "BIG.TXT", Random(150000, 1));
    WriteAll(src / "SUB" / "DEEP" / "ZEROS.BIN", Bytes(70000, 0));
    for (int i = 0; i < 40; ++i)
        WriteAll(src / "MANY" / std::string("F").append(std::to_string(i)).append(".TXT"),
                 Random(size_t(i) * 37, i));
    fs::create_directories(src / "EMPTYDIR");
    const fs::path zip = t.Path / "a.zip";
    const std::string command = "cd '" + src.string() + "' && zip -qr '" + zip.string() + "' .";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Behind the stub, its offsets made absolute by zip -A, as the packer
    // writes them; and as a plain concatenation, counted from the ZIP.
    const fs::path absolute = t.Path / "ABS.EXE", relative = t.Path / "REL.EXE";
    Bytes archive = Stub();
    Bytes z = ReadAll(zip);
    archive.insert(archive.end(), z.begin(), z.end());
    WriteAll(absolute, archive);
    WriteAll(relative, archive);
    ASSERT_EQ(std::system(("zip -qA '" + absolute.string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("unzip -tqq '" + absolute.string() + "'").c_str()), 0);
    for (const fs::path& a : {absolute, relative}) {
        const fs::path out = t.Path / ("out-" + a.stem().string());
        fs::create_directories(out);
        Outcome r = Extract(out, a);
        EXPECT_EQ(r.Status, 0) << r.Output;
        EXPECT_TRUE(SameTree(src, out)) << a;
        EXPECT_NE(r.Output.find("Inflating SUB\\BIG.TXT\r\n"), std::string::npos) << r.Output;
        // The lines are held a moment and written together: each one all
        // the same, once.
        for (int i = 0; i < 40; ++i) {
            const std::string line =
                std::string("MANY\\F").append(std::to_string(i)).append(".TXT\r\n");
            size_t at = r.Output.find(line);
            EXPECT_NE(at, std::string::npos) << line;
            EXPECT_EQ(r.Output.find(line, at + 1), std::string::npos) << line;
        }
    }
}

TEST(Extract, DatesAndReadOnlyKept) {
    TempDir t;
    std::vector<Entry> entries = {
        {"STORED.TXT", Text("stored\r\n"), 0, 0x5000, 0x1CCF, 0x20},
        {"RO.TXT", Text("read only\r\n"), 8, 0x9A2F, 0x2D21, 0x21},  // 19:17:30, 2002-09-01
        {"HIDDEN.SYS", Text("hidden"), 8, 0x0000, 0x0021, 0x26},     // 1980-01-01
    };
    WriteAll(t.Path / "A.EXE", MakeZip(Stub(), entries));
    fs::create_directories(t.Path / "out");
    Outcome r = Extract(t.Path / "out", t.Path / "A.EXE");
    ASSERT_EQ(r.Status, 0) << r.Output;
    // The whole output is compared, so this also fixes the order of the entries and the wording:
    // "Extracting" for a stored entry, "Inflating" for a deflated one.
    EXPECT_EQ(r.Output, "Extracting STORED.TXT\r\nInflating RO.TXT\r\nInflating HIDDEN.SYS\r\n");
    for (const Entry& e : entries) {
        const fs::path p = t.Path / "out" / e.Name;
        EXPECT_EQ(ReadAll(p), e.Data) << e.Name;
        struct stat s {};
        ASSERT_EQ(stat(p.c_str(), &s), 0);
        std::tm when{};
        // Undoes the DOS packing, with years counted from 1980. For 0x2D21 the fields are 22, 9
        // and 1, so 2002-09-01; for 0x9A2F they are 19, 17 and 15, the seconds in steps of two, so
        // 19:17:30.
        when.tm_year = 80 + (e.Date >> 9);
        when.tm_mon = ((e.Date >> 5) & 15) - 1;
        when.tm_mday = e.Date & 31;
        when.tm_hour = e.Time >> 11;
        when.tm_min = (e.Time >> 5) & 63;
        when.tm_sec = (e.Time & 31) * 2;
        // DOS times are local and carry no zone, so mktime is left to decide whether summer time
        // applied on that date.
        when.tm_isdst = -1;
        EXPECT_EQ(s.st_mtime, std::mktime(&when)) << e.Name;
        // Only bit 0 takes the write permission away: 0x21 must come out read-only, while 0x26,
        // hidden and system, stays writable.
        EXPECT_EQ((s.st_mode & S_IWUSR) == 0, (e.Attributes & 1) != 0) << e.Name;
    }
}

TEST(Extract, OverwriteAskedAndAnswered) {
    TempDir t;
    WriteAll(t.Path / "A.EXE", MakeZip(Stub(), {{"SUB/A.TXT", Text("new a")},
                                                {"B.TXT", Text("new b"), 0},
                                                {"RO.TXT", Text("new ro"), 8, 0, 0x21, 0x01}}));
    const fs::path out = t.Path / "out";
    fs::create_directories(out);
    // The first run fills an empty folder and needs no answers; after it, each case below finds
    // all three files in place.
    ASSERT_EQ(Extract(out, t.Path / "A.EXE").Status, 0);
    struct Case {
        const char* Keys;
        int Status;
        const char* Content;  // of B.TXT afterwards
    };
    // Keys other than Y and N are passed over; no key at all is N.
    const Case cases[] = {{"YYY", 0, "new b"}, {"xYny", 6, "old b"}, {"", 6, "old b"}};
    for (const Case& c : cases) {
        WriteAll(out / "B.TXT", Text("old b"));
        Outcome r = Extract(out, t.Path / "A.EXE", c.Keys);
        EXPECT_EQ(r.Status, c.Status) << c.Keys << "\n" << r.Output;
        EXPECT_EQ(ReadAll(out / "B.TXT"), Text(c.Content)) << c.Keys;
        // Both questions are expected in every case, so a no to one file must not stop the run
        // from going on to the next.
        EXPECT_NE(r.Output.find("Overwrite SUB\\A.TXT (Y/N)?\r\n"), std::string::npos) << r.Output;
        EXPECT_NE(r.Output.find("Overwrite B.TXT (Y/N)?\r\n"), std::string::npos) << r.Output;
        if (c.Status == 6) {
            EXPECT_NE(r.Output.find("B.TXT not overwritten\r\n"), std::string::npos) << r.Output;
        }
    }
    // A read-only file said yes to is replaced and read-only again.
    EXPECT_EQ(ReadAll(out / "RO.TXT"), Text("new ro"));
}

TEST(Extract, FaultsGiveTheirExitCodes) {
    TempDir t;
    const Bytes stub = Stub();
    const std::vector<Entry> good = {{"A.TXT", Random(5000, 2)}, {"B.TXT", Text("bbbb"), 0}};
    Bytes crcStored = MakeZip(stub, good);
    // The stored entry's data is the last thing before the central directory.
    Bytes clean = MakeZip(stub, good);
    const size_t centralStart =
        clean.size() - sizeof(ZipEndRecord) - 2 * (sizeof(ZipCentralHeader) + 5);
    crcStored[centralStart - 2] ^= 0x01;
    Bytes crcDeflated = MakeZip(stub, {{"A.TXT", Bytes(5000, 'a')}});
    // In a deflated stream of one repeated letter, the literal's byte.
    crcDeflated[stub.size() + sizeof(ZipLocalHeader) + 5 + 1] ^= 0x10;
    Bytes cut = clean;
    cut.resize(cut.size() - 10);
    struct Case {
        const char* Name;
        Bytes Archive;
        int Status;
        const char* Message;
        const char* Absent;  // a file that must not be left behind
    };
    const std::vector<Case> cases = {
        {"not an archive", stub, 3, "Bad archive: no ZIP directory", nullptr},
        {"cut short", cut, 3, "Bad archive: no ZIP directory", nullptr},
        {"flipped stored byte", crcStored, 4, "CRC error in B.TXT", "B.TXT"},
        {"flipped deflated byte", crcDeflated, 0, nullptr, nullptr},
        {"bzip2", MakeZip(stub, {{"A.TXT", Text("x"), 12}}), 3,
         "Bad archive: A.TXT is neither stored nor deflated", nullptr},
        {"a name leaving the folder", MakeZip(stub, {{"../UP.TXT", Text("x")}}), 3,
         "Bad archive: ..\\UP.TXT is not a DOS name", nullptr},
        {"a rooted name", MakeZip(stub, {{"/ROOT.TXT", Text("x")}}), 3,
         "Bad archive: \\ROOT.TXT is not a DOS name", nullptr},
        {"a drive", MakeZip(stub, {{"C:X.TXT", Text("x")}}), 3,
         "Bad archive: C:X.TXT is not a DOS name", nullptr},
        {"a control character", MakeZip(stub, {{"A\x1B[2J.TXT", Text("x")}}), 3,
         "Bad archive: a broken directory entry", nullptr},
    };
    for (const Case& c : cases) {
        const fs::path out = t.Path / c.Name;
        fs::create_directories(out);
        WriteAll(t.Path / "X.EXE", c.Archive);
        Outcome r = Extract(out, t.Path / "X.EXE");
        if (c.Message == nullptr) {
            // A flipped bit in deflate data is refused by the inflater or the CRC.
            EXPECT_TRUE(r.Status == 3 || r.Status == 4) << c.Name << "\n" << r.Output;
            EXPECT_FALSE(fs::exists(out / "A.TXT")) << c.Name;
            continue;
        }
        EXPECT_EQ(r.Status, c.Status) << c.Name << "\n" << r.Output;
        EXPECT_NE(r.Output.find(std::string(c.Message) + "\r\n"), std::string::npos)
            << c.Name << "\n"
            << r.Output;
        if (c.Absent) {
            EXPECT_FALSE(fs::exists(out / c.Absent)) << c.Name;
        }
        EXPECT_FALSE(fs::exists(t.Path / "UP.TXT")) << c.Name;
    }
}

// Where each entry's local header and data lie, from the central
// directory of an archive MakeZip wrote: the offset of each central record.
std::vector<size_t> CentralRecords(const Bytes& zip) {
    const size_t end = zip.size() - sizeof(ZipEndRecord);
    const auto* r = reinterpret_cast<const ZipEndRecord*>(&zip[end]);
    std::vector<size_t> at;
    size_t p = end - Le32(r->CentralSize);
    for (uint16_t i = 0; i < Le16(r->Entries); ++i) {
        at.push_back(p);
        p += sizeof(ZipCentralHeader) +
             Le16(reinterpret_cast<const ZipCentralHeader*>(&zip[p])->NameLength);
    }
    return at;
}

ZipCentralHeader* Central(Bytes& zip, size_t i) {
    return reinterpret_cast<ZipCentralHeader*>(&zip[CentralRecords(zip)[i]]);
}

// Every file and folder below `dir`, with its bytes.
std::map<std::string, Bytes> TreeOf(const fs::path& dir) {
    std::map<std::string, Bytes> tree;
    for (auto& e : fs::recursive_directory_iterator(dir))
        tree[fs::relative(e.path(), dir).string()] =
            e.is_regular_file() ? ReadAll(e.path()) : Text("<folder>");
    return tree;
}

// A name DOS would cut, change or open as a device is refused in both
// homes before anything of the archive is written (the DOS stub's twin of
// this table is in tests/dos/extract_in_dosbox.sh). The good file ahead of
// the bad name shows that the refusal is whole.
TEST(Extract, NamesDosCannotHoldAreRefusedWhole) {
    struct Case {
        const char* Name;
        const char* Why;  // the message's ending
    } cases[] = {
        {"CON", " names a DOS device"},
        {"nul", " names a DOS device"},
        {"PRN.TXT", " names a DOS device"},
        {"SUB/LPT1.DAT", " names a DOS device"},
        {"AUX/FILE.TXT", " names a DOS device"},
        {"COM4", " names a DOS device"},
        {"LPT4.X", " names a DOS device"},
        {"CLOCK$", " names a DOS device"},
        {"LONGFILENAME.TXT", " is not a DOS name"},
        {"A B.TXT", " is not a DOS name"},
        {"A*B.TXT", " is not a DOS name"},
        {"A?.TXT", " is not a DOS name"},
        {"README.TEXT", " is not a DOS name"},
        {"A.B.C", " is not a DOS name"},
        {"ENDS.", " is not a DOS name"},
        {".HIDDEN", " is not a DOS name"},
        {"LONGFOLDER/A.TXT", " is not a DOS name"},
        {"SUB//A.TXT", " is not a DOS name"},
        {"A+B=C.TXT", " is not a DOS name"},
        {"CAF\xC9.TXT", " is not a DOS name"},
    };
    TempDir t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path out = t.Path / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        WriteAll(t.Path / "X.EXE",
                 MakeZip(Stub(), {{"GOOD.TXT", Text("good")}, {c.Name, Text("bad")}}));
        Outcome r = Extract(out, t.Path / "X.EXE");
        EXPECT_EQ(r.Status, 3) << r.Output;
        std::string shown = c.Name;
        for (char& ch : shown) {
            if (ch == '/') ch = '\\';
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        EXPECT_EQ(r.Output, "Bad archive: " + shown + c.Why + "\r\n");
        EXPECT_TRUE(fs::is_empty(out));
    }
    // Lower case is the one change, to upper case, as DOS makes it.
    const fs::path out = t.Path / "lower";
    fs::create_directories(out);
    WriteAll(t.Path / "L.EXE", MakeZip(Stub(), {{"sub/", {}}, {"sub/Read.me", Text("r")}}));
    Outcome r = Extract(out, t.Path / "L.EXE");
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_EQ(TreeOf(out), (std::map<std::string, Bytes>{{"SUB", Text("<folder>")},
                                                         {"SUB/READ.ME", Text("r")}}));
}

// Two entries never share a byte of the archive: two records of one local
// header (unzip refuses that too), data running into the next header, or
// entries out of the directory's order are refused before anything is
// written.
TEST(Extract, OverlappingEntriesAreRefused) {
    const Bytes stub = Stub();
    const std::vector<Entry> two = {{"A.TXT", Random(3000, 4)}, {"B.TXT", Random(3000, 5), 0}};
    Bytes sameHeader = MakeZip(stub, two);
    PutLe32(Central(sameHeader, 1)->LocalOffset, Le32(Central(sameHeader, 0)->LocalOffset));
    Bytes intoNext = MakeZip(stub, two);
    PutLe32(Central(intoNext, 0)->CompressedSize,
            Le32(Central(intoNext, 0)->CompressedSize) + sizeof(ZipLocalHeader));
    // A sound archive whose directory names its entries in the other order
    // than they lie: unzip takes it, but telling it from an overlap would
    // take a table of every entry, more than the DOS stub's one segment
    // holds; no ZIP tool writes one.
    Bytes reordered = MakeZip(stub, two);
    const std::vector<size_t> records = CentralRecords(reordered);
    const size_t recordLength = records[1] - records[0];
    std::swap_ranges(reordered.begin() + records[0], reordered.begin() + records[1],
                     reordered.begin() + records[1]);
    ASSERT_EQ(recordLength, sizeof(ZipCentralHeader) + 5);
    struct Case {
        const char* Name;
        const Bytes& Archive;
        const char* Refused;  // the entry named
        bool UnzipRefuses;
    } cases[] = {
        {"two records of one header", sameHeader, "B.TXT", true},
        {"data into the next header", intoNext, "B.TXT", false},
        {"out of the directory's order", reordered, "A.TXT", false},
    };
    TempDir t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path out = t.Path / c.Name;
        fs::create_directories(out);
        WriteAll(t.Path / "X.EXE", c.Archive);
        Outcome r = Extract(out, t.Path / "X.EXE");
        EXPECT_EQ(r.Status, 3) << r.Output;
        EXPECT_EQ(r.Output, std::string("Bad archive: ") + c.Refused +
                                " overlaps or precedes the entry before it\r\n");
        EXPECT_TRUE(fs::is_empty(out));
        const int unzip = std::system(
            ("unzip -tqq '" + (t.Path / "X.EXE").string() + "' >/dev/null 2>&1").c_str());
        EXPECT_EQ(unzip != 0, c.UnzipRefuses);
    }
}

// Links, pipes and files already in the target: a folder of the archive
// is never entered through a symbolic link, a file never written through
// one, into a pipe or into the file a hard link shares; a file replaced is
// a new file under the old name, and one whose unpacking fails leaves the
// old file as it was. The folder beside the target must come out as it
// went in.
TEST(Extract, WhatIsInTheTargetIsNeverWrittenThrough) {
    enum Plant { FolderLink, FileLink, HardLink, Pipe, Plain };
    struct Case {
        const char* Name;
        Plant What;
        const char* Entry;
        bool BadCrc;
        int Status;
        const char* Left;  // what the target's TARGET.TXT holds after, "" none
    } cases[] = {
        {"a folder linked outside", FolderLink, "SUB/NEW.TXT", false, 7, ""},
        {"a file linked outside", FileLink, "TARGET.TXT", false, 7, ""},
        {"a hard link to a file outside", HardLink, "TARGET.TXT", false, 0, "new bytes"},
        {"a pipe", Pipe, "TARGET.TXT", false, 7, ""},
        {"a file whose replacement fails", Plain, "TARGET.TXT", true, 4, "old bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir t;
        const fs::path out = t.Path / "out", outside = t.Path / "outside";
        fs::create_directories(out);
        WriteAll(outside / "SENTINEL.TXT", Text("sentinel"));
        fs::permissions(outside / "SENTINEL.TXT", fs::perms::owner_read | fs::perms::owner_write);
        Bytes archive = MakeZip(Stub(), {{c.Entry, Text("new bytes"), 0, 0x5000, 0x1CCF, 0x21}});
        if (c.BadCrc) archive[Stub().size() + sizeof(ZipLocalHeader) + strlen(c.Entry)] ^= 1;
        WriteAll(t.Path / "X.EXE", archive);
        int held = -1;  // the test's own end of the pipe, so that a write into it shows
        switch (c.What) {
            case FolderLink:
                fs::create_directory_symlink(outside, out / "SUB");
                break;
            case FileLink:
                fs::create_symlink(outside / "SENTINEL.TXT", out / "TARGET.TXT");
                break;
            case HardLink:
                fs::create_hard_link(outside / "SENTINEL.TXT", out / "TARGET.TXT");
                break;
            case Pipe:
                ASSERT_EQ(mkfifo((out / "TARGET.TXT").c_str(), 0644), 0);
                held = open((out / "TARGET.TXT").c_str(), O_RDWR | O_NONBLOCK);
                break;
            case Plain:
                WriteAll(out / "TARGET.TXT", Text("old bytes"));
                break;
        }
        const auto before = TreeOf(outside);
        Outcome r = Extract(out, t.Path / "X.EXE", "Y");
        EXPECT_EQ(r.Status, c.Status) << r.Output;
        EXPECT_EQ(TreeOf(outside), before);
        EXPECT_EQ(fs::status(outside / "SENTINEL.TXT").permissions() & fs::perms::owner_write,
                  fs::perms::owner_write);
        if (held >= 0) {
            char b;
            EXPECT_EQ(read(held, &b, 1), -1) << "written into the pipe";
            close(held);
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out / "TARGET.TXT")));
        }
        if (*c.Left) {
            EXPECT_EQ(ReadAll(out / "TARGET.TXT"), Text(c.Left));
        }
        if (c.What == FolderLink || c.What == FileLink) {
            EXPECT_TRUE(fs::is_symlink(out / (c.What == FolderLink ? "SUB" : "TARGET.TXT")));
            EXPECT_NE(r.Output.find("Cannot create"), std::string::npos) << r.Output;
        }
        // Nothing half-made is left beside the names.
        for (auto& e : fs::recursive_directory_iterator(out))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

// A signal that ends the extractor while it writes a file (the installer
// ends its child so when its own run ends) takes the unfinished file with
// it, and the file it was to replace stays as it was. The extractor runs
// traced, and the signal is sent as it enters its first write to the new
// file, so it lands there on every machine.
TEST(Extract, ASignalWhileAFileIsWrittenLeavesNothingOfIt) {
    TempDir t;
    WriteAll(t.Path / "A.EXE", MakeZip(Stub(), {{"BIG.DAT", Random(200000, 7)}}));
    const fs::path out = t.Path / "out";
    // A file there before is replaced only once the new one is whole; a
    // name that was free is written under itself and goes.
    for (auto [sig, there] : {std::pair{SIGTERM, true},
                              {SIGINT, true},
                              {SIGHUP, true},
                              {SIGTERM, false},
                              {SIGHUP, false}}) {
        SCOPED_TRACE(std::to_string(sig) + (there ? " over an old file" : " under a free name"));
        fs::create_directories(out);
        if (there)
            WriteAll(out / "BIG.DAT", Text("old bytes"));
        else
            fs::remove(out / "BIG.DAT");
        WriteAll(t.Path / "answers", Text("Y"));
        pid_t pid = fork();
        if (pid == 0) {
            int in = open((t.Path / "answers").c_str(), O_RDONLY);
            int null = open("/dev/null", O_WRONLY);
            dup2(in, 0);
            dup2(null, 1);
            if (chdir(out.c_str()) != 0) _exit(100);
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            execl(KESTRAL_EXTRACT_PATH, "kestral-extract", (t.Path / "A.EXE").c_str(), nullptr);
            _exit(101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);  // stopped at the exec
        ASSERT_TRUE(WIFSTOPPED(status));
        ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
        bool sent = false;
        for (int pass = 0; !sent; pass = 0) {
            ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(pass)), 0);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << "ended before writing";
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
            __ptrace_syscall_info info{};
            ASSERT_GT(
                ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info),
                0);
            // Standard output is 1; the file being written is above 2.
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write &&
                info.entry.args[0] > 2) {
                kill(pid, sig);
                ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
                sent = true;
            }
        }
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        if (there) {
            EXPECT_EQ(ReadAll(out / "BIG.DAT"), Text("old bytes"));
        }
        for (auto& e : fs::directory_iterator(out))
            EXPECT_EQ(e.path().filename(), "BIG.DAT") << "left behind";
        EXPECT_EQ(fs::exists(out / "BIG.DAT"), there);
    }
}

// Where the end record may stand is one rule: the extractor unpacks what
// the installer takes for one of our archives, and only that.
TEST(Extract, TheEndRecordStandsWhereTheInstallerLooks) {
    const Bytes clean = MakeZip(Stub(), {{"A.TXT", Text("a")}});
    Bytes commented = clean;
    PutLe16(commented.data() + commented.size() - 2, 5);
    const Bytes comment = Text("hello");
    commented.insert(commented.end(), comment.begin(), comment.end());
    struct Case {
        const char* Name;
        Bytes Archive;
        bool Ours;
    } cases[] = {
        {"as packed", clean, true},
        {"with a comment", commented, true},
        {"a byte after the end record",
         [&] {
             Bytes b = clean;
             b.push_back(0);
             return b;
         }(),
         false},
        {"a comment cut short", Bytes(commented.begin(), commented.end() - 1), false},
        {"padded to a sector",
         [&] {
             Bytes b = clean;
             b.resize((b.size() / 512 + 1) * 512, 0x1A);
             return b;
         }(),
         false},
    };
    TempDir t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path out = t.Path / c.Name;
        fs::create_directories(out);
        WriteAll(t.Path / "X.EXE", c.Archive);
        EXPECT_EQ(IsSelfExtractingArchive((t.Path / "X.EXE").string()), c.Ours);
        Outcome r = Extract(out, t.Path / "X.EXE");
        EXPECT_EQ(r.Status, c.Ours ? 0 : 3) << r.Output;
        EXPECT_EQ(fs::exists(out / "A.TXT"), c.Ours);
    }
}

TEST(Extract, FullDiskAndMissingArchive) {
    TempDir t;
    // The limit holds for each file by itself: the four bytes of the first entry fit, while the
    // second unpacks to 200000 bytes against a limit of 100000.
    WriteAll(t.Path / "A.EXE",
             MakeZip(Stub(), {{"SMALL.TXT", Text("fits")}, {"BIG.TXT", Random(200000, 3)}}));
    // A file-size limit stands in for a full disk: writes come up short.
    Outcome r = Extract(t.Path, t.Path / "A.EXE", "", 100000);
    EXPECT_EQ(r.Status, 5) << r.Output;
    EXPECT_NE(r.Output.find("Disk full writing BIG.TXT\r\n"), std::string::npos) << r.Output;
    // The partly written file has to be gone, while the entry finished before it stays.
    EXPECT_FALSE(fs::exists(t.Path / "BIG.TXT"));
    EXPECT_TRUE(fs::exists(t.Path / "SMALL.TXT"));

    r = Extract(t.Path, t.Path / "MISSING.EXE");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Output, "Cannot open the archive\r\n");
}

// The extra field of a part of a file cut over several archives.
Bytes PartField(uint32_t offset, const Bytes& whole, uint32_t wholeCrcFlip = 0) {
    Bytes f(kZipPartLength);
    PutLe16(&f[0], kZipPartId);
    PutLe16(&f[2], kZipPartDataLength);
    PutLe32(&f[4], offset);
    PutLe32(&f[8], static_cast<uint32_t>(whole.size()));
    PutLe32(&f[12], static_cast<uint32_t>(crc32(0, whole.data(), static_cast<uInt>(whole.size()))) ^
                        wholeCrcFlip);
    return f;
}

TEST(Extract, AFileCutOverArchivesIsJoinedOnlyWhole) {
    const Bytes whole = Random(100000, 21);
    const uint32_t cuts[] = {0, 30000, 70000, 100000};
    enum Fault { None, WholeCrc, PartCrc };
    // Three archives, one part each, the first with a file of its own too.
    auto archives = [&](Fault fault) {
        std::vector<Bytes> zips;
        for (int i = 0; i < 3; ++i) {
            // The middle part stored, the others deflated.
            Entry part{"DATA/BIG.DAT", Bytes(whole.begin() + cuts[i], whole.begin() + cuts[i + 1]),
                       i == 1 ? uint16_t{0} : uint16_t{8}};
            part.Attributes = 0x21;
            part.Extra = PartField(cuts[i], whole, fault == WholeCrc ? 1 : 0);
            std::vector<Entry> entries;
            if (i == 0) entries.push_back({"README.TXT", Text("read me\r\n")});
            entries.push_back(part);
            Bytes zip = MakeZip(Stub(), entries);
            if (fault == PartCrc && i == 2) {
                // The part's own CRC-32 in both records.
                zip[Stub().size() + 14] ^= 1;
                ++Central(zip, entries.size() - 1)->Crc[0];
            }
            zips.push_back(zip);
        }
        return zips;
    };
    struct Case {
        const char* What;
        std::vector<int> Order;
        Fault With;
        int LastStatus;
        bool Joined;
    } cases[] = {
        {"in order", {0, 1, 2}, None, kExtractOk, true},
        {"the middle part missing", {0, 2}, None, kExtractJoinFailed, false},
        {"the first part missing", {1, 2}, None, kExtractJoinFailed, false},
        {"a part twice", {0, 1, 1}, None, kExtractJoinFailed, false},
        {"a wrong whole CRC-32", {0, 1, 2}, WholeCrc, kExtractJoinFailed, false},
        {"a part failing its own CRC-32", {0, 1, 2}, PartCrc, kExtractCrcMismatch, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir t;
        std::vector<Bytes> zips = archives(c.With);
        Outcome last{};
        for (size_t i = 0; i < c.Order.size(); ++i) {
            const fs::path archive = t.Path / ("PART" + std::to_string(i) + ".EXE");
            WriteAll(archive, zips[c.Order[i]]);
            last = Extract(t.Path, archive);
            fs::remove(archive);
            // Nothing stands under the file's own name before the last part.
            if (i + 1 < c.Order.size()) {
                EXPECT_FALSE(fs::exists(t.Path / "DATA/BIG.DAT"));
            }
        }
        EXPECT_EQ(last.Status, c.LastStatus) << last.Output;
        EXPECT_EQ(fs::exists(t.Path / "DATA/BIG.DAT"), c.Joined);
        // The joined file goes, whether it took its name or failed.
        EXPECT_FALSE(fs::exists(t.Path / "DATA/BIG.$$$"));
        if (c.Joined) {
            EXPECT_EQ(ReadAll(t.Path / "DATA/BIG.DAT"), whole);
            // The attributes come with the last part: read-only here.
            EXPECT_EQ(fs::status(t.Path / "DATA/BIG.DAT").permissions() & fs::perms::owner_write,
                      fs::perms::none);
        } else if (c.LastStatus == kExtractJoinFailed) {
            EXPECT_NE(last.Output.find("Cannot join DATA\\BIG.DAT: "), std::string::npos)
                << last.Output;
        }
    }
}

TEST(Extract, APartOutsideItsWholeIsABadArchive) {
    TempDir t;
    const Bytes whole = Random(1000, 5);
    Entry part{"BIG.DAT", Bytes(whole.begin() + 600, whole.end())};
    part.Extra = PartField(700, whole);  // 400 bytes from 700 pass the 1000
    WriteAll(t.Path / "A.EXE", MakeZip(Stub(), {part}));
    Outcome r = Extract(t.Path, t.Path / "A.EXE");
    EXPECT_EQ(r.Status, kExtractBadArchive) << r.Output;
    EXPECT_FALSE(fs::exists(t.Path / "BIG.DAT"));
    EXPECT_FALSE(fs::exists(t.Path / "BIG.$$$"));
}

TEST(Extract, TheStubIsAnMzProgramOfOneSegment) {
    // DOS loads pages * 512 (less what the last page lacks) minus the
    // header: exactly the stub, never the ZIP behind it. CS:IP and SS:SP
    // put the image at offset 100h of the PSP's segment, as a .COM.
    const Bytes stub = Stub();
    ASSERT_GE(stub.size(), 32u);
    EXPECT_EQ(stub[0], 'M');
    EXPECT_EQ(stub[1], 'Z');
    const uint16_t lastPage = Le16(&stub[2]), pages = Le16(&stub[4]);
    EXPECT_EQ((pages - 1) * 512u + (lastPage ? lastPage : 512), stub.size());
    EXPECT_EQ(Le16(&stub[6]), 0);        // no relocations
    EXPECT_EQ(Le16(&stub[8]), 2);        // a 32-byte header
    EXPECT_EQ(Le16(&stub[14]), 0xFFF0);  // SS
    EXPECT_EQ(Le16(&stub[16]), 0xFFFE);  // SP
    EXPECT_EQ(Le16(&stub[20]), 0x0100);  // IP
    EXPECT_EQ(Le16(&stub[22]), 0xFFF0);  // CS
    // The image and the memory after it make the whole 64 KiB segment.
    const uint32_t imageParagraphs = static_cast<uint32_t>((stub.size() - 32 + 15) / 16);
    EXPECT_EQ(16u + imageParagraphs + Le16(&stub[10]), 0x1000u);
    // Every archive carries the stub: under 14 KiB, its inflater's tables,
    // the DOS name checks and the joining of a file cut over several
    // archives with it (a 360K diskette loses 3.9% to it).
    EXPECT_LT(stub.size(), 14u * 1024);
}

TEST(Extract, UsageErrors) {
    TempDir t;
    // The option goes in as the archive path, so it is the program's only argument.
    Outcome r = Extract(t.Path, "--bogus");
    EXPECT_EQ(r.Status, kExtractUsage);
}

}  // namespace
