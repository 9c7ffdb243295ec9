/*
 * Turns a diskette image into an ordinary folder: the image is read into memory first, so a bad
 * one fails before any folder is made, then written out under one temporary root. That root is
 * shared by the run's images and made on first need.
 */
#include "platform/host/app/diskette_images.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/host/common/fat_folder.h"
#include "platform/host/common/fat_volume.h"
#include "platform/host/common/run_folder.h"

namespace fs = std::filesystem;

namespace {

// The private folder the images of this run are unpacked into, made at the
// first image and removed with all below it when the program ends.
std::optional<RunFolder> root;

bool MakeRoot(std::string* error) {
    if (root) return true;
    root.emplace("kestral-install");
    if (!root->Path().empty()) return true;
    // Left set with an empty path, root would pass the test at the top as a success on the next
    // call.
    root.reset();
    const char* tmp = std::getenv("TMPDIR");
    *error = std::string("cannot make a folder for the diskette images in ") +
             (tmp && *tmp ? tmp : "/tmp");
    return false;
}

}  // namespace

// Symbolic links are followed; a path that stat cannot examine gives false.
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
    if (!MakeRoot(error)) return false;
    // Drive A, index 0 and x/disk.img give A1/disk.img under the root, so images with equal file
    // names stay apart.
    fs::path dir = fs::path(root->Path()) / (std::string(1, drive) + std::to_string(index + 1)) /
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
