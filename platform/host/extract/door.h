// The host side of the extractor's door: which archive it reads (on DOS the
// program's own file; on the host a file named on the command line).
#pragma once

void SetExtractArchive(const char* path);

// A child of the installer is ended by a signal when the run ends under it
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT): the file being written goes with it,
// and the signal then ends the program as it would have.
void RemoveUnfinishedFileOnEndSignals();

// What the extractor said and still holds, written out: at its end.
void FlushExtractOutput();
