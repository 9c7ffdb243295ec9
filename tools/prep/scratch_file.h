// An archive made before the diskettes are written: a file without a name,
// in the folder the output goes into, so that it takes the room the output
// will and goes with the process however that ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestral::prep {

class ScratchFile {
  public:
    // Throws Failure when `dir` can hold no such file.
    explicit ScratchFile(const std::filesystem::path& dir);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    int Fd() const { return fd_; }
    // The first `size` bytes, for the diskette `name` goes on.
    std::vector<uint8_t> Read(uint64_t size, const std::string& name) const;

  private:
    int fd_;
};

}  // namespace kestral::prep
