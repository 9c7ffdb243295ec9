// The installer executable as a file of bytes, and the configuration block
// inside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestral::prep {

// "0x4C3C0": offsets as a hex dump shows them.
std::string HexOffset(size_t offset);

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);

// The offset of the block in the file: found by its opening marker, which
// must occur exactly once, with the closing marker at its own offset behind
// it. Throws Failure naming `name` otherwise.
size_t LocateBlock(std::span<const uint8_t> file, const std::string& name);

}  // namespace kestral::prep
