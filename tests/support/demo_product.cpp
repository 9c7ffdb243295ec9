/*
 * Builds the demo's DOS product in a work folder and supplies what tests need to install it and
 * check the result. Description edits are plain text functions that BuildDemoProduct applies to
 * product.toml before it runs the filler generator and then the build, each through
 * CaptureCommand. A test then plays one of the scripts against the images and compares FileTree of
 * the target with DemoInstalledTree by way of TreeDifference. Nothing is shared between calls
 * except the folders on disk.
 */
#include "demo_product.h"

#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace kestral::e2e {

namespace fs = std::filesystem;

// Built by appending: GCC 12 at -O2 sees a false overlap in a literal put
// before a string (-Wrestrict).
std::string Quote(const fs::path& p) {
    // Inside single quotes the shell leaves spaces, $ and backslashes alone: /tmp/a b becomes
    // '/tmp/a b'.
    std::string quoted(1, '\'');
    return quoted.append(p.string()).append(1, '\'');
}

// The added 2>&1 binds to the last command of a pipeline or list only. Returns -1 when the pipe
// cannot be opened, `out` then left untouched, or when the shell did not exit normally.
int CaptureCommand(const std::string& command, std::string* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return -1;
    char buffer[4096];
    out->clear();
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out->append(buffer, n);
    // release() takes the pipe from its owner first, so it is closed once, here, where the status
    // can be read; the deleter serves only an early exit.
    int status = pclose(pipe.release());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RecordCrc(const std::string& bytes) {
    uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uInt>(bytes.size()));
    // Eight digits and the closing NUL; %08lX pads with zeros, so 0x1A2B gives 00001A2B.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lX", crc);
    return hex;
}

// The first pass finds missing and changed files, the second the extra ones.
std::string TreeDifference(const std::map<std::string, std::string>& installed,
                           const std::map<std::string, std::string>& expected) {
    std::string out;
    for (const auto& [file, bytes] : expected) {
        auto found = installed.find(file);
        if (found == installed.end())
            out += file + " was not installed\n";
        else if (found->second != bytes)
            out += file + " differs from its source\n";
    }
    for (const auto& entry : installed)
        if (!expected.count(entry.first)) out += entry.first + " was not expected\n";
    return out;
}

std::string ImageList(const fs::path& dist, int count) {
    std::string images;
    for (int n = 1; n <= count; ++n) {
        if (n > 1) images += ',';
        images += (dist / ("DISK" + std::to_string(n) + ".IMG")).string();
    }
    return images;
}

// `under` is put before the path as it stands, so it must bring its own slash: "DATA/" and
// SOUNDS.DAT give DATA/SOUNDS.DAT. Folders get no entry, so an empty one goes unnoticed; a missing
// root throws.
std::map<std::string, std::string> FileTree(const fs::path& root, const std::string& under) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[under + fs::relative(e.path(), root).string()] = ReadBytes(e.path());
    return files;
}

// Wants a fresh `work`: the recursive copy of BASE overwrites nothing and throws if its files are
// already there.
DemoProduct BuildDemoProduct(const fs::path& work, const std::string& prep,
                             std::string (*edit)(std::string),
                             const std::function<void(const fs::path&)>& prepare) {
    DemoProduct d;
    d.Product = work / "product";
    d.Dist = work / "dist";
    const fs::path demo = fs::path(KESTRAL_SOURCE_DIR) / "demo" / "dos";
    fs::create_directories(d.Product);
    std::string description = ReadBytes(demo / "product.toml");
    if (edit) description = edit(description);
    std::ofstream(d.Product / "product.toml", std::ios::binary) << description;
    fs::copy(demo / "BASE", d.Product / "BASE", fs::copy_options::recursive);
    d.Status = CaptureCommand(Quote(demo / "make-filler") + " " + Quote(d.Product), &d.Output);
    // Runs after the filler step, so `prepare` can add to the folders it made; a failed step skips
    // the rest and keeps its own output.
    if (d.Status == 0 && prepare) prepare(d.Product);
    if (d.Status == 0)
        d.Status = CaptureCommand(
            Quote(prep) + " build " + Quote(d.Product / "product.toml") + " -o " + Quote(d.Dist),
            &d.Output);
    return d;
}

std::map<std::string, std::string> DemoInstalledTree(const fs::path& product) {
    std::map<std::string, std::string> expected = FileTree(product / "BASE");
    // merge keeps the entry already present, so on an equal path BASE wins over DATA1, and DATA1
    // over DATA2.
    expected.merge(FileTree(product / "DATA1", "DATA/"));
    expected.merge(FileTree(product / "DATA2", "DATA/"));
    return expected;
}

