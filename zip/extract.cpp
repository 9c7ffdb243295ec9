// Unpacking: the end record is looked for from the end of the file (the
// program in front of the ZIP does not know the archive's length), then the
// central directory is walked entry by entry. Sizes, dates and attributes
// come from the central directory; each entry's data is found through its
// local header. A file whose data turns out bad is removed, so that nothing
// half-written looks unpacked.
//
// A file cut over several archives (a part's extra field, zip_reader.h) is
// joined under its name with the extension $$$ beside its own: the first
// part makes it, each later one appends only when it holds exactly the
// bytes before the part, and the last checks the whole size and CRC-32
// before the file takes its name. Any fault removes the joined file, so a
// part missing or bad never leaves a file under the final name.
#include "zip/extract.h"

#include "platform/extract_door.h"
#include "zip/crc32.h"
#include "zip/dos_name.h"
#include "zip/inflate.h"
#include "zip/zip_reader.h"

namespace {

// The archive is read in pieces of this size; output leaves a window at a
// time. In the DOS segment 4.5 KiB is what stays beside the stub with its
// name checks and the joining of cut files, the inflater's window and
// tables and a stack of 6 KiB or more.
#ifdef KESTRAL_ZIP_WIDE
constexpr uint16_t kBufferSize = 32768;
#else
constexpr uint16_t kBufferSize = 4608;
#endif
// A stored file is copied through the inflater's window, idle meanwhile.
constexpr uint16_t kStoredPiece = kInflateReach;
constexpr uint8_t kDirectory = 0x10;
// Bit 6, which no DOS file has: the host's mark for a name that is there but
// is no file of its own to replace (extract_door.h).
constexpr uint8_t kNotAFile = 0x40;
// The attributes a file keeps: read-only, hidden, system, archive.
constexpr uint8_t kFileAttributes = 0x27;

Inflater inflater;
uint8_t input[kBufferSize];
uint8_t record[kZipCentralLength + kZipMaxName + kZipPartLength];
// The name of the file a cut one is joined in, its extension replaced: in
// the record's buffer, idle while a file is unpacked.
char* const joinName = reinterpret_cast<char*>(record);
static_assert(sizeof record >= kZipMaxName + 5);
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

// ZIP names use '/'; DOS uses '\'. Every part must be a name DOS takes
// as it stands (zip/dos_name.h), so that nothing reaches outside the
// current directory (a drive, a root, a ".." part), nothing goes to a
// device, and both homes make the same tree. Gives the message's ending
// for a name refused ("" for one not fit to be shown), 0 for a good one.
const char* MakeDosName(char* name, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i) {
        if (name[i] == '/') name[i] = '\\';
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
    }
    uint8_t start = 0;
    for (uint8_t i = 0; i <= length; ++i) {
        if (i < length && name[i] != '\\') continue;
        // A folder's entry ends in a separator: its empty last part is no name.
        if (i == length && start == length && start > 0) break;
        char bad = 0;
        const DosNameFault fault =
            DosNamePart(name + start, static_cast<uint16_t>(i - start), &bad);
        if (fault == DosNameFault::Device) return " names a DOS device";
        if (fault == DosNameFault::Control) return "";
        if (fault != DosNameFault::None) return " is not a DOS name";
        start = static_cast<uint8_t>(i + 1);
    }
    return nullptr;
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

// Where the entry's data begins, from its local header: every entry's
// header and data lie before the central directory, and each after the one
// the directory names before it, so that no two entries share a byte (two
// records of one header, data running into the next header: a ZIP bomb's
// tricks, and unzip refuses them too). The order the packer and `zip`
// write is asked for, as it costs no memory to check.
uint8_t FindData(uint32_t* data, uint32_t* after) {
    const char* name = entry.Name;
    uint32_t dataOffset = 0;
    if (entry.LocalOffset > archive.CentralStart - archive.OffsetShift)
        return SayLine(kExtractBadArchive, "Bad archive: ", name);
    const uint32_t local = entry.LocalOffset + archive.OffsetShift;
    if (archive.CentralStart - local < kZipLocalLength || !ReadAt(local, input, kZipLocalLength) ||
        ZipReadLocal(input, &dataOffset) != ZipStatus::Ok ||
        dataOffset > archive.CentralStart - local ||
        entry.CompressedSize > archive.CentralStart - local - dataOffset)
        return SayLine(kExtractBadArchive, "Bad archive: ", name);
    if (local < *after)
        return SayLine(kExtractBadArchive, "Bad archive: ", name,
                       " overlaps or precedes the entry before it");
    *data = local + dataOffset;
    *after = *data + entry.CompressedSize;
    return kExtractOk;
}

void MakeJoinName() {
    uint8_t n = 0, dot = entry.NameLength;
    for (; n < entry.NameLength; ++n) {
        joinName[n] = entry.Name[n];
        if (entry.Name[n] == '.') dot = n;
        if (entry.Name[n] == '\\') dot = entry.NameLength;
    }
    const char* extension = ".$$$";
    for (uint8_t i = 0; i < 5; ++i) joinName[dot + i] = extension[i];
}

uint8_t JoinFault(const char* why) {
    ExtRemove(joinName);
    return SayLine(kExtractJoinFailed, "Cannot join ", entry.Name, why);
}

// The joined file read back whole, on the handle of its last part: its
// size and CRC-32 as the parts state them.
bool JoinedWhole(uint16_t joined) {
    uint32_t crc = 0, size = 0;
    uint16_t got = 0;
    if (ExtSeek(joined, 0, &size) != 0) return false;
    do {
        if (ExtRead(joined, inflater.Window, kStoredPiece, &got) != 0) return false;
        crc = Crc32Update(crc, inflater.Window, got);
        size += got;
    } while (got);
    return size == entry.WholeSize && crc == entry.WholeCrc;
}

uint8_t UnpackFile(uint32_t data, bool* refused) {
    char* name = entry.Name;
    uint8_t attributes = 0;
    const bool later = entry.Part && entry.PartOffset != 0;
    if (entry.Part) MakeJoinName();
    // A cut file is asked about once, at its first part.
    if (!later && ExtGetAttributes(name, &attributes) == 0) {
        // A folder, or on the host something that is not a file of its own
        // (a link, a pipe, a device): never written through.
        if (attributes & (kDirectory | kNotAFile))
            return SayLine(kExtractCannotCreate, "Cannot create ", name);
        if (!MayOverwrite(name)) {
            *refused = true;
            SayLine(0, name, " not overwritten");
            return kExtractOk;
        }
    }
    uint32_t position = 0;
    if (ExtSeek(file, data, &position) != 0)
        return SayLine(kExtractUnreadable, "Cannot read the archive at ", name);

    SayLine(0, entry.Method == 8 ? "Inflating " : "Extracting ", name);
    const char* written = entry.Part ? joinName : name;
    uint16_t out = 0;
    uint32_t size = 0;
    if (later) {
        // The parts before this one, and nothing more, must be there.
        if (ExtOpenJoin(joinName, &out) != 0) return JoinFault(": a part before is missing");
        if (ExtSeek(out, 0xFFFFFFFF, &size) != 0 || size != entry.PartOffset) {
            ExtClose(out);
            return JoinFault(": a part out of order");
        }
    } else if (ExtCreate(written, &out) != 0) {
        return SayLine(kExtractCannotCreate, "Cannot create ", written);
    }
    uint32_t crc = 0;
    Unpacked result = entry.Method == 8 ? Expand(out, &crc) : CopyStored(out, &crc);
    if (result == Unpacked::Ok && crc != entry.Crc) result = Unpacked::CrcMismatch;
    if (result == Unpacked::Ok) {
        const bool last = later && entry.PartOffset + entry.Size == entry.WholeSize;
        const bool whole = !last || JoinedWhole(out);
        ExtSetFileTime(out, entry.Time, entry.Date);
        if (ExtClose(out) != 0) {
            if (entry.Part) ExtRemove(joinName);
            return SayLine(kExtractCannotCreate, "Cannot create ", written);
        }
        if (!whole) return JoinFault(": the joined file fails its size or CRC");
        if (entry.Part && !last) return kExtractOk;
        if (last && ExtRename(joinName, name) != 0) {
            ExtRemove(joinName);
            return SayLine(kExtractCannotCreate, "Cannot create ", name);
        }
        if (entry.Attributes & kFileAttributes)
            ExtSetAttributes(name, static_cast<uint8_t>(entry.Attributes & kFileAttributes));
        return kExtractOk;
    }
    ExtDiscard(out, written);
    if (entry.Part) ExtRemove(joinName);
    switch (result) {
        case Unpacked::BadData:
            return SayLine(kExtractBadArchive, "Bad archive: ", name, " does not inflate");
        case Unpacked::CrcMismatch:
            return SayLine(kExtractCrcMismatch, "CRC error in ", name);
        case Unpacked::DiskFull:
            return SayLine(kExtractDiskFull, "Disk full writing ", name);
        default:
            return SayLine(kExtractUnreadable, "Cannot read the archive at ", name);
    }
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

// One walk over the central directory: checking every record, or
// unpacking. The archive is checked whole before anything is written, so
// that a bad archive leaves no part of itself behind.
uint8_t Walk(bool unpack) {
    uint8_t result = kExtractOk;
    bool refused = false;
    uint32_t at = archive.CentralStart;
    uint32_t after = 0;  // the end of the entry before
    const uint32_t end = archive.CentralStart + archive.CentralSize;
    for (uint16_t i = 0; result == kExtractOk && i < archive.Entries; ++i) {
        uint32_t left = end - at;
        auto length = static_cast<uint16_t>(left < sizeof record ? left : sizeof record);
        ZipStatus status = ZipStatus::BadRecord;
        if (left >= kZipCentralLength && ReadAt(at, record, length))
            status = ZipReadCentral(record, length, entry);
        if (status == ZipStatus::Ok && entry.RecordLength > left) status = ZipStatus::BadRecord;
        if (status == ZipStatus::BadMethod || status == ZipStatus::Encrypted)
            return SayLine(kExtractBadArchive, "Bad archive: ", entry.Name,
                           status == ZipStatus::BadMethod ? " is neither stored nor deflated"
                                                          : " is encrypted");
        const char* badName = status == ZipStatus::Ok && Length(entry.Name) == entry.NameLength
                                  ? MakeDosName(entry.Name, entry.NameLength)
                                  : "";
        if (badName && *badName)
            return SayLine(kExtractBadArchive, "Bad archive: ", entry.Name, badName);
        if (badName)
            return SayLine(kExtractBadArchive, "Bad archive: ", "a broken directory entry");
        at += entry.RecordLength;
        uint32_t data = 0;
        result = FindData(&data, &after);
        if (result != kExtractOk || !unpack) continue;
        if (!MakeFolders(entry.Name))
            return SayLine(kExtractCannotCreate, "Cannot create a folder for ", entry.Name);
        if (entry.Name[entry.NameLength - 1] != '\\') result = UnpackFile(data, &refused);
    }
    if (result == kExtractOk && refused) return kExtractRefused;
    return result;
}

}  // namespace

uint8_t ExtractArchive() {
    if (ExtOpenArchive(&file) != 0)
        return SayLine(kExtractUnreadable, "Cannot open ", "the archive");
    uint8_t result = FindArchive();
    if (result == kExtractOk) result = Walk(false);
    if (result == kExtractOk) result = Walk(true);
    ExtClose(file);
    return result;
}
