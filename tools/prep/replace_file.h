// Writing a file so that a failure leaves the old one whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace kestral::prep {

// Writes the bytes to a new file beside `target`, with the permission bits
// of `mode`, and renames it over `target` (the file a symbolic link points
// to, for a link). Throws Failure, leaving `target` as it was.
void ReplaceFile(const std::filesystem::path& target, std::span<const uint8_t> bytes, mode_t mode);

// The same, with the new file's contents written by `fill` to the file
// descriptor it is given (open for reading and writing, empty), so that
// a large file never needs to be whole in memory.
void ReplaceFileWith(const std::filesystem::path& target, mode_t mode,
                     const std::function<void(int fd)>& fill);

}  // namespace kestral::prep
