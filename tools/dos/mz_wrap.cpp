// Wraps a .COM-style image (one segment, code from offset 100h) in an MZ
// header, so that DOS loads only the image while the file may go on with
// data the program reads itself: a .COM file is loaded whole and may not
// pass 64 KiB. The entry CS and SS are FFF0h relative to the load segment,
// which is the segment of the PSP, so CS:0100 is the image's first byte as
// in a .COM; the memory asked for is the whole 64 KiB segment.
//
//   mz_wrap IMAGE OUT.EXE
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/common/little_endian.h"

namespace {

struct MzHeader {
    uint8_t Signature[2];
    uint16_t LastPageBytes;
    uint16_t Pages;
    uint16_t Relocations;
    uint16_t HeaderParagraphs;
    uint16_t MinExtraParagraphs;
    uint16_t MaxExtraParagraphs;
    uint16_t StackSegment;
    uint16_t StackPointer;
    uint16_t Checksum;
    uint16_t EntryOffset;
    uint16_t EntrySegment;
    uint16_t RelocationTable;
    uint16_t Overlay;
    uint8_t Padding[4];
};
static_assert(sizeof(MzHeader) == 32);
static_assert(offsetof(MzHeader, StackSegment) == 14);
static_assert(offsetof(MzHeader, EntryOffset) == 20);
static_assert(offsetof(MzHeader, RelocationTable) == 24);

constexpr uint32_t kSegmentBytes = 65536;
constexpr uint32_t kPspBytes = 256;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << "usage: mz_wrap IMAGE OUT.EXE\n";
        return 0;
    }
    if (argc != 3) {
        std::cerr << "usage: mz_wrap IMAGE OUT.EXE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "mz_wrap: " << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    if (image.size() + kPspBytes > kSegmentBytes - 512) {
        std::cerr << "mz_wrap: " << argv[1] << ": " << image.size()
                  << " bytes leave no room in one 64 KiB segment\n";
        return 1;
    }
    const uint32_t fileSize = static_cast<uint32_t>(sizeof(MzHeader) + image.size());
    const uint32_t imageParagraphs = static_cast<uint32_t>((image.size() + 15) / 16);
    const auto extra = static_cast<uint16_t>((kSegmentBytes - kPspBytes) / 16 - imageParagraphs);
    uint8_t header[sizeof(MzHeader)] = {'M', 'Z'};
    Put16(header + offsetof(MzHeader, LastPageBytes), static_cast<uint16_t>(fileSize % 512));
    Put16(header + offsetof(MzHeader, Pages), static_cast<uint16_t>((fileSize + 511) / 512));
    Put16(header + offsetof(MzHeader, HeaderParagraphs), sizeof(MzHeader) / 16);
    Put16(header + offsetof(MzHeader, MinExtraParagraphs), extra);
    Put16(header + offsetof(MzHeader, MaxExtraParagraphs), extra);
    Put16(header + offsetof(MzHeader, StackSegment), 0xFFF0);
    Put16(header + offsetof(MzHeader, StackPointer), 0xFFFE);
    Put16(header + offsetof(MzHeader, EntryOffset), 0x0100);
    Put16(header + offsetof(MzHeader, EntrySegment), 0xFFF0);
    Put16(header + offsetof(MzHeader, RelocationTable), offsetof(MzHeader, Padding));
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out.flush()) {
            std::cerr << "mz_wrap: " << argv[2] << ": cannot be written\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "mz_wrap: " << argv[2] << ": cannot be written\n";
        std::remove(temporary.c_str());
        return 1;
    }
    std::cout << argv[2] << ": " << fileSize << " bytes, needs " << kSegmentBytes / 1024
              << " KiB of memory\n";
    return 0;
}
