// What the tests of kestral-prep share: a scratch directory, the real
// built kestral-install to work on, and runs of the real kestral-prep.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestral::prep::test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it when the object goes.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path Write(std::string_view name, std::string_view text) const;
    // A copy of the built kestral-install, its mode kept.
    std::filesystem::path CopyOfInstaller(std::string_view name = "INSTALL.EXE") const;

  private:
    std::filesystem::path path_;
};

// A valid description that gives every text the shipped sample speaks in,
// so that it draws no warning.
std::string CleanDescription();

struct PrepRun {
    int Status = -1;
    std::string Out, Err;
};
// In a child just forked: becomes kestral-prep run with `args` (127 when
// it cannot be started); never returns.
[[noreturn]] void ExecPrep(const std::vector<std::string>& args);
// With `stdoutTo`, standard output goes to that file (such as /dev/full)
// and Out stays empty.
PrepRun RunPrep(const std::vector<std::string>& args, const std::filesystem::path& stdoutTo = {});

Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
mode_t ModeOf(const std::filesystem::path& path);
// Where the block starts in an executable's bytes, as the installer's own
// block test finds it.
size_t BlockOffset(const Bytes& file);

}  // namespace kestral::prep::test
