// Writing a file so that a failure leaves the old one whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace kestral::prep {

// Writes the bytes to a new file beside `target`, with the permission bits
// of `mode`, and renames it over `target` (the file a symbolic link points
// to, for a link). Throws Failure, leaving `target` as it was.
void ReplaceFile(const std::filesystem::path& target, std::span<const uint8_t> bytes, mode_t mode);

}  // namespace kestral::prep
