/*
 * Makes altered copies of an installer. Text, Byte and Archive only queue bytes with offsets
 * counted from the start of the configuration block; WriteFrom reads the source file, finds the
 * block and lays the queued bytes over it. The queue is left unchanged, so one object can write
 * several copies.
 */
#include "patched_installer.h"

#include "block_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestral::e2e {

PatchedInstaller& PatchedInstaller::Text(size_t offset, size_t capacity, const std::string& cp437) {
    if (cp437.size() > capacity) throw std::invalid_argument("text longer than its field");
    // The whole field is replaced, length byte first and zeros after the text, so nothing of a
    // longer old text remains: "AB" with capacity 12 gives 2, A, B and ten zeros.
    std::vector<uint8_t> bytes(capacity + 1, 0);
    bytes[0] = static_cast<uint8_t>(cp437.size());
    std::copy(cp437.begin(), cp437.end(), bytes.begin() + 1);
    patches_.emplace_back(offset, bytes);
    return *this;
}

PatchedInstaller& PatchedInstaller::Byte(size_t offset, uint8_t value) {
    patches_.emplace_back(offset, std::vector<uint8_t>{value});
    return *this;
}

PatchedInstaller& PatchedInstaller::Archive(int k, const std::string& file,
                                            const std::string& subDir,
                                            const std::string& question) {
    // k counts from 1. An entry is three texts with their length bytes, 13 + 41 + 41 = 95 bytes,
    // so archive 2 starts at 108 + 95 = 203.
    size_t entry = 0x006C + 95 * static_cast<size_t>(k - 1);
    return Text(entry, 12, file).Text(entry + 13, 40, subDir).Text(entry + 54, 40, question);
}

std::filesystem::path PatchedInstaller::Write(const std::filesystem::path& dir) const {
    auto path = dir / "kestral-install";
    WriteFrom(KESTRAL_INSTALL_PATH, path);
    // A file made by ofstream is not executable, so this has to follow the write.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

void PatchedInstaller::WriteFrom(const std::filesystem::path& from,
                                 const std::filesystem::path& path) const {
    std::ifstream in(from, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    size_t base = BlockStart(file);
    // Applied in the order queued, so where two patches overlap the later one wins.
    for (const auto& [offset, bytes] : patches_)
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(base + offset));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
}

}  // namespace kestral::e2e
