// The command line of kestral-qemu: the PC QEMU is set up as (its DOS, its
// memory and processor, its disks and diskettes), the script that drives
// the program, and where the results go.
#pragma once

#include <string>
#include <vector>

#include "platform/host/common/drive_mapping.h"

struct QemuOptions {
    // Fixed disks: host folders, made into FAT16 images and written back.
    // Diskettes: images, or folders made into FAT12 images.
    std::vector<DriveMapping> Drives;
    std::string ProgramPath;  // empty: INSTALL.EXE or INSTALL.COM on the first diskette
    std::string ScriptPath;
    std::string DumpPath;
    std::string DumpAttrsPath;
    std::string LogPath;
    std::string SystemDir;  // KERNEL.SYS, COMMAND.COM, BOOT16.BIN
    std::string Qemu = "qemu-system-i386";
    std::string Cpu = "486";
    int MemoryKb = 640;
    int TimeoutSeconds = 600;
    bool Help = false;
    bool Version = false;
};

// Exit statuses of kestral-qemu itself, apart from the program's
// ERRORLEVEL; the same as kestral-dosbox's.
constexpr int UsageStatus = 64;
constexpr int ScriptFailedStatus = 65;
constexpr int RestartStatus = 66;
constexpr int QemuMissingStatus = 69;
constexpr int NoResultStatus = 70;
constexpr int TimeoutStatus = 71;

// Parses the command line (and KESTRAL_QEMU_SYSTEM for --system); on a bad
// option returns false with a message.
bool ParseQemuOptions(const std::vector<std::string>& args, QemuOptions* options,
                      std::string* error);
const char* QemuUsageText();
