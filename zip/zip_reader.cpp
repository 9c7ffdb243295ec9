// Reading the records of a ZIP archive. Sizes come from the central
// directory, so an entry whose local header defers them to a data
// descriptor still reads right.
#include "zip/zip_reader.h"

int32_t ZipFindEnd(const uint8_t* piece, uint32_t length, uint32_t pieceStart, uint32_t fileSize) {
    if (length < kZipEndLength) return -1;
    // The record stands where its comment ends with the file: bytes after
    // it make no archive, in the extractor as in the installer that tells
    // our archives from other programs. From the end backwards, as a
    // comment could hold the signature too.
    for (uint32_t i = length - kZipEndLength + 1; i-- > 0;) {
        const uint8_t* p = piece + i;
        if (Le32(p) != kZipEndSignature) continue;
        uint32_t end = pieceStart + i + kZipEndLength +
                       Le16(reinterpret_cast<const ZipEndRecord*>(p)->CommentLength);
        if (end == fileSize) return static_cast<int32_t>(pieceStart + i);
    }
    return -1;
}

ZipStatus ZipReadEnd(const uint8_t* record, uint32_t at, ZipArchive& archive) {
    const auto* r = reinterpret_cast<const ZipEndRecord*>(record);
    if (Le32(r->Signature) != kZipEndSignature) return ZipStatus::BadSignature;
    if (Le16(r->Disk) != 0 || Le16(r->CentralDisk) != 0 || Le16(r->DiskEntries) != Le16(r->Entries))
        return ZipStatus::MultiDisk;
    if (Le16(r->Entries) == 0xFFFF || Le32(r->CentralSize) == 0xFFFFFFFF ||
        Le32(r->CentralOffset) == 0xFFFFFFFF)
        return ZipStatus::Zip64;
    archive.Entries = Le16(r->Entries);
    archive.CentralSize = Le32(r->CentralSize);
    // The directory is taken to end where the end record starts, so its place follows from its
    // size and not from the stated offset.
    if (archive.CentralSize > at) return ZipStatus::BadRecord;
    archive.CentralStart = at - archive.CentralSize;
    uint32_t stated = Le32(r->CentralOffset);
    if (stated > archive.CentralStart) return ZipStatus::BadRecord;
    // How far the archive's offsets are off because of what stands before it: a directory found at
    // 15000 but stated at 5000 gives 10000, which the caller adds to each LocalOffset.
    archive.OffsetShift = archive.CentralStart - stated;
    // Refuses an entry count that the directory has no room for, even with the shortest records.
    if (archive.CentralSize < archive.Entries * kZipCentralLength) return ZipStatus::BadRecord;
    return ZipStatus::Ok;
}

ZipStatus ZipReadCentral(const uint8_t* record, uint32_t length, ZipEntry& entry) {
    if (length < kZipCentralLength) return ZipStatus::BadRecord;
    const auto* r = reinterpret_cast<const ZipCentralHeader*>(record);
    if (Le32(r->Signature) != kZipCentralSignature) return ZipStatus::BadSignature;
    const uint16_t nameLength = Le16(r->NameLength);
    entry.RecordLength =
        kZipCentralLength + nameLength + Le16(r->ExtraLength) + Le16(r->CommentLength);
    if (nameLength == 0) return ZipStatus::BadRecord;
    if (nameLength > kZipMaxName) return ZipStatus::NameTooLong;
    if (length < kZipCentralLength + nameLength) return ZipStatus::BadRecord;
    entry.NameLength = static_cast<uint8_t>(nameLength);
    for (uint8_t i = 0; i < nameLength; ++i)
        entry.Name[i] = static_cast<char>(record[kZipCentralLength + i]);
    entry.Name[nameLength] = 0;
    if (Le16(r->DiskStart) != 0) return ZipStatus::MultiDisk;
    // Bit 0: encrypted; bit 6: strong encryption; bit 13: a masked directory.
    if (Le16(r->Flags) & 0x2041) return ZipStatus::Encrypted;
    entry.Method = Le16(r->Method);
    if (entry.Method != 0 && entry.Method != 8) return ZipStatus::BadMethod;
    entry.Time = Le16(r->Time);
    entry.Date = Le16(r->Date);
    entry.Crc = Le32(r->Crc);
    entry.CompressedSize = Le32(r->CompressedSize);
    entry.Size = Le32(r->Size);
    entry.LocalOffset = Le32(r->LocalOffset);
    if (entry.CompressedSize == 0xFFFFFFFF || entry.Size == 0xFFFFFFFF ||
        entry.LocalOffset == 0xFFFFFFFF)
        return ZipStatus::Zip64;
    if (entry.Method == 0 && entry.CompressedSize != entry.Size) return ZipStatus::BadRecord;
    entry.Attributes = r->ExternalAttributes[0];
    // The packer writes a part's field first and alone.
    const uint8_t* extra = record + kZipCentralLength + nameLength;
    entry.Part = Le16(r->ExtraLength) >= kZipPartLength &&
                 length >= kZipCentralLength + nameLength + kZipPartLength &&
                 Le16(extra) == kZipPartId && Le16(extra + 2) == kZipPartDataLength;
    if (!entry.Part) return ZipStatus::Ok;
    entry.PartOffset = Le32(extra + 4);
    entry.WholeSize = Le32(extra + 8);
    entry.WholeCrc = Le32(extra + 12);
    // A part holds something, lies inside the whole and is not all of it.
    if (entry.Size == 0 || entry.Size >= entry.WholeSize ||
        entry.PartOffset > entry.WholeSize - entry.Size)
        return ZipStatus::BadRecord;
    return ZipStatus::Ok;
}

// The header's own name and extra lengths are used, as they may differ from those in the central
// directory. The offset counts from the start of the header and is set only on Ok.
ZipStatus ZipReadLocal(const uint8_t* header, uint32_t* dataOffset) {
    const auto* h = reinterpret_cast<const ZipLocalHeader*>(header);
    if (Le32(h->Signature) != kZipLocalSignature) return ZipStatus::BadSignature;
    *dataOffset = kZipLocalLength + Le16(h->NameLength) + Le16(h->ExtraLength);
    return ZipStatus::Ok;
}
