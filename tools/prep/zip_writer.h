// A ZIP archive written behind a stub program, readable by the extractor
// the stub holds and by every ZIP tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestral::prep {

// A DOS date and time as a FAT directory entry and a ZIP header store
// them: the date in the high half, the time in the low half.
struct DosStamp {
    uint16_t Date = 0x21;  // 1980-01-01
    uint16_t Time = 0;
};

// The stamp of a host time, taken in UTC so that a build does not depend
// on the time zone of the machine it runs on; clamped to 1980-2107, the
// years DOS can store.
DosStamp DosStampOf(int64_t unixSeconds);

// The stamp of a file modified at `mtime`; no later than SOURCE_DATE_EPOCH
// when the environment sets it, as reproducible builds do, so that a fresh
// checkout, whose files all bear the time of the checkout, gives the same
// archives as the last one.
DosStamp FileStamp(int64_t mtime);

struct ZipEntry {
    std::string Name;  // DOS names joined by '/'; a directory's ends in '/'
    std::vector<uint8_t> Data;
    DosStamp Stamp;
    uint8_t Attributes = 0;  // the DOS attribute byte
    // The extra field, in the local header and the central record alike:
    // PartField's for one part of a file cut over several archives.
    std::vector<uint8_t> Extra;
};

// The extra field of a part of a file cut over several archives: the
// part's offset in the whole file, the whole size and CRC-32
// (docs/distributors.md, "Files larger than a diskette").
std::vector<uint8_t> PartField(uint32_t offset, uint32_t wholeSize, uint32_t wholeCrc);

struct ZipResult {
    std::vector<uint8_t> Bytes;  // the stub, then the ZIP
    uint64_t Unpacked = 0, Packed = 0;
};

// Deflate at zlib's best level, or stored where that does not shrink the
// data. Every offset counts from the start of the file, the stub included,
// so ZIP tools read the archive as it stands. Sizes and CRC-32 stand in
// the local headers (no data descriptors). Throws Failure naming
// `archiveName` when the archive would pass the ZIP format's limits.
ZipResult WriteZip(const std::vector<uint8_t>& stub, const std::vector<ZipEntry>& entries,
                   const std::string& archiveName);

}  // namespace kestral::prep
