#include "tools/prep/zip_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <limits>
#include <new>
#include <thread>

#include "platform/host/common/little_endian.h"
#include "tools/prep/failure.h"

namespace kestral::prep {
namespace {

constexpr uint16_t Stored = 0, Deflated = 8;
// Version 2.0 of the format, and 0 in the high byte: made on MS-DOS, so
// that readers take the external attributes as a DOS attribute byte.
constexpr uint16_t MadeBy = 20;

// libdeflate's best level: its near-optimal parse makes smaller archives
// than zip -9, at about a third of zlib's speed.
constexpr int Level = 12;

constexpr size_t WriteBlock = size_t{1} << 20;

// Where the last block of the raw deflate stream `s` begins and where the
// stream ends, in bits, found by decoding it; false unless it decodes to
// exactly `expected` bytes and ends in its last byte.
bool FindEnds(const uint8_t* s, size_t size, size_t expected, uint64_t& lastBlock, uint64_t& end) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(s);
    z.avail_in = static_cast<uInt>(size);
    std::vector<uint8_t> sink(size_t{1} << 16);
    lastBlock = 0;
    end = std::numeric_limits<uint64_t>::max();
    int status;
    do {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        // Z_BLOCK returns at each block's end (128), with the bits of the
        // last byte read that are still unused in data_type's low three
        // bits; after the last block (64) once more, before it skips to
        // the byte boundary.
        status = inflate(&z, Z_BLOCK);
        uint64_t bit = static_cast<uint64_t>(z.next_in - s) * 8 - (z.data_type & 7);
        if (status == Z_OK && (z.data_type & 128)) (z.data_type & 64 ? end : lastBlock) = bit;
    } while (status == Z_OK);
    bool whole = status == Z_STREAM_END && z.total_out == expected && z.avail_in == 0 &&
                 (end + 7) / 8 == size;
    inflateEnd(&z);
    return whole;
}

// Lets another stream follow a complete one: its last block no longer the
// last, and an empty stored block behind it, which ends on a byte boundary,
// so that the next stream follows as it stands. The result is the one
// stream of the two, as if a single compressor had started a new block at
// the seam with nothing before it to refer to.
size_t Continued(uint8_t* s, uint64_t lastBlock, uint64_t end) {
    s[lastBlock / 8] = static_cast<uint8_t>(s[lastBlock / 8] & ~(1u << (lastBlock % 8)));
    if (end % 8) s[end / 8] = static_cast<uint8_t>(s[end / 8] & ((1u << (end % 8)) - 1));
    // Three zero bits (not the last, stored), then zeros to the boundary.
    size_t at = static_cast<size_t>((end + 3 + 7) / 8);
    for (size_t i = static_cast<size_t>((end + 7) / 8); i < at; ++i) s[i] = 0;
    const uint8_t empty[4] = {0, 0, 0xFF, 0xFF};  // length 0 and its complement
    std::memcpy(s + at, empty, sizeof empty);
    return at + sizeof empty;
}

// Reads `size` bytes from `at` on, all of them or a Failure.
void ReadAt(int fd, const std::filesystem::path& source, uint64_t at, uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = pread(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(source.string() + ": cannot be read: " + std::strerror(errno));
        if (n == 0) throw Failure(source.string() + ": became shorter while it was packed");
        data += n;
        at += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
}

class SourceFile {
  public:
    explicit SourceFile(const std::filesystem::path& p) : path_(p) {
        fd_ = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw Failure(p.string() + ": cannot be read: " + std::strerror(errno));
    }
    ~SourceFile() { close(fd_); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    void Read(uint64_t at, uint8_t* data, size_t size) const { ReadAt(fd_, path_, at, data, size); }

  private:
    std::filesystem::path path_;
    int fd_;
};

std::vector<uint8_t> Header(uint32_t signature, bool central, uint16_t method, uint32_t crc,
                            uint64_t packed, const ZipEntry& e, uint64_t offset) {
    std::vector<uint8_t> h;
    uint16_t needed = method == Deflated ? 20 : 10;
    Append32(h, signature);
    if (central) Append16(h, MadeBy);
    Append16(h, needed);
    Append16(h, 0);  // flags: sizes and CRC stand here, names are code page 437
    Append16(h, method);
    Append16(h, e.Stamp.Time);
    Append16(h, e.Stamp.Date);
    Append32(h, crc);
    Append32(h, static_cast<uint32_t>(packed));
    Append32(h, static_cast<uint32_t>(e.Length));
    Append16(h, static_cast<uint32_t>(e.Name.size()));
    Append16(h, static_cast<uint32_t>(e.Extra.size()));
    if (central) {
        Append16(h, 0);  // comment
        Append16(h, 0);  // disk
        Append16(h, 0);  // internal attributes
        Append32(h, e.Attributes);
        Append32(h, static_cast<uint32_t>(offset));
    }
    h.insert(h.end(), e.Name.begin(), e.Name.end());
    h.insert(h.end(), e.Extra.begin(), e.Extra.end());
    return h;
}

}  // namespace

DosStamp DosStampOf(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // tm_year counts from 1900, so 80 is 1980 and 207 is 2107. An earlier or unconvertible time
    // gets the default stamp.
    if (!gmtime_r(&t, &tm) || tm.tm_year < 80) return DosStamp{};
    if (tm.tm_year > 207) return DosStamp{0xFF9F, 0xBF7D};  // 2107-12-31 23:59:58
    DosStamp s;
    s.Date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are stored halved, so odd ones round down: 10:20:31 gives 0x528F, which reads back
    // as 10:20:30.
    s.Time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return s;
}

DosStamp FileStamp(int64_t mtime) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        // A value the build cannot read would leave the dates to the
        // checkout, the very thing the variable is set to prevent.
        std::string_view text(epoch);
        bool digits = text.size() <= 18 && std::all_of(text.begin(), text.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
        if (!digits)
            throw Failure("SOURCE_DATE_EPOCH: \"" + std::string(text) +
                          "\" is not a count of seconds since 1970; give one or unset it");
        int64_t limit = std::stoll(std::string(text));
        if (limit < mtime) mtime = limit;
    }
    return DosStampOf(mtime);
}

std::vector<uint8_t> PartField(uint32_t offset, uint32_t wholeSize, uint32_t wholeCrc) {
    std::vector<uint8_t> field;
    Append16(field, 0x4B53);  // "SK", as zip/zip_reader.h reads it
    Append16(field, 12);
    Append32(field, offset);
    Append32(field, wholeSize);
    Append32(field, wholeCrc);
    return field;
}

uint32_t Crc32Of(const ZipEntry& e) {
    if (e.Length == 0) return 0;
    SourceFile source(e.Source);
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(DeflatePiece, e.Length)));
    uint32_t crc = 0;
    for (uint64_t done = 0; done < e.Length;) {
        size_t size = static_cast<size_t>(std::min<uint64_t>(piece.size(), e.Length - done));
        source.Read(e.Offset + done, piece.data(), size);
        crc = libdeflate_crc32(crc, piece.data(), size);
        done += size;
    }
    return crc;
}

