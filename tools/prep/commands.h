// The commands of kestral-prep. Each returns the exit status: 0 done,
// 1 refused, with the reasons on `err`.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace kestral::prep {

constexpr int Refused = 1;

// Writes the shipped defaults as a description, to `file` or, when it is
// empty, to `out`. An existing file is kept unless `overwrite`.
int InitCommand(const std::filesystem::path& file, bool overwrite, std::ostream& out,
                std::ostream& err);
int ShowCommand(const std::filesystem::path& executable, std::ostream& out, std::ostream& err);
// Warnings go to `err` too; `strict` refuses a description that draws one.
int CheckCommand(const std::filesystem::path& description, bool strict, std::ostream& out,
                 std::ostream& err);
// Writes the executable with the described block to `output`, which may be
// the executable itself.
int ApplyCommand(const std::filesystem::path& description, const std::filesystem::path& executable,
                 const std::filesystem::path& output, bool strict, std::ostream& err);

}  // namespace kestral::prep
