// The host side of the extractor's door: which archive it reads (on DOS the
// program's own file; on the host a file named on the command line).
#pragma once

void SetExtractArchive(const char* path);