// One piece of a file on its way: read and deflated on a thread of its
// own, written out in the order the pieces were added.
struct ZipWriter::Piece {
    libdeflate_compressor* Deflater = libdeflate_alloc_compressor(Level);
    std::vector<uint8_t> In, Out;
    const ZipEntry* Entry = nullptr;
    uint64_t From = 0;  // in the entry's data
    size_t Size = 0, Packed = 0;
    bool Last = false;
    uint32_t Crc = 0;
    std::future<void> Done;

    Piece() {
        if (!Deflater) throw std::bad_alloc();
    }
    ~Piece() {
        if (Done.valid()) Done.wait();
        libdeflate_free_compressor(Deflater);
    }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    void Run() {
        if (In.size() < Size) In.resize(Size);
        SourceFile(Entry->Source).Read(Entry->Offset + From, In.data(), Size);
        Crc = libdeflate_crc32(0, In.data(), Size);
        // Room behind the data for the block that lets the next piece
        // follow.
        size_t bound = libdeflate_deflate_compress_bound(Deflater, Size) + 8;
        if (Out.size() < bound) Out.resize(bound);
        Packed = libdeflate_deflate_compress(Deflater, In.data(), Size, Out.data(), bound - 8);
        bool alone = From == 0 && Last;
        if (Packed == 0 && !alone)
            throw Failure(Entry->Source.string() + ": the compressor failed");
        if (Last) return;
        uint64_t lastBlock = 0, end = 0;
        if (!FindEnds(Out.data(), Packed, Size, lastBlock, end))
            throw Failure(Entry->Source.string() + ": the compressor's output does not decode");
        Packed = Continued(Out.data(), lastBlock, end);
    }
};

