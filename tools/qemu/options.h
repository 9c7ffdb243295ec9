// The command line of kestral-qemu: the PC QEMU is set up as (its DOS, its
// memory and processor, its disks and diskettes), the script that drives
// the program, and where the results go.
#pragma once

#include <string>
#include <vector>

#include "platform/host/common/pc_run_options.h"

// Fixed disks: host folders, made into FAT16 images and written back.
// Diskettes: images, or folders made into FAT12 images. No --program:
// INSTALL.EXE or INSTALL.COM on the first diskette.
struct QemuOptions : PcRunOptions {
    std::string SystemDir;  // KERNEL.SYS, COMMAND.COM, BOOT16.BIN
    std::string Qemu = "qemu-system-i386";
    std::string Cpu = "486";
    int MemoryKb = 640;
};

// Beside the statuses both tools give: the program restarted the PC.
constexpr int RestartStatus = 66;
constexpr int QemuMissingStatus = EmulatorMissingStatus;

// Parses the command line (and KESTRAL_QEMU_SYSTEM for --system); on a bad
// option returns false with a message.
bool ParseQemuOptions(const std::vector<std::string>& args, QemuOptions* options,
                      std::string* error);
const char* QemuUsageText();
