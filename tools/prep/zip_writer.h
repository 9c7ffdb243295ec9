// A ZIP archive written behind a stub program, readable by the extractor
// the stub holds and by every ZIP tool.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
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

// One entry: a directory (no Source), or `Length` bytes of the host file
// `Source` from `Offset` on, read only while the entry is written.
struct ZipEntry {
    std::string Name;  // DOS names joined by '/'; a directory's ends in '/'
    std::filesystem::path Source;
    uint64_t Offset = 0, Length = 0;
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

// The CRC-32 of an entry's data, read a piece at a time.
uint32_t Crc32Of(const ZipEntry& entry);

struct ZipResult {
    uint64_t Size = 0;  // of the whole file, the stub included
    uint64_t Unpacked = 0, Packed = 0;
    // What each entry takes, in the order added: its local header, data
    // and directory record, whatever archive it stands in.
    std::vector<uint64_t> EntrySizes;
};

// Writes the stub, then each entry as it is added, then the ZIP's
// directory, to a new file open for reading and writing at `fd`. Memory
// stays bounded whatever the sizes of the files: a file is read and
// compressed a piece at a time and its data goes out at once.
//
// Deflate at libdeflate's best level, or stored where that does not
// shrink the data. Every offset counts from the start of the file, the
// stub included, so ZIP tools read the archive as it stands. Sizes and
// CRC-32 stand in the local headers (no data descriptors). Throws Failure
// naming `archiveName` when the archive would pass the ZIP format's
// limits, or when a file cannot be read or the output written.
class ZipWriter {
  public:
    // `fd` -1 writes nothing and only counts: what an archive would take.
    ZipWriter(int fd, const std::vector<uint8_t>& stub, std::string archiveName);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void Add(const ZipEntry& entry);
    // Writes the ZIP's directory; nothing may be added after it.
    ZipResult Finish();

  private:
    struct Piece;
    // The entry whose pieces are being written out.
    struct Current {
        uint64_t Offset = 0, DataAt = 0, Packed = 0;
        uint32_t Crc = 0;
        uint16_t Method = 0;
    };
    void Write(const uint8_t* data, size_t size);
    void Flush();
    void WriteAt(uint64_t at, const uint8_t* data, size_t size);
    uint64_t Store(const ZipEntry& entry, uint64_t dataAt, uint32_t crc,
                   std::vector<uint8_t>& buffer);
    std::unique_ptr<Piece> Retire();
    [[noreturn]] void TooBig() const;
    [[noreturn]] void WriteFailed() const;

    int fd_;
    std::string archive_;
    uint64_t at_ = 0;  // where the next byte goes
    std::vector<uint8_t> pending_, central_;
    uint32_t entries_ = 0;
    ZipResult result_;
    unsigned pieces_ = 1;
    std::deque<ZipEntry> waiting_;  // added, not yet all written out
    // In the order added; null for an entry without data.
    std::deque<std::unique_ptr<Piece>> queue_;
    Current current_;
};

// The archive of `entries`, in their order, written whole to `fd` as
// ZipWriter writes it; refused before anything is written when there are
// more entries than a ZIP archive without extensions holds.
ZipResult WriteZip(int fd, const std::vector<uint8_t>& stub, const std::vector<ZipEntry>& entries,
                   const std::string& archiveName);

// The largest piece of a file compressed in one call; a larger file is
// compressed as a run of such pieces, each a whole set of deflate blocks.
constexpr size_t DeflatePiece = size_t{4} << 20;
// How many pieces are read and deflated at once, one a thread, at most.
constexpr unsigned MostPiecesInFlight = 3;

}  // namespace kestral::prep
