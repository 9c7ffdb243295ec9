// A copy of kestral-install with fields of its configuration block changed,
// for tests that need a product other than the shipped one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestral::e2e {

class PatchedInstaller {
  public:
    // A counted text at a block offset with its capacity.
    PatchedInstaller& Text(size_t offset, size_t capacity, const std::string& cp437);
    PatchedInstaller& Byte(size_t offset, uint8_t value);
    // Archive k (1-based): file name, subdirectory and question.
    PatchedInstaller& Archive(int k, const std::string& file, const std::string& subDir = "",
                              const std::string& question = "");
    // Writes the copy into `dir`; its path.
    std::filesystem::path Write(const std::filesystem::path& dir) const;
    // Patches a copy of another build of the installer (the DOS build's
    // INSTALL.COM) and writes it to `out`.
    void WriteFrom(const std::filesystem::path& from, const std::filesystem::path& out) const;

  private:
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches_;
};

}  // namespace kestral::e2e
