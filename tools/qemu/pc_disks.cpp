/*
 * Makes the disk images of a run from host folders and diskette images, and carries the fixed
 * disks' changes back afterwards. BuildPcDisks reads the boot code, writes one image for each
 * fixed disk and then prepares the diskettes, recording everything in PcDisks. WriteBackPcDisks
 * needs that same record: it compares each finished image with the Before volume kept at build
 * time and passes on the LeftOut names. Diskettes have no way back, so what the PC writes on them
 * stays in the work folder.
 */
#include "tools/qemu/pc_disks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/common/fat_folder.h"
#include "platform/host/common/little_endian.h"
#include "platform/host/common/run_folder.h"
#include "tools/prep/fat12_image.h"

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The file of `dir` whose name is `name` whatever its case; empty when none.
std::string FindCaseless(const std::string& dir, const std::string& name) {
    std::error_code ec;
    // Only the entry's name is raised to upper case, so callers must pass `name` in upper case
    // already. A folder that cannot be opened gives an empty range, and so the same empty result
    // as a missing file.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (Upper(e.path().filename().string()) == name && e.is_regular_file(ec))
            return e.path().string();
    return "";
}

// An empty path fails to open, so the result of FindCaseless can be passed straight in and a
// missing file comes out as false.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Estimates the room a tree needs, with 32,768 bytes on top of the data for each file and folder
// to cover cluster rounding. A folder holding one file of 100 bytes counts as 32,768 + 32,868 =
// 65,636.
uint64_t TreeBytes(const std::vector<FatEntry>& entries) {
    uint64_t n = 0;
    for (const auto& e : entries) n += e.Data.size() + 32768 + TreeBytes(e.Children);
    return n;
}

// Compares names exactly, without the case folding that FindCaseless does.
bool HasRootName(const FatVolume& v, const std::string& name) {
    for (const auto& e : v.Root)
        if (e.Name == name) return true;
    return false;
}

// A folder as a diskette: the files of its root on the smallest standard
// diskette that holds them.
bool DisketteFromFolder(const std::string& dir, const std::string& image, std::string* why) {
    FatVolume volume;
    if (!VolumeFromFolder(dir, &volume, why)) return false;
    std::vector<kestral::prep::DiskFile> files;
    uint64_t bytes = 0;
    for (const auto& e : volume.Root) {
        // DiskFile entries go into the root alone, so a folder inside cannot be represented and is
        // refused rather than dropped.
        if (e.Directory) {
            *why = "diskette folder " + dir + " holds a folder (" + e.Name +
                   "); give its diskette as an image";
            return false;
        }
        kestral::prep::DiskFile f;
        f.Name = e.Name;
        f.Data = e.Data;
        f.Stamp.Date = e.Date;
        f.Stamp.Time = e.Time;
        // The extra 1,024 bytes a file allow for its partly filled last cluster. The sum is
        // therefore an estimate on the high side, and a folder that would just fit may get the
        // larger diskette.
        bytes += e.Data.size() + 1024;
        files.push_back(std::move(f));
    }
    // Tried from small to large, and the first format that fits is used.
    for (const char* size : {"1.44M", "2.88M"}) {
        std::string ignored;
        auto format = kestral::prep::FindFormat(size, &ignored);
        // Many tiny files can fill the root directory long before the data area, so the number of
        // files is tested as well as their size. The 64-bit product cannot overflow.
        if (!format || bytes > uint64_t{format->Clusters()} * format->ClusterBytes() ||
            files.size() > format->FileEntries())
            continue;
        if (!WriteBytes(image, kestral::prep::Fat12Image(*format, "", files))) {
            *why = "cannot write " + image;
            return false;
        }
        return true;
    }
    *why = "diskette folder " + dir + " holds more than a 2.88M diskette";
    return false;
}

}  // namespace

std::vector<std::string> MissingSystemFiles(const std::string& dir) {
    std::vector<std::string> missing;
    for (const char* name : {"KERNEL.SYS", "COMMAND.COM", "BOOT16.BIN"})
        if (FindCaseless(dir, name).empty()) missing.push_back(name);
    return missing;
}

