/*
 * Holds one archive in an open file without a name: the constructor makes it, Fd gives access to
 * fill it, and Read copies its beginning back into memory.
 */
#include "tools/prep/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/prep/failure.h"
#include "tools/prep/pending_removal.h"

namespace kestral::prep {

ScratchFile::ScratchFile(const std::filesystem::path& dir) {
    fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {  // a file system without unnamed files
        std::string name = (dir / ".kestral-prep.XXXXXX").string();
        // The signals stay held until the name is unlinked, so an ending signal cannot leave the
        // file behind.
        SignalsHeld held;
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) unlink(name.c_str());
    }
    if (fd_ < 0)
        throw Failure(dir.string() +
                      ": cannot hold an archive while it is packed: " + std::strerror(errno));
}

ScratchFile::~ScratchFile() {
    close(fd_);
}

std::vector<uint8_t> ScratchFile::Read(uint64_t size, const std::string& name) const {
    std::vector<uint8_t> bytes(size);
    for (size_t done = 0; done < bytes.size();) {
        // pread takes its own offset, so reading back does not move the descriptor's position.
        ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ends before `size` bytes; without this case the loop would never
        // finish.
        if (n <= 0)
            throw Failure(name + ": cannot be read back: " +
                          (n == 0 ? "it became shorter" : std::strerror(errno)));
        done += static_cast<size_t>(n);
    }
    return bytes;
}

}  // namespace kestral::prep
