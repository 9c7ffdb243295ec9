#include "tools/prep/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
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
    "Check it with: kestral-prep check FILE\n"
    "Apply it with: kestral-prep apply FILE INSTALL.EXE -o PRODUCT.EXE";

// The composed block, or nullopt after reporting what is wrong.
std::optional<Block> Described(const fs::path& description, std::ostream& err) {
    Problems problems;
    auto block = ReadDescription(description, problems);
    err << problems.Report(description.string());
    return block;
}

}  // namespace

int InitCommand(const fs::path& file, bool overwrite, std::ostream& out, std::ostream& err) {
    std::string text = DescribeBlock(ShippedBlock(), InitHeading);
    if (file.empty()) {
        out << text;
        return 0;
    }
    std::error_code ec;
    if (!overwrite && fs::exists(file, ec)) {
        err << file.string() << ": exists already; --force writes over it\n";
        return Refused;
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << text;
    stream.close();
    if (!stream) {
        err << file.string() << ": cannot be written: " << std::strerror(errno) << "\n";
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

int CheckCommand(const fs::path& description, std::ostream& out, std::ostream& err) {
    try {
        if (!Described(description, err)) return Refused;
        out << description.string() << ": a valid description\n";
        return 0;
    } catch (const Failure& f) {
        err << f.what() << "\n";
        return Refused;
    }
}

int ApplyCommand(const fs::path& description, const fs::path& executable, const fs::path& output,
                 std::ostream& err) {
    try {
        auto block = Described(description, err);
        if (!block) {
            err << "kestral-prep: nothing written\n";
            return Refused;
        }
        std::vector<uint8_t> file = ReadWholeFile(executable);
        size_t base = LocateBlock(file, executable.string());
        std::copy(block->begin(), block->end(), file.begin() + static_cast<long>(base));
        // The texts cannot hold a marker, but the block's first bytes meet
        // the file's bytes before it.
        LocateBlock(file, output.string() + " (as it would be written)");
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
