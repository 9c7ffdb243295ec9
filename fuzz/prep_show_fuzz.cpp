// kestral-prep's description through compose and show. Two inputs: a
// block changed anywhere (as show finds it in someone's executable), and
// a description (as a distributor writes it). Properties: the description
// show prints for any block it can find composes back to that block byte
// for byte; a description that composes gives a block whose show composes
// to the same block again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <toml++/toml.h>

#include "fuzz/fuzz_check.h"
#include "tools/prep/block.h"
#include "tools/prep/compose.h"
#include "tools/prep/describe.h"
#include "tools/prep/executable.h"
#include "tools/prep/failure.h"

using namespace kestral::prep;

namespace {

std::optional<Block> Compose(const std::string& text, Problems& problems) {
    try {
        return ComposeBlock(toml::parse(text), problems);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

void ShowThenApply(const Block& block) {
    std::string shown = DescribeBlock(block, "fuzz");
    Problems problems;
    std::optional<Block> back;
    try {
        back = ComposeBlock(toml::parse(shown), problems);
    } catch (const toml::parse_error& e) {
        FUZZ_CHECK(false, "show printed no TOML: %s at line %u\n%s",
                   std::string(e.description()).c_str(), e.source().begin.line, shown.c_str());
    }
    std::string report = problems.Report("shown");
    FUZZ_CHECK(back.has_value(), "apply refuses what show printed:\n%s", report.c_str());
    for (size_t i = 0; i < BlockSize; ++i)
        FUZZ_CHECK((*back)[i] == block[i], "byte %zu: %02X shown, %02X applied\n%s", i, block[i],
                   (*back)[i], shown.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        Problems problems;
        auto block =
            Compose(std::string(reinterpret_cast<const char*>(data + 1), size - 1), problems);
        if (block) ShowThenApply(*block);
        return 0;
    }
    // Three bytes a change: the offset, then the byte put there.
    Block block = ShippedBlock();
    for (size_t i = 1; i + 3 <= size; i += 3) {
        size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % BlockSize;
        block[at] = data[i + 2];
    }
    // A block show cannot find in a file is never shown.
    try {
        LocateBlock(block, "fuzz");
    } catch (const Failure&) {
        return 0;
    }
    ShowThenApply(block);
    return 0;
}
