// The DOS programs kestral-prep puts on diskettes, found beside it in the
// build tree or in its installed share folder.
#pragma once

#include <filesystem>
#include <string>

namespace kestral::prep {

// The DOS extractor that opens every archive, or the DOS installer. Throws
// Failure listing the places looked at when none holds it.
std::filesystem::path DefaultStub();
std::filesystem::path DefaultInstaller();

}  // namespace kestral::prep
