#include "tools/prep/fat12_image.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host/common/fat_volume.h"
#include "platform/host/common/little_endian.h"

namespace kestral::prep {
namespace {

constexpr uint32_t SectorBytes = 512;
// FAT12 numbers clusters from 2 up to 4085 at most; above that a reader
// takes the disk for FAT16.
constexpr uint32_t MostClusters = 4084;

const std::array<DisketteFormat, 8> Standard = {{
    {"160K", 320, 1, 64, 0xFE, 1, 8, 1},
    {"180K", 360, 1, 64, 0xFC, 2, 9, 1},
    {"320K", 640, 2, 112, 0xFF, 1, 8, 2},
    {"360K", 720, 2, 112, 0xFD, 2, 9, 2},
    {"720K", 1440, 2, 112, 0xF9, 3, 9, 2},
    {"1.2M", 2400, 1, 224, 0xF9, 7, 15, 2},
    {"1.44M", 2880, 1, 224, 0xF0, 9, 18, 2},
    {"2.88M", 5760, 2, 240, 0xF0, 9, 36, 2},
}};

void SetFat(uint8_t* fat, uint32_t cluster, uint32_t value) {
    uint8_t* at = fat + cluster * 3 / 2;
    if (cluster % 2 == 0) {
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        at[0] = static_cast<uint8_t>((at[0] & 0x0F) | ((value << 4) & 0xF0));
        at[1] = static_cast<uint8_t>(value >> 4);
    }
}

// The boot code of a diskette nobody starts from: it says so and starts
// the next boot device after a key.
std::vector<uint8_t> BootCode(uint32_t loadedAt) {
    static const uint8_t head[] = {
        0xFA,              // cli
        0x31, 0xC0,        // xor ax, ax
        0x8E, 0xD8,        // mov ds, ax
        0x8E, 0xD0,        // mov ss, ax
        0xBC, 0x00, 0x7C,  // mov sp, 7C00h
        0xFB,              // sti
        0xFC,              // cld
        0xBE, 0x00, 0x00,  // mov si, message (filled in below)
        0xAC,              // next: lodsb
        0x08, 0xC0,        // or al, al
        0x74, 0x09,        // jz wait
        0xB4, 0x0E,        // mov ah, 0Eh
        0xBB, 0x07, 0x00,  // mov bx, 7
        0xCD, 0x10,        // int 10h
        0xEB, 0xF2,        // jmp next
        0x31, 0xC0,        // wait: xor ax, ax
        0xCD, 0x16,        // int 16h
        0xCD, 0x19,        // int 19h
    };
    std::vector<uint8_t> code(head, head + sizeof head);
    Put16(&code[13], 0x7C00 + loadedAt + static_cast<uint32_t>(code.size()));
    const char message[] =
        "\r\nThis is an installation diskette, not a system diskette.\r\n"
        "Remove it and press a key to start the computer.\r\n";
    for (char c : message) code.push_back(static_cast<uint8_t>(c));  // with its 0
    return code;
}

}  // namespace

std::optional<DisketteFormat> FindFormat(std::string_view capacity, std::string* why) {
    for (const DisketteFormat& f : Standard)
        if (f.Name == capacity) return f;
    if (!capacity.empty() &&
        std::all_of(capacity.begin(), capacity.end(),
                    [](char c) { return c >= '0' && c <= '9'; }) &&
        capacity.size() < 12)
        return FormatOfBytes(std::stoll(std::string(capacity)), why);
    std::string text(1, '"');
    text.append(capacity.data(), capacity.size());
    text.append(
        "\" is no diskette: 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M or a byte count");
    *why = std::move(text);
    return std::nullopt;
}

std::optional<DisketteFormat> FormatOfBytes(int64_t bytes, std::string* why) {
    for (const DisketteFormat& f : Standard)
        if (f.Sectors * int64_t{SectorBytes} == bytes) return f;
    if (bytes < 64 * 1024 || bytes > 32 * 1024 * 1024 || bytes % SectorBytes != 0) {
        *why =
            std::to_string(bytes) +
            " bytes: a diskette of our own size is a multiple of 512 bytes from 64 KiB to 32 MiB";
        return std::nullopt;
    }
    DisketteFormat f{
        std::to_string(bytes), static_cast<uint32_t>(bytes / SectorBytes), 1, 224, 0xF0, 1, 18, 2};
    // The least cluster that keeps the count within FAT12, and a FAT that
    // covers every cluster.
    while (true) {
        uint32_t clusters = f.Clusters();
        uint32_t fatBytes = (clusters + 2) * 3 / 2 + 1;
        auto needed = static_cast<uint16_t>((fatBytes + SectorBytes - 1) / SectorBytes);
        if (needed > f.SectorsPerFat) {
            f.SectorsPerFat = needed;
            continue;
        }
        if (clusters <= MostClusters) return f;
        f.SectorsPerCluster = static_cast<uint8_t>(f.SectorsPerCluster * 2);
        f.SectorsPerFat = 1;
    }
}

std::vector<uint8_t> Fat12Image(const DisketteFormat& f, const std::string& label,
                                const std::vector<DiskFile>& files) {
    std::vector<uint8_t> image(f.Sectors * SectorBytes, 0);
    uint8_t* boot = image.data();
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    std::memcpy(boot + 3, "KESTRAL ", 8);
    Put16(boot + 0x0B, SectorBytes);
    boot[0x0D] = f.SectorsPerCluster;
    Put16(boot + 0x0E, 1);  // reserved sectors: the boot sector
    boot[0x10] = 2;         // FATs
    Put16(boot + 0x11, f.RootEntries);
    // The 16-bit count holds up to 65,535 sectors; a larger diskette of our
    // own size says 0 there and gives the count in the 32-bit field, as
    // DOS 4.0 and later read it.
    if (f.Sectors <= 0xFFFF)
        Put16(boot + 0x13, f.Sectors);
    else
        Put32(boot + 0x20, f.Sectors);
    boot[0x15] = f.Media;
    Put16(boot + 0x16, f.SectorsPerFat);
    Put16(boot + 0x18, f.SectorsPerTrack);
    Put16(boot + 0x1A, f.Heads);
    boot[0x24] = 0x00;  // the first diskette drive
    boot[0x26] = 0x29;  // the fields below are present
    // The serial number comes from the contents rather than the clock, so
    // that the same files give the same image.
    uint32_t serial = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(label.data()), static_cast<uInt>(label.size())));
    for (const DiskFile& file : files)
        serial = static_cast<uint32_t>(
            crc32(serial, file.Data.data(), static_cast<uInt>(file.Data.size())));
    Put32(boot + 0x27, serial);
    PutShortName(boot + 0x2B, "");
    std::memcpy(boot + 0x2B, label.data(), std::min<size_t>(label.size(), 11));
    std::memcpy(boot + 0x36, "FAT12   ", 8);
    std::vector<uint8_t> code = BootCode(0x3E);
    std::memcpy(boot + 0x3E, code.data(), code.size());
    boot[0x1FE] = 0x55;
    boot[0x1FF] = 0xAA;

    std::vector<uint8_t> fat(f.SectorsPerFat * SectorBytes, 0);
    SetFat(fat.data(), 0, 0xF00u | f.Media);
    SetFat(fat.data(), 1, 0xFFF);
    uint8_t* root = image.data() + (1 + 2 * f.SectorsPerFat) * SectorBytes;
    uint8_t* entry = root;
    std::memset(entry, ' ', 11);
    std::memcpy(entry, label.data(), std::min<size_t>(label.size(), 11));
    entry[11] = 0x08;  // volume label
    uint32_t cluster = 2;
    DosStamp newest;
    for (const DiskFile& file : files) {
        entry += 32;
        PutShortName(entry, file.Name);
        entry[11] = 0x20;  // archive: as DOS leaves a file it has written
        Put16(entry + 22, file.Stamp.Time);
        Put16(entry + 24, file.Stamp.Date);
        Put32(entry + 28, static_cast<uint32_t>(file.Data.size()));
        if (file.Stamp.Date > newest.Date ||
            (file.Stamp.Date == newest.Date && file.Stamp.Time > newest.Time))
            newest = file.Stamp;
        if (file.Data.empty()) continue;
        uint32_t count =
            static_cast<uint32_t>((file.Data.size() + f.ClusterBytes() - 1) / f.ClusterBytes());
        Put16(entry + 26, cluster);
        std::memcpy(
            image.data() + (f.DataSector() + (cluster - 2) * f.SectorsPerCluster) * SectorBytes,
            file.Data.data(), file.Data.size());
        for (uint32_t i = 0; i < count; ++i, ++cluster)
            SetFat(fat.data(), cluster, i + 1 == count ? 0xFFF : cluster + 1);
    }
    Put16(root + 22, newest.Time);
    Put16(root + 24, newest.Date);
    for (int copy = 0; copy < 2; ++copy)
        std::memcpy(image.data() + (1 + copy * f.SectorsPerFat) * SectorBytes, fat.data(),
                    fat.size());
    return image;
}

}  // namespace kestral::prep
