#include "platform/host/app/diskette_images.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/host/common/fat_folder.h"
#include "platform/host/common/fat_volume.h"

namespace fs = std::filesystem;

namespace {

// The private folder the images of this run are unpacked into, made at the
// first image and removed with all below it when the program ends. A child
// forked from this process that ends through exit() must not take it away
// from under the run: only the process that made it removes it.
class UnpackRoot {
  public:
    ~UnpackRoot() {
        std::error_code ec;
        if (!path_.empty() && getpid() == owner_) fs::remove_all(path_, ec);
    }
    bool Make(std::string* error) {
        if (!path_.empty()) return true;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestral-install-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            *error = "cannot make a folder for the diskette images in " + pattern;
            return false;
        }
        path_ = pattern;
        owner_ = getpid();
        return true;
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    pid_t owner_ = 0;
};

UnpackRoot root;

}  // namespace

bool IsDisketteImage(const std::string& medium) {
    struct stat st {};
    return stat(medium.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool UnpackDisketteImage(const std::string& image, char drive, size_t index, std::string* folder,
                         std::string* error) {
    FatVolume volume;
    std::string why;
    if (!ReadFatImage(image, 0, &volume, &why)) {
        *error = "'" + image + "' is neither a folder nor a FAT diskette image: " + why;
        return false;
    }
    if (!root.Make(error)) return false;
    fs::path dir = fs::path(root.Path()) / (std::string(1, drive) + std::to_string(index + 1)) /
                   fs::path(image).filename();
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<std::string> changed;
    if (ec || !WriteBackToFolder(FatVolume{}, volume, dir.string(), {}, &why, &changed)) {
        *error = "cannot unpack '" + image + "': " + (ec ? ec.message() : why);
        return false;
    }
    *folder = dir.string();
    return true;
}
