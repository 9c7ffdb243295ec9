/*
 * Carries out the init, show, check and apply commands, which move between a written description
 * and the configuration block inside an installer executable. Check and apply compose the block
 * through the same helper, so they report and refuse the same descriptions; show goes the other
 * way, from the block found in an executable back to a description. Apply builds the whole new
 * file in memory and replaces the output as its last step. In show, check and apply a Failure
 * thrown on the way becomes a message on `err` and the status Refused.
 */
#include "tools/prep/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "tools/prep/describe.h"
#include "tools/prep/description_file.h"
#include "tools/prep/executable.h"
#include "tools/prep/failure.h"
#include "tools/prep/replace_file.h"

namespace kestral::prep {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view InitHeading =
    "An installer described for kestral-prep: the shipped defaults, to be edited.\n"
    "The texts marked SAMPLE describe a sample product: replace each with your own.\n"
    "Put the files of each archive in its source folder beside this file, then\n"
    "build the diskettes with: kestral-prep build FILE -o dist\n"
    "Check it with: kestral-prep check FILE\n"
    "Apply it alone with: kestral-prep apply FILE INSTALL.EXE -o PRODUCT.EXE";

// The composed block, or nullopt after reporting what is wrong; under
// `strict` a warning refuses it too.
std::optional<Block> Described(const fs::path& description, bool strict, std::ostream& err,
                               Problems* found = nullptr) {
    // Without a list from the caller a local one collects the problems, so the reports below work
    // alike in both cases. Check passes its own because it counts the warnings afterwards.
    Problems own;
    Problems& problems = found ? *found : own;
    auto block = ReadDescription(description, problems);
    err << problems.Report(description.string()) << problems.WarningReport(description.string());
    // Strictness is weighed for a composed block alone; a description with faults has none and is
    // refused already.
    if (block && strict && problems.WarningCount() > 0) {
        err << description.string() << ": refused under --strict: " << problems.WarningCount()
            << (problems.WarningCount() == 1 ? " warning" : " warnings") << "\n";
        return std::nullopt;
    }
    return block;
}

// The text written to `file`, or the reason it could not be, such as a full
// disk.
std::string WriteText(const fs::path& file, const std::string& text) {
    // O_TRUNC matters when the new text is shorter than the old file, whose tail would otherwise
    // stay behind it.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    size_t done = 0;
    // write may take fewer bytes than asked: if 4096 of 5000 are taken, the next round starts at
    // 4096 with 904 left. A call interrupted by a signal is simply made again.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The reason is copied before close, which may set errno itself.
            std::string why = std::strerror(errno);
            close(fd);
            return why;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a full disk or quota first at close, so its result counts as part
    // of the writing.
    if (close(fd) != 0) return std::strerror(errno);
    return "";
}

}  // namespace

int InitCommand(const fs::path& file, bool overwrite, std::ostream& out, std::ostream& err) {
    std::string text = DescribeBlock(ShippedBlock(), InitHeading, DescribeAs::AsTemplate);
    if (file.empty()) {
        out << text;
        return 0;
    }
    // With an error code, exists returns false instead of throwing when the path cannot be
    // examined; WriteText then meets the same obstacle and gives the reason.
    std::error_code ec;
    if (!overwrite && fs::exists(file, ec)) {
        err << file.string() << ": exists already; --force writes over it\n";
        return Refused;
    }
    std::string why = WriteText(file, text);
    if (!why.empty()) {
        err << file.string() << ": cannot be written: " << why << "\n";
        return Refused;
    }
    return 0;
}

int ShowCommand(const fs::path& executable, std::ostream& out, std::ostream& err) {
    try {
        std::vector<uint8_t> file = ReadWholeFile(executable);
        size_t base = LocateBlock(file, executable.string());
        Block block;
        std::copy_n(file.begin() + static_cast<long>(base), BlockSize, block.begin());
        out << DescribeBlock(block, "The configuration block of " + executable.string() +
                                        ", at offset " + HexOffset(base) + ".");
        return 0;
    } catch (const Failure& f) {
        err << f.what() << "\n";
        return Refused;
    }
}

int CheckCommand(const fs::path& description, bool strict, std::ostream& out, std::ostream& err) {
    try {
        Problems problems;
        if (!Described(description, strict, err, &problems)) return Refused;
        size_t warnings = problems.WarningCount();
        out << description.string() << ": a valid description";
        if (warnings) out << ", with " << warnings << (warnings == 1 ? " warning" : " warnings");
        out << "\n";
        return 0;
    } catch (const Failure& f) {
        err << f.what() << "\n";
        return Refused;
    }
}

int ApplyCommand(const fs::path& description, const fs::path& executable, const fs::path& output,
                 bool strict, std::ostream& err) {
    try {
        auto block = Described(description, strict, err);
        if (!block) {
            err << "kestral-prep: nothing written\n";
            return Refused;
        }
        // The executable is read whole before anything is written, which lets `output` name the
        // executable itself.
        std::vector<uint8_t> file = ReadWholeFile(executable);
        size_t base = LocateBlock(file, executable.string());
        // The block is overwritten in place, so the file keeps its length and everything around
        // the block stays where it was.
        std::copy(block->begin(), block->end(), file.begin() + static_cast<long>(base));
        // The texts cannot hold a marker, but the block's first bytes meet
        // the file's bytes before it.
        LocateBlock(file, output.string() + " (as it would be written)");
        // The mode handed on is that of the executable, not of an older file at `output`. It is
        // read before the replacing, as the two may be one file.
        struct stat st {};
        if (stat(executable.c_str(), &st) != 0)
            throw Failure(executable.string() + ": " + std::strerror(errno));
        ReplaceFile(output, file, st.st_mode);
        return 0;
    } catch (const Failure& f) {
        err << f.what() << "\n"
            << "kestral-prep: nothing written\n";
        return Refused;
    }
}

}  // namespace kestral::prep
