#pragma once

#include <filesystem>
#include <string_view>

namespace kestral::e2e {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when
// the object goes. Tests map DOS drives onto these, so nothing a run writes can
// outlive the test or leak into the next one.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a file at a path relative to the directory, making the folders on
    // the way; returns its full path.
    std::filesystem::path Write(std::string_view relative, std::string_view contents) const;

  private:
    std::filesystem::path path_;
};

}  // namespace kestral::e2e
