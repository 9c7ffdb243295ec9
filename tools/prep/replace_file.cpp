#include "tools/prep/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/prep/failure.h"
#include "tools/prep/pending_removal.h"

namespace kestral::prep {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& target, const std::string& what) {
    throw Failure(target.string() + ": " + what + ": " + std::strerror(errno));
}

// A temporary file that goes away unless it has been renamed into place,
// also when an ending signal comes first.
class TemporaryFile {
  public:
    explicit TemporaryFile(const fs::path& beside) {
        // In the target's own directory, so that the rename cannot cross
        // file systems and is the single step that replaces the file.
        name_ = (beside.parent_path() /
                 std::string(1, '.').append(beside.filename().string()).append(".XXXXXX"))
                    .string();
        SignalsHeld held;
        fd_ = mkstemp(name_.data());
        if (fd_ < 0) Fail(beside, "cannot create a temporary file beside it");
        if (!SetPending(name_, false)) {
            close(fd_);
            unlink(name_.c_str());
            errno = ENAMETOOLONG;
            Fail(beside, "cannot create a temporary file beside it");
        }
    }
    ~TemporaryFile() {
        SignalsHeld held;
        if (fd_ >= 0) close(fd_);
        if (!kept_) unlink(name_.c_str());
        ClearPending();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return fd_; }
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }
    // Renames the file over target: the name is forgotten in the same
    // step, so a signal finds either the temporary file or none.
    bool RenameOver(const fs::path& target) {
        SignalsHeld held;
        if (rename(name_.c_str(), target.c_str()) != 0) return false;
        kept_ = true;
        ClearPending();
        return true;
    }

  private:
    std::string name_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

void ReplaceFile(const fs::path& given, std::span<const uint8_t> bytes, mode_t mode) {
    ReplaceFileWith(given, mode, [&](int fd) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail(given, "cannot write the new file");
            done += static_cast<size_t>(n);
        }
    });
}

void ReplaceFileWith(const fs::path& given, mode_t mode, const std::function<void(int fd)>& fill) {
    fs::path target = given;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec) throw Failure(given.string() + ": " + ec.message());
    }
    if (target.parent_path().empty()) target = fs::path(".") / target;
    // Only a file is replaced: renaming over a device or a directory would
    // take it away.
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Failure(given.string() + ": not a regular file; only a file is written over");

    SignalCleanup cleanup;
    TemporaryFile temp(target);
    StopPoint("created");
    fill(temp.Fd());
    // mkstemp's 0600 would otherwise stand; the umask does not apply here.
    StopPoint("written");
    if (fchmod(temp.Fd(), mode & 07777) != 0) Fail(given, "cannot set the new file's mode");
    if (fsync(temp.Fd()) != 0) Fail(given, "cannot write the new file");
    if (!temp.Close()) Fail(given, "cannot write the new file");
    StopPoint("closed");
    if (!temp.RenameOver(target)) Fail(given, "cannot replace it");
    StopPoint("renamed");
    // The rename itself lasts only once the directory is on disk.
    int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace kestral::prep
