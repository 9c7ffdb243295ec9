// The configuration block as the bytes it is in the executable file, laid
// out by installer/config.h, whose static_asserts make that layout the file
// format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer/config.h"

namespace kestral::prep {

constexpr size_t BlockSize = sizeof(struct InstallConfig);
using Block = std::array<uint8_t, BlockSize>;

// Each marker is a counted string: a length byte of 8, then its text.
constexpr size_t OpeningMarkerAt = offsetof(struct InstallConfig, OpeningMarker);
constexpr size_t ClosingMarkerAt = offsetof(struct InstallConfig, ClosingMarker);
constexpr std::string_view OpeningMarkerText = "KESTRAL1";
constexpr std::string_view ClosingMarkerText = "KESTRAL2";

// The block as the installer ships it.
const Block& ShippedBlock();

}  // namespace kestral::prep
