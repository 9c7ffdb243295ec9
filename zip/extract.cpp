// Unpacking: the end record is looked for from the end of the file (the
// program in front of the ZIP does not know the archive's length), then the
// central directory is walked entry by entry. Sizes, dates and attributes
// come from the central directory; each entry's data is found through its
// local header. A file whose data turns out bad is removed, so that nothing
// half-written looks unpacked.
#include "zip/extract.h"

#include "platform/extract_door.h"
#include "zip/crc32.h"
#include "zip/inflate.h"
#include "zip/zip_reader.h"

namespace {

// The archive is read in pieces of this size; output leaves a window at a
// time. In the DOS segment 6 KiB is what stays beside the stub, the
// inflater's window and tables and a stack of 6 KiB or more.
#ifdef KESTRAL_ZIP_WIDE
constexpr uint16_t kBufferSize = 32768;
#else
constexpr uint16_t kBufferSize = 6144;
#endif
// A stored file is copied through the inflater's window, idle meanwhile.
constexpr uint16_t kStoredPiece = kInflateReach;
// Read-only, hidden, system: DOS refuses to create over a read-only file,
// and some versions over a hidden or system one.
constexpr uint8_t kProtecting = 0x07;
constexpr uint8_t kDirectory = 0x10;
// The attributes a file keeps: read-only, hidden, system, archive.
constexpr uint8_t kFileAttributes = 0x27;

Inflater inflater;
uint8_t input[kBufferSize];
uint8_t record[kZipCentralLength + kZipMaxName];
ZipEntry entry;
ZipArchive archive;
uint16_t file;

uint16_t Length(const char* text) {
    uint16_t n = 0;
    while (text[n]) ++n;
    return n;
}

// A line of the form "BEFORE NAME AFTER", written with one call, so that
// whoever shows a child's output gets each line whole.
uint8_t SayLine(uint8_t code, const char* before, const char* name, const char* after = "") {
    char line[kZipMaxName + 64];
    uint16_t n = 0;
    const char* parts[] = {before, name, after};
    for (const char* part : parts)
        for (uint16_t i = 0; part[i] && n < sizeof line - 2; ++i) line[n++] = part[i];
    line[n++] = '\r';
    line[n++] = '\n';
    ExtSay(line, n);
    return code;
}

bool ReadAt(uint32_t offset, uint8_t* buffer, uint16_t length) {
    uint32_t position = 0;
    uint16_t got = 0;
    return ExtSeek(file, offset, &position) == 0 && position == offset &&
           ExtRead(file, buffer, length, &got) == 0 && got == length;
}

// ZIP names use '/'; DOS uses '\'. Names that would reach outside the
// current directory (a drive, a root, a ".." part) or hold control
// characters are refused: an archive must not write where it was not put.
bool MakeDosName(char* name) {
    bool partStart = true;
    for (char* p = name; *p; ++p) {
        if (*p == '/') *p = '\\';
        const auto c = static_cast<uint8_t>(*p);
        if (c < 0x20 || c == ':') return false;
        if (*p == '\\') {
            if (partStart) return false;  // a root, or an empty part
            partStart = true;
            continue;
        }
        if (partStart && *p == '.' && (p[1] == 0 || p[1] == '/' || p[1] == '\\' || p[1] == '.'))
            return false;
        partStart = false;
    }
    return true;
}

bool MakeFolder(const char* name) {
    if (ExtMakeDir(name) == 0) return true;
    uint8_t attributes = 0;
    return ExtGetAttributes(name, &attributes) == 0 && (attributes & kDirectory);
}

// Makes the folders on the way to `name`, and the last part too when the
// name ends in a backslash.
bool MakeFolders(char* name) {
    for (char* p = name; *p; ++p) {
        if (*p != '\\') continue;
        *p = 0;
        bool made = MakeFolder(name);
        *p = '\\';
        if (!made) return false;
    }
    return true;
}

enum class Unpacked : uint8_t { Ok, BadData, CrcMismatch, DiskFull, Unreadable };

Unpacked CopyStored(uint16_t out, uint32_t* crc) {
    uint8_t* const buffer = inflater.Window;
    uint32_t left = entry.Size;
    while (left) {
        auto n = static_cast<uint16_t>(left < kStoredPiece ? left : kStoredPiece);
        uint16_t got = 0;
        if (ExtRead(file, buffer, n, &got) != 0 || got != n) return Unpacked::Unreadable;
        *crc = Crc32Update(*crc, buffer, n);
        uint16_t written = 0;
        if (ExtWrite(out, buffer, n, &written) != 0 || written != n) return Unpacked::DiskFull;
        left -= n;
    }
    return Unpacked::Ok;
}

Unpacked Expand(uint16_t out, uint32_t* crc) {
    InflateStart(inflater);
    uint32_t left = entry.CompressedSize;
    uint32_t made = 0;
    InflateBuffers io{input, 0, left == 0, 0, nullptr, 0};
    for (;;) {
        if (io.InLength == 0 && left) {
            auto n = static_cast<uint16_t>(left < kBufferSize ? left : kBufferSize);
            uint16_t got = 0;
            if (ExtRead(file, input, n, &got) != 0 || got != n) return Unpacked::Unreadable;
            left -= n;
            io.In = input;
            io.InLength = n;
            io.InputEnds = left == 0;
        }
        InflateStatus status = Inflate(inflater, io);
        // At most a window's worth, which a 16-bit length holds.
        const auto n = static_cast<uint16_t>(io.OutLength);
        if (n) {
            if (n > entry.Size - made) return Unpacked::BadData;
            made += n;
            *crc = Crc32Update(*crc, io.Out, n);
            uint16_t written = 0;
            if (ExtWrite(out, io.Out, n, &written) != 0 || written != n) return Unpacked::DiskFull;
        }
        if (status == InflateStatus::Done) break;
        if (status != InflateStatus::NeedInput && status != InflateStatus::NeedOutput)
            return Unpacked::BadData;
    }
    return made == entry.Size ? Unpacked::Ok : Unpacked::BadData;
}

// Asks before a file that is there already is replaced. Y or N, as one key
// read without echo; no input at all counts as N.
bool MayOverwrite(const char* name) {
    SayLine(0, "Overwrite ", name, " (Y/N)?");
    for (;;) {
        uint8_t key = ExtReadKey();
        if (key == 'Y' || key == 'y') return true;
        // Esc, no input (0) and the end of a redirected file (^Z) say no too.
        if (key == 'N' || key == 'n' || key == 27 || key == 0 || key == 0x1A) return false;
    }
}

uint8_t UnpackFile(bool* refused) {
    char* name = entry.Name;
    uint8_t attributes = 0;
    if (ExtGetAttributes(name, &attributes) == 0) {
        if (attributes & kDirectory) return SayLine(kExtractCannotCreate, "Cannot create ", name);
        if (!MayOverwrite(name)) {
            *refused = true;
            SayLine(0, name, " not overwritten");
            return kExtractOk;
        }
        if (attributes & kProtecting) ExtSetAttributes(name, 0);
    }
    uint32_t dataOffset = 0;
    // Each entry's header and data lie before the central directory.
    if (entry.LocalOffset > archive.CentralStart - archive.OffsetShift)
        return SayLine(kExtractBadArchive, "Bad archive: ", name);
    const uint32_t local = entry.LocalOffset + archive.OffsetShift;
    if (archive.CentralStart - local < kZipLocalLength || !ReadAt(local, input, kZipLocalLength) ||
        ZipReadLocal(input, &dataOffset) != ZipStatus::Ok ||
        entry.CompressedSize > archive.CentralStart - local - dataOffset ||
        dataOffset > archive.CentralStart - local)
        return SayLine(kExtractBadArchive, "Bad archive: ", name);
    uint32_t position = 0;
    if (ExtSeek(file, local + dataOffset, &position) != 0)
        return SayLine(kExtractUnreadable, "Cannot read the archive at ", name);

    SayLine(0, entry.Method == 8 ? "Inflating " : "Extracting ", name);
    uint16_t out = 0;
    if (ExtCreate(name, &out) != 0) return SayLine(kExtractCannotCreate, "Cannot create ", name);
    uint32_t crc = 0;
    Unpacked result = entry.Method == 8 ? Expand(out, &crc) : CopyStored(out, &crc);
    if (result == Unpacked::Ok && crc != entry.Crc) result = Unpacked::CrcMismatch;
    if (result == Unpacked::Ok) ExtSetFileTime(out, entry.Time, entry.Date);
    ExtClose(out);
    switch (result) {
        case Unpacked::Ok:
            break;
        case Unpacked::BadData:
            ExtDelete(name);
            return SayLine(kExtractBadArchive, "Bad archive: ", name, " does not inflate");
        case Unpacked::CrcMismatch:
            ExtDelete(name);
            return SayLine(kExtractCrcMismatch, "CRC error in ", name);
        case Unpacked::DiskFull:
            ExtDelete(name);
            return SayLine(kExtractDiskFull, "Disk full writing ", name);
        case Unpacked::Unreadable:
            ExtDelete(name);
            return SayLine(kExtractUnreadable, "Cannot read the archive at ", name);
    }
    if (entry.Attributes & kFileAttributes)
        ExtSetAttributes(name, static_cast<uint8_t>(entry.Attributes & kFileAttributes));
    return kExtractOk;
}

uint8_t FindArchive() {
    uint32_t size = 0;
    if (ExtSeek(file, 0xFFFFFFFF, &size) != 0)
        return SayLine(kExtractUnreadable, "Cannot read ", "the archive");
    // The end record lies in the last 64 KiB and 22 bytes (the longest
    // comment); look at it a buffer at a time, the pieces overlapping by a
    // record's length.
    uint32_t reach = size < 65535u + kZipEndLength ? size : 65535u + kZipEndLength;
    uint32_t pieceEnd = size;
    int32_t at = -1;
    while (at < 0 && pieceEnd > size - reach) {
        uint32_t pieceStart =
            pieceEnd - (size - reach) > kBufferSize ? pieceEnd - kBufferSize : size - reach;
        auto length = static_cast<uint16_t>(pieceEnd - pieceStart);
        if (!ReadAt(pieceStart, input, length))
            return SayLine(kExtractUnreadable, "Cannot read ", "the archive");
        at = ZipFindEnd(input, length, pieceStart, size);
        if (pieceStart == size - reach) break;
        pieceEnd = pieceStart + kZipEndLength - 1;
    }
    if (at < 0) return SayLine(kExtractBadArchive, "Bad archive: ", "no ZIP directory");
    if (!ReadAt(static_cast<uint32_t>(at), input, kZipEndLength) ||
        ZipReadEnd(input, static_cast<uint32_t>(at), archive) != ZipStatus::Ok)
        return SayLine(kExtractBadArchive, "Bad archive: ", "a broken ZIP directory");
    return kExtractOk;
}

}  // namespace

