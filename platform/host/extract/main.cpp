// kestral-extract: unpacks one of our self-extracting archives (or any ZIP
// archive of stored and deflated entries) into the current directory, as
// the archive's own program does on DOS. The virtual PC runs it for such an
// archive; progress goes to the standard output, the overwrite question
// reads one byte of the standard input.
//
//   kestral-extract ARCHIVE
// Exit status: as the DOS program's (zip/extract.h), 2 for a usage error.
#include <csignal>
#include <cstring>
#include <iostream>

#include "kestral_version.h"
#include "platform/host/extract/door.h"
#include "zip/extract.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << "usage: kestral-extract ARCHIVE\n"
                     "Unpacks ARCHIVE into the current directory, asking before it replaces a "
                     "file.\n";
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "kestral-extract " << KESTRAL_VERSION << "\n";
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::cerr << "kestral-extract: usage: kestral-extract ARCHIVE\n";
        return kExtractUsage;
    }
    // A file-size limit is a full disk to us, not a signal that ends the run.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveUnfinishedFileOnEndSignals();
    SetExtractArchive(argv[1]);
    int status = ExtractArchive();
    FlushExtractOutput();
    return status;
}
