// The records of a ZIP archive as they lie in the file: byte arrays read
// through one pair of little-endian helpers, so neither the host's byte
// order nor its alignment matters. Only what one archive on one disk with
// stored or deflated entries needs is accepted; a file too large for one
// diskette is cut into entries of several archives, each marked with an
// extra field of our own (kZipPartId).
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, static_cast<uint16_t>(v));
    PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

constexpr uint32_t kZipLocalSignature = 0x04034B50;
constexpr uint32_t kZipCentralSignature = 0x02014B50;
constexpr uint32_t kZipEndSignature = 0x06054B50;

// The extra field of one part of a file cut over several archives: where
// the part lies in the whole file, and the whole file's size and CRC-32,
// each 32 bits. Other tools skip a field they do not know, and see the
// part as a file of its own, checked by its own CRC-32.
constexpr uint16_t kZipPartId = 0x4B53;  // "SK"
constexpr uint16_t kZipPartDataLength = 12;
constexpr uint16_t kZipPartLength = 4 + kZipPartDataLength;

// The local header in front of each entry's data, then its name and extra.
struct ZipLocalHeader {
    uint8_t Signature[4];
    uint8_t VersionNeeded[2];
    uint8_t Flags[2];
    uint8_t Method[2];
    uint8_t Time[2];
    uint8_t Date[2];
    uint8_t Crc[4];
    uint8_t CompressedSize[4];
    uint8_t Size[4];
    uint8_t NameLength[2];
    uint8_t ExtraLength[2];
};
static_assert(sizeof(ZipLocalHeader) == 30);
static_assert(offsetof(ZipLocalHeader, NameLength) == 26);

// One entry of the central directory, then its name, extra and comment.
struct ZipCentralHeader {
    uint8_t Signature[4];
    uint8_t VersionMadeBy[2];
    uint8_t VersionNeeded[2];
    uint8_t Flags[2];
    uint8_t Method[2];
    uint8_t Time[2];
    uint8_t Date[2];
    uint8_t Crc[4];
    uint8_t CompressedSize[4];
    uint8_t Size[4];
    uint8_t NameLength[2];
    uint8_t ExtraLength[2];
    uint8_t CommentLength[2];
    uint8_t DiskStart[2];
    uint8_t InternalAttributes[2];
    uint8_t ExternalAttributes[4];
    uint8_t LocalOffset[4];
};
static_assert(sizeof(ZipCentralHeader) == 46);
static_assert(offsetof(ZipCentralHeader, ExternalAttributes) == 38);
static_assert(offsetof(ZipCentralHeader, LocalOffset) == 42);

// The end of the central directory, then the archive's comment.
struct ZipEndRecord {
    uint8_t Signature[4];
    uint8_t Disk[2];
    uint8_t CentralDisk[2];
    uint8_t DiskEntries[2];
    uint8_t Entries[2];
    uint8_t CentralSize[4];
    uint8_t CentralOffset[4];
    uint8_t CommentLength[2];
};
static_assert(sizeof(ZipEndRecord) == 22);
static_assert(offsetof(ZipEndRecord, CentralOffset) == 16);

// The records' lengths as the file's 32-bit offsets count.
constexpr uint32_t kZipLocalLength = sizeof(ZipLocalHeader);
constexpr uint32_t kZipCentralLength = sizeof(ZipCentralHeader);
constexpr uint32_t kZipEndLength = sizeof(ZipEndRecord);

enum class ZipStatus : uint8_t {
    Ok,
    BadSignature,  // not the record expected here
    BadRecord,     // lengths or offsets that do not fit the file
    MultiDisk,     // an archive spread over several disks
    Zip64,         // sizes or counts too large for this format's fields
    Encrypted,
    BadMethod,  // neither stored nor deflated
    NameTooLong,
};

constexpr uint8_t kZipMaxName = 79;

// What extraction needs of one entry, from its central-directory record.
struct ZipEntry {
    uint16_t Method;  // 0 stored, 8 deflated
    uint16_t Time;    // DOS time and date
    uint16_t Date;
    uint32_t Crc;
    uint32_t CompressedSize;
    uint32_t Size;
    uint32_t LocalOffset;  // as the record says it
    uint8_t Attributes;    // the DOS attribute byte
    uint8_t NameLength;
    char Name[kZipMaxName + 1];  // zero-ended
    uint32_t RecordLength;       // the record with its name, extra and comment
    // A part of a cut file (the field kZipPartId); the three numbers are
    // read only for a part, and mean nothing when Part is false.
    bool Part;
    uint32_t PartOffset, WholeSize, WholeCrc;
};

struct ZipArchive {
    uint16_t Entries;
    uint32_t CentralSize;
    uint32_t CentralStart;  // where the central directory really begins
    // Where offsets in the records point, to where they really are: 0 when
    // they count from the file's start (as the packer writes them), the
    // length of what precedes the ZIP when a tool counted from the ZIP's own
    // start.
    uint32_t OffsetShift;
};

// Looks for the end record in a piece of `length` bytes of a file of
// `fileSize` bytes (the piece starting at `pieceStart`): a record whose
// comment ends exactly at the file's end, the one rule of where an archive's
// end stands. Returns the record's file offset, or -1 when the piece holds
// none.
int32_t ZipFindEnd(const uint8_t* piece, uint32_t length, uint32_t pieceStart, uint32_t fileSize);

// Reads the end record found at file offset `at`.
ZipStatus ZipReadEnd(const uint8_t* record, uint32_t at, ZipArchive& archive);

// Reads one central-directory record of which `length` bytes are at hand
// (the header and as much of the name and extra field as there is; a part's
// field is looked for in what is at hand).
ZipStatus ZipReadCentral(const uint8_t* record, uint32_t length, ZipEntry& entry);

// Checks an entry's local header; gives how far its data lies behind the
// header's start.
ZipStatus ZipReadLocal(const uint8_t* header, uint32_t* dataOffset);
