#include "tools/prep/block.h"

#include <cstring>

namespace kestral::prep {

const Block& ShippedBlock() {
    // Copied from the installer's own initialised data, linked in from the
    // core, so that the shipped defaults have one home. Nothing in this tool
    // runs the installer, so the two window attributes it rewrites at start
    // are still as shipped.
    static const Block shipped = [] {
        Block b;
        std::memcpy(b.data(), &InstallConfig, BlockSize);
        return b;
    }();
    return shipped;
}

}  // namespace kestral::prep