ZipWriter::ZipWriter(int fd, const std::vector<uint8_t>& stub, std::string archive)
    : fd_(fd), archive_(std::move(archive)) {
    Write(stub.data(), stub.size());
    // Each piece in flight holds its data twice and a compressor: a few
    // at a time keep the memory bounded and most of the time saved.
    unsigned threads = std::thread::hardware_concurrency();
    pieces_ = std::clamp(threads, 1u, MostPiecesInFlight);
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::TooBig() const {
    throw Failure(archive_ +
                  ": larger than 4 GiB, more than a ZIP archive without "
                  "extensions holds");
}

void ZipWriter::WriteFailed() const {
    throw Failure(archive_ + ": cannot be written: " + std::strerror(errno));
}

void ZipWriter::WriteAt(uint64_t at, const uint8_t* data, size_t size) {
    if (fd_ < 0) return;  // only counting
    while (size > 0) {
        ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) WriteFailed();
        data += n;
        at += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
}

void ZipWriter::Flush() {
    WriteAt(at_ - pending_.size(), pending_.data(), pending_.size());
    pending_.clear();
}

// Small pieces gather into one write; a large one goes out as it is.
void ZipWriter::Write(const uint8_t* data, size_t size) {
    if (pending_.size() + size > WriteBlock) {
        Flush();
        if (size >= WriteBlock) {
            WriteAt(at_, data, size);
            at_ += size;
            return;
        }
    }
    pending_.insert(pending_.end(), data, data + size);
    at_ += size;
}

// The entry's data stored from `dataAt` on, over what was written there.
uint64_t ZipWriter::Store(const ZipEntry& e, uint64_t dataAt, uint32_t crc,
                          std::vector<uint8_t>& buffer) {
    Flush();
    at_ = dataAt;
    SourceFile source(e.Source);
    uint32_t again = 0;
    for (uint64_t done = 0; done < e.Length;) {
        size_t size = static_cast<size_t>(std::min<uint64_t>(DeflatePiece, e.Length - done));
        if (buffer.size() < size) buffer.resize(size);
        source.Read(e.Offset + done, buffer.data(), size);
        again = libdeflate_crc32(again, buffer.data(), size);
        Write(buffer.data(), size);
        done += size;
    }
    // Read twice, the file must not change in between: its CRC comes from
    // the first reading.
    if (again != crc) throw Failure(e.Source.string() + ": changed while it was packed");
    return e.Length;
}

void ZipWriter::Add(const ZipEntry& e) {
    if (entries_ + waiting_.size() >= 0xFFFF)
        throw Failure(archive_ + ": more than 65535 files and folders");
    if (e.Length > std::numeric_limits<uint32_t>::max()) TooBig();
    waiting_.push_back(e);
    const ZipEntry* entry = &waiting_.back();
    if (e.Length == 0) {
        queue_.push_back(nullptr);
        return;
    }
    for (uint64_t from = 0; from < e.Length; from += DeflatePiece) {
        std::unique_ptr<Piece> piece;
        while (queue_.size() >= pieces_ && !queue_.empty()) {
            piece = Retire();
            if (piece) break;
        }
        if (!piece) piece = std::make_unique<Piece>();
        piece->Entry = entry;
        piece->From = from;
        piece->Size = static_cast<size_t>(std::min<uint64_t>(DeflatePiece, e.Length - from));
        piece->Last = from + piece->Size == e.Length;
        Piece* p = piece.get();
        p->Done = std::async(std::launch::async, [p] { p->Run(); });
        queue_.push_back(std::move(piece));
    }
}

// Writes out the oldest piece, or entry without data, of the queue, and
// gives back the piece to be used again.
std::unique_ptr<ZipWriter::Piece> ZipWriter::Retire() {
    std::unique_ptr<Piece> piece = std::move(queue_.front());
    queue_.pop_front();
    const ZipEntry& e = waiting_.front();
    if (piece) piece->Done.get();  // a failure of its thread comes out here
    bool first = !piece || piece->From == 0;
    if (first) {
        current_ = Current{};
        current_.Offset = at_;
        if (at_ > std::numeric_limits<uint32_t>::max()) TooBig();
    }
    Current& c = current_;
    if (!piece) {
        std::vector<uint8_t> local = Header(0x04034B50, false, Stored, 0, 0, e, 0);
        Write(local.data(), local.size());
    } else if (first && piece->Last) {
        // The whole file in one piece: its method is known before its
        // header is written.
        bool deflated = piece->Packed > 0 && piece->Packed < piece->Size;
        c.Method = deflated ? Deflated : Stored;
        c.Crc = piece->Crc;
        c.Packed = deflated ? piece->Packed : piece->Size;
        std::vector<uint8_t> local = Header(0x04034B50, false, c.Method, c.Crc, c.Packed, e, 0);
        Write(local.data(), local.size());
        Write(deflated ? piece->Out.data() : piece->In.data(), c.Packed);
    } else {
        if (first) {
            // The header first, with its CRC and sizes put in once the
            // data is out.
            std::vector<uint8_t> local = Header(0x04034B50, false, Deflated, 0, 0, e, 0);
            Write(local.data(), local.size());
            c.DataAt = at_;
            c.Method = Deflated;
            c.Crc = piece->Crc;
        } else {
            c.Crc = static_cast<uint32_t>(
                crc32_combine(c.Crc, piece->Crc, static_cast<z_off_t>(piece->Size)));
        }
        Write(piece->Out.data(), piece->Packed);
        c.Packed += piece->Packed;
        if (piece->Last) {
            if (c.Packed >= e.Length) {
                c.Method = Stored;
                c.Packed = Store(e, c.DataAt, c.Crc, piece->In);
            }
            std::vector<uint8_t> local = Header(0x04034B50, false, c.Method, c.Crc, c.Packed, e, 0);
            Flush();
            WriteAt(c.Offset, local.data(), local.size());
        }
    }
    if (!piece || piece->Last) {
        std::vector<uint8_t> central =
            Header(0x02014B50, true, c.Method, c.Crc, c.Packed, e, c.Offset);
        central_.insert(central_.end(), central.begin(), central.end());
        result_.EntrySizes.push_back(at_ - c.Offset + central.size());
        ++entries_;
        result_.Unpacked += e.Length;
        result_.Packed += c.Packed;
        waiting_.pop_front();
    }
    return piece;
}

ZipResult ZipWriter::Finish() {
    while (!queue_.empty()) Retire();
    uint64_t centralAt = at_;
    Write(central_.data(), central_.size());
    if (at_ > std::numeric_limits<uint32_t>::max()) TooBig();
    std::vector<uint8_t> end;
    Append32(end, 0x06054B50);
    Append16(end, 0);
    Append16(end, 0);
    Append16(end, entries_);
    Append16(end, entries_);
    Append32(end, static_cast<uint32_t>(central_.size()));
    Append32(end, static_cast<uint32_t>(centralAt));
    Append16(end, 0);
    Write(end.data(), end.size());
    Flush();
    // A file stored after all leaves less than its deflate data behind.
    if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(at_)) != 0) WriteFailed();
    result_.Size = at_;
    return result_;
}

ZipResult WriteZip(int fd, const std::vector<uint8_t>& stub, const std::vector<ZipEntry>& entries,
                   const std::string& archiveName) {
    if (entries.size() > 0xFFFF) throw Failure(archiveName + ": more than 65535 files and folders");
    ZipWriter zip(fd, stub, archiveName);
    for (const ZipEntry& e : entries) zip.Add(e);
    return zip.Finish();
}

}  // namespace kestral::prep
