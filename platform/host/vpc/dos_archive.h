// The DOS programs the virtual PC can run although it runs no DOS code: our
// own self-extracting archives, whose work the host's kestral-extract does
// from the same ZIP part.
#pragma once

#include <string>

// An MZ program with data behind the image DOS loads, ending in a ZIP
// archive's end record: the extractor stub followed by its ZIP, as
// kestral-prep packs it.
bool IsSelfExtractingArchive(const std::string& hostPath);

// The host's kestral-extract: beside the running executable (so the build
// tree's beside the build's kestral-install, an installed one in the same
// bin/), else the first on the host's PATH. Empty when there is none.
std::string ExtractorPath();
