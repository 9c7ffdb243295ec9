/*
 * Finds the configuration block in an installer's bytes by searching for the opening marker's text
 * and stepping back by that text's offset within InstallConfig.
 */
#include "block_file.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "installer/config.h"

namespace kestral::e2e {

size_t OpeningMarkerTextOffset() {
    return offsetof(struct InstallConfig, OpeningMarker) + 1;
}

std::vector<size_t> OpeningMarkerTexts(const std::vector<uint8_t>& file) {
    const std::string marker = "KESTRAL1";
    std::vector<size_t> at;
    for (auto hit = file.begin();
         (hit = std::search(hit, file.end(), marker.begin(), marker.end())) != file.end(); ++hit)
        at.push_back(static_cast<size_t>(hit - file.begin()));
    return at;
}

size_t BlockStart(const std::vector<uint8_t>& file) {
    std::vector<size_t> at = OpeningMarkerTexts(file);
    // A first hit nearer the front than the offset cannot lie in a whole block, and the
    // subtraction below would wrap around.
    if (at.empty() || at[0] < OpeningMarkerTextOffset())
        throw std::runtime_error("no configuration block");
    return at[0] - OpeningMarkerTextOffset();
}

}  // namespace kestral::e2e
