// The extractor on any bytes as its archive, unpacking into a real folder
// that holds planted links: a folder linked out, a file linked out, a hard
// link to a file outside, each answered Y when asked. Whatever the records
// say (names, overlapping or lying offsets and sizes), nothing outside the
// folder changes, nothing half-written is left, and every name made is one
// the extractor's rule takes and DOS keeps as it stands, as the virtual PC
// reads DOS names: both homes make the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/host/extract/door.h"
#include "platform/host/vpc/dos_names.h"
#include "zip/dos_name.h"
#include "zip/extract.h"

namespace fs = std::filesystem;

namespace {

const char kSentinel[] = "outside the target\r\n";

struct Sandbox {
    fs::path Root, Target, Outside, Archive, Answers;
    Sandbox() {
        char pattern[] = "/tmp/kestral-extract-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        Root = pattern;
        Target = Root / "target";
        Outside = Root / "outside";
        Archive = Root / "ARCHIVE.EXE";
        Answers = Root / "answers";
        fs::create_directories(Outside);
        std::ofstream(Outside / "SENTINEL.TXT") << kSentinel;
        std::ofstream(Outside / "HARD.TXT") << kSentinel;
        std::ofstream(Answers) << std::string(4096, 'Y');
        // The progress lines are of no interest here.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    void Plant() const {
        std::error_code ec;
        fs::remove_all(Target, ec);
        fs::create_directories(Target);
        fs::create_directory_symlink(Outside, Target / "LINK");
        fs::create_symlink(Outside / "SENTINEL.TXT", Target / "FILE.TXT");
        fs::create_hard_link(Outside / "HARD.TXT", Target / "HARD.TXT");
    }
};

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The extractor's rule and the virtual PC's reading of DOS names agree: a
// name the rule takes is one DOS keeps exactly, and a name DOS keeps exactly
// is taken, unless it is a device or holds what the rule refuses on
// purpose (a blank, which DOS's own commands cannot type; a byte of 7Fh or
// above, whose upper case depends on the code page).
void CheckRulesAgree(const std::string& part) {
    std::string upper = part;
    char bad = 0;
    const DosNameFault fault = DosNamePart(upper.data(), static_cast<uint16_t>(upper.size()), &bad);
    std::string kept;
    const bool keptAsItIs = MakeDosName(part, false, &kept) && kept == upper;
    if (fault == DosNameFault::None) {
        FUZZ_CHECK(keptAsItIs, "\"%s\" kept as \"%s\"", part.c_str(), kept.c_str());
        FUZZ_CHECK(HostEntryDosName(upper, &kept) && kept == upper, "\"%s\" unseen by DOS",
                   upper.c_str());
        return;
    }
    bool plain = true;
    for (char c : part) plain = plain && c != ' ' && static_cast<unsigned char>(c) < 0x7F;
    FUZZ_CHECK(!keptAsItIs || !plain || fault == DosNameFault::Device,
               "\"%s\" refused (%d), but DOS keeps it", part.c_str(), static_cast<int>(fault));
}

void CheckTree(const fs::path& dir, const std::string& under) {
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const std::string path = under + name;
        const auto status = fs::symlink_status(e.path());
        if (path == "LINK" || path == "FILE.TXT") {
            FUZZ_CHECK(fs::is_symlink(status), "%s no longer a link", path.c_str());
            continue;
        }
        FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status), "%s: neither",
                   path.c_str());
        std::string upper = name;
        char bad = 0;
        FUZZ_CHECK(DosNamePart(upper.data(), static_cast<uint16_t>(upper.size()), &bad) ==
                           DosNameFault::None &&
                       upper == name,
                   "%s made, a name the rule refuses", path.c_str());
        CheckRulesAgree(name);
        if (fs::is_directory(status)) CheckTree(e.path(), path + "/");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox box;
    // The rules agree on names straight from the input too.
    std::string text(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
    for (size_t start = 0, slash; start <= text.size(); start = slash + 1) {
        slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        CheckRulesAgree(text.substr(start, slash - start));
    }

    box.Plant();
    {
        std::ofstream out(box.Archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    int answers = open(box.Answers.c_str(), O_RDONLY);
    dup2(answers, STDIN_FILENO);
    close(answers);
    const fs::path back = fs::current_path();
    fs::current_path(box.Target);
    SetExtractArchive(box.Archive.c_str());
    const uint8_t status = ExtractArchive();
    fs::current_path(back);

    FUZZ_CHECK(status <= kExtractCannotCreate, "status %u", status);
    FUZZ_CHECK(Contents(box.Outside / "SENTINEL.TXT") == kSentinel, "written through FILE.TXT");
    FUZZ_CHECK(Contents(box.Outside / "HARD.TXT") == kSentinel, "written through HARD.TXT");
    FUZZ_CHECK((fs::status(box.Outside / "HARD.TXT").permissions() & fs::perms::owner_write) !=
                   fs::perms::none,
               "the mode of HARD.TXT changed through its link");
    int count = 0;
    for (const auto& e : fs::directory_iterator(box.Outside)) {
        (void)e;
        ++count;
    }
    FUZZ_CHECK(count == 2, "%d entries outside", count);
    CheckTree(box.Target, "");
    return 0;
}