// A folder is searched whatever the case of its names. An image that cannot be read counts as not
// holding the name, and the reason is dropped.
bool MediumHolds(const std::string& medium, const std::string& name) {
    std::error_code ec;
    if (fs::is_directory(medium, ec)) return !FindCaseless(medium, name).empty();
    FatVolume volume;
    std::string why;
    return ReadFatImage(medium, 0, &volume, &why) && HasRootName(volume, name);
}

// Stops at the first failure with `why` set. Images already made stay in `work`, and `disks` may
// then be partly filled.
bool BuildPcDisks(const QemuOptions& options, const std::string& work, PcDisks* disks,
                  std::string* why) {
    std::vector<uint8_t> boot, volumeBoot;
    // The boot record and its reporter (pc/boot_record.S, pc/reporter.S).
    std::string bootPath = SharedDataFile("PCBOOT.BIN");
    // One sector of boot record and at least 1,024 bytes of reporter. This size check is also what
    // keeps the fixed offsets 436, 440 and 512 used below inside the buffer.
    if (bootPath.empty() || !ReadBytes(bootPath, &boot) || boot.size() < 512 + 1024) {
        *why = "cannot find PCBOOT.BIN beside the program or in ../share/kestral";
        return false;
    }
    // A missing BOOT16.BIN gives an empty path, fails to read and ends in the same message as one
    // of the wrong size.
    if (!ReadBytes(FindCaseless(options.SystemDir, "BOOT16.BIN"), &volumeBoot) ||
        volumeBoot.size() != 512) {
        *why = options.SystemDir + "/BOOT16.BIN is not a boot sector of 512 bytes";
        return false;
    }
    // The memory DOS is to see, in the boot record's word at 436.
    Put16(&boot[436], options.MemoryKb);

    std::vector<DriveMapping> fixed;
    for (const auto& m : options.Drives)
        if (!m.Diskette) fixed.push_back(m);
    if (fixed.empty() || fixed.front().Letter != 'C')
        fixed.insert(fixed.begin(), {'C', false, {""}, {}});
    std::sort(fixed.begin(), fixed.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.Letter < b.Letter; });
    for (const auto& m : fixed) {
        PcDisks::Fixed disk;
        disk.Letter = m.Letter;
        disk.Folder = m.Media.front();
        disk.Image = work + "/" + std::string(1, m.Letter) + ".IMG";
        // A disk without a folder keeps an empty Before volume and starts blank.
        if (!disk.Folder.empty() && !VolumeFromFolder(disk.Folder, &disk.Before, why)) {
            *why = "drive " + std::string(1, m.Letter) + ": " + *why;
            return false;
        }
        // The label and the system files go into a copy. Before must stay as the folder was,
        // because the write-back compares against it.
        FatVolume image = disk.Before;
        image.Label = "DRIVE_" + std::string(1, m.Letter);
        if (m.Letter == 'C') {
            // The DOS to boot, first in the root as its boot sector wants
            // it, unless the folder brings its own.
            std::vector<FatEntry> system;
            for (const char* name : {"KERNEL.SYS", "COMMAND.COM"}) {
                // A file the folder brings itself is kept and is not entered in LeftOut.
                if (HasRootName(disk.Before, name)) continue;
                FatEntry e;
                e.Name = name;
                // A FAT date holds the years since 1980 from bit 9, the month from bit 5 and the
                // day from bit 0, so 0x21 is year 0, month 1, day 1.
                e.Date = 0x21;  // 1980-01-01
                if (!ReadBytes(FindCaseless(options.SystemDir, name), &e.Data)) {
                    *why = "cannot read " + options.SystemDir + "/" + name;
                    return false;
                }
                system.push_back(std::move(e));
                disk.LeftOut.push_back(name);
            }
            image.Root.insert(image.Root.begin(), system.begin(), system.end());
        }
        HardDiskPlan plan;
        // Adds 32 MiB of free space for what the program installs. A data disk with one file of
        // 100 bytes gets 32,868 + 33,554,432 = 33,587,300 bytes. On C: the added system files are
        // counted too.
        plan.Bytes = TreeBytes(image.Root) + 32 * 1024 * 1024;
        // Only 440 bytes are code, since the disk signature and the partition table follow in that
        // sector. The memory word at 436 lies inside this range, so it has to be patched before
        // the copy.
        plan.MasterBootCode.assign(boot.begin(), boot.begin() + 440);
        plan.VolumeBootSector = volumeBoot;
        if (!WriteHardDiskImage(disk.Image, plan, image, why)) return false;
        // The reporter in the sectors after the boot record.
        int fd = open(disk.Image.c_str(), O_WRONLY | O_CLOEXEC);
        // Comes after WriteHardDiskImage, which makes the file. A short write counts as a failure.
        bool written = fd >= 0 && pwrite(fd, boot.data() + 512, boot.size() - 512, 512) ==
                                      static_cast<ssize_t>(boot.size() - 512);
        // close stands first in the condition so that the descriptor is released even after a
        // failed write, and its own error counts as well.
        if (fd >= 0) written = close(fd) == 0 && written;
        if (!written) {
            *why = "cannot write " + disk.Image;
            return false;
        }
        disks->FixedDisks.push_back(std::move(disk));
    }

    for (const auto& m : options.Drives) {
        if (!m.Diskette) continue;
        PcDisks::Diskettes drive{m.Letter, {}};
        int n = 0;
        for (const auto& medium : m.Media) {
            // Empty entries are counted too, so an image's number is its place in the list: three
            // entries with the middle one empty give A1.IMG, an empty string and A3.IMG.
            ++n;
            if (medium.empty()) {
                drive.Images.push_back("");
                continue;
            }
            std::string image = work + "/" + std::string(1, m.Letter) + std::to_string(n) + ".IMG";
            std::error_code ec;
            if (fs::is_directory(medium, ec)) {
                if (!DisketteFromFolder(medium, image, why)) return false;
            } else {
                // A copy: what DOS writes on a diskette stays in the run.
                fs::copy_file(medium, image, ec);
                // copy_file does not replace an existing file, so `work` must not hold an image of
                // this name yet.
                if (ec) {
                    *why = "cannot copy diskette image " + medium + ": " + ec.message();
                    return false;
                }
                // The volume read here is thrown away. The read only serves to report a bad image
                // now, by the user's own path, instead of leaving it to DOS.
                FatVolume probe;
                std::string fault;
                if (!ReadFatImage(image, 0, &probe, &fault)) {
                    *why = "diskette image " + medium + " cannot be read: " + fault;
                    return false;
                }
            }
            drive.Images.push_back(image);
        }
        disks->Drives.push_back(std::move(drive));
    }
    return true;
}

// Drives are handled one after another, so when one fails, those before it have already been
// written back and those after it are not touched.
bool WriteBackPcDisks(const PcDisks& disks, std::vector<std::string>* changes, std::string* why) {
    for (const auto& d : disks.FixedDisks) {
        if (d.Folder.empty()) continue;
        FatVolume after;
        // The whole volume is read from the image before the folder is touched, so an unreadable
        // image leaves the folder alone.
        if (!ReadHardDiskImage(d.Image, &after, why)) {
            *why = "drive " + std::string(1, d.Letter) + ": " + *why;
            return false;
        }
        std::vector<std::string> changed;
        if (!WriteBackToFolder(d.Before, after, d.Folder, d.LeftOut, why, &changed)) {
            *why = "drive " + std::string(1, d.Letter) + ": " + *why;
            return false;
        }
        // The lines are passed on only once the drive has succeeded; those of a failed drive are
        // dropped.
        for (const auto& c : changed) changes->push_back(std::string(1, d.Letter) + ": " + c);
    }
    return true;
}