const char* const DemoInstallScript = R"(expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
insert A 2
expect Install the sounds and the music?
key Enter
expect Remove Disk 2
insert A 3
expect Update your CONFIG.SYS?
key Enter
expect Update your AUTOEXEC.BAT?
key Enter
expect ReBoot your Computer System ?
key Esc
expect Installation Complete - Press any key to continue
key Enter
)";

std::string WithoutStartupOffers(std::string description) {
    size_t from = description.find("[config_sys]");
    size_t to = description.find("[build]");
    // Everything from [config_sys] up to [build] is replaced, so the first must stand before the
    // second; with either missing the description comes back unchanged.
    if (from == std::string::npos || to == std::string::npos) return description;
    return description.replace(from, to - from, R"([config_sys]
files = 0
buffers = 0
lines = []
notes = []

[autoexec_bat]
remark_out_existing = false
add_target_to_path = false
lines = []

[restart]
ask = false

)");
}

const char* const DemoInstallScriptWithoutOffers = R"(expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
insert A 2
expect Install the sounds and the music?
key Enter
expect Remove Disk 2
insert A 3
expect Installation Complete - Press any key to continue
key Enter
)";

const char* const DemoLayoutFreeScript = R"(expect Press <Enter> to begin installation
key Enter
insert A asked always
expect Install the sounds and the music?
key Enter
expect Installation Complete - Press any key to continue
key Enter
)";

const char* const ManyDisketteScript = R"(expect Press <Enter> to begin installation
key Enter
insert A asked always
expect Installation Complete - Press any key to continue
key Enter
)";

std::string For720K(std::string description) {
    description = WithoutStartupOffers(description);
    const std::string size = "diskette = \"360K\"";
    size_t at = description.find(size);
    if (at != std::string::npos) description.replace(at, size.size(), "diskette = \"720K\"");
    return description;
}

std::string WithSetupExe(std::string description) {
    // Appended at the end, the key belongs to the last TOML table of the description.
    return WithoutStartupOffers(description) + "installer = \"SETUP.EXE\"\n";
}

std::string WithUninstall(std::string description) {
    // A pure insertion, zero characters replaced; without a [build] heading replace throws
    // std::out_of_range.
    return description.replace(description.find("[build]"), 0, "[uninstall]\n\n");
}

SpannedProduct BuildSpannedProduct(const fs::path& work, const std::string& prep) {
    auto edit = [](std::string description) {
        description = WithoutStartupOffers(description);
        const std::string asked = "question = \"Install the sounds and the music?\"";
        size_t at = description.find(asked);
        if (at != std::string::npos) description.replace(at, asked.size(), "question = \"\"");
        return description;
    };
    auto prepare = [](const fs::path& product) {
        // Random bytes, then lines that deflate well: parts both stored
        // and deflated.
        std::string data;
        // A fixed seed gives the same bytes on every run. The product wraps at 32 bits, and bits
        // 16 to 23 are taken because the low bits of such a generator repeat soon.
        uint32_t seed = 12345;
        while (data.size() < SpannedFileSize / 2) {
            seed = seed * 1103515245u + 12345u;
            data += static_cast<char>(seed >> 16);
        }
        for (int line = 0; data.size() < SpannedFileSize; ++line)
            data += "record " + std::to_string(line) + " of the atlas\r\n";
        // The last line may run past the size; this cuts the file to exactly SpannedFileSize.
        data.resize(SpannedFileSize);
        std::ofstream(product / "DATA1" / "ATLAS.DAT", std::ios::binary) << data;
    };
    SpannedProduct d;
    // Fills the base part only, so Diskettes starts at 0 and counts up to the first missing image.
    static_cast<DemoProduct&>(d) = BuildDemoProduct(work, prep, edit, prepare);
    while (fs::exists(d.Dist / ("DISK" + std::to_string(d.Diskettes + 1) + ".IMG"))) ++d.Diskettes;
    return d;
}

std::string SpannedInstallScript(int diskettes) {
    std::string script = "expect Press <Enter> to begin installation\nkey Enter\n";
    // Three diskettes give two swaps: Remove Disk 1, insert 2, Remove Disk 2, insert 3. One
    // diskette gives none.
    for (int n = 2; n <= diskettes; ++n)
        script.append("expect Remove Disk ")
            .append(std::to_string(n - 1))
            .append("\ninsert A ")
            .append(std::to_string(n))
            .append("\n");
    return script.append("expect Installation Complete - Press any key to continue\nkey Enter\n");
}

}  // namespace kestral::e2e