uint8_t ExtractArchive() {
    if (ExtOpenArchive(&file) != 0)
        return SayLine(kExtractUnreadable, "Cannot open ", "the archive");
    uint8_t result = FindArchive();
    bool refused = false;
    uint32_t at = archive.CentralStart;
    const uint32_t end = archive.CentralStart + archive.CentralSize;
    for (uint16_t i = 0; result == kExtractOk && i < archive.Entries; ++i) {
        uint32_t left = end - at;
        auto length = static_cast<uint16_t>(left < sizeof record ? left : sizeof record);
        ZipStatus status = ZipStatus::BadRecord;
        if (left >= kZipCentralLength && ReadAt(at, record, length))
            status = ZipReadCentral(record, length, entry);
        if (status == ZipStatus::Ok && entry.RecordLength > left) status = ZipStatus::BadRecord;
        if (status == ZipStatus::BadMethod || status == ZipStatus::Encrypted) {
            result = SayLine(kExtractBadArchive, "Bad archive: ", entry.Name,
                             status == ZipStatus::BadMethod ? " is neither stored nor deflated"
                                                            : " is encrypted");
            break;
        }
        if (status != ZipStatus::Ok || Length(entry.Name) != entry.NameLength ||
            !MakeDosName(entry.Name)) {
            result = SayLine(kExtractBadArchive, "Bad archive: ", "a broken directory entry");
            break;
        }
        at += entry.RecordLength;
        if (!MakeFolders(entry.Name)) {
            result = SayLine(kExtractCannotCreate, "Cannot create a folder for ", entry.Name);
            break;
        }
        if (entry.Name[entry.NameLength - 1] == '\\') continue;
        result = UnpackFile(&refused);
    }
    ExtClose(file);
    if (result == kExtractOk && refused) return kExtractRefused;
    return result;
}
