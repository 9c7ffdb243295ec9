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
#include <limits>
#include <new>

#include "tools/prep/failure.h"

namespace kestral::prep {
namespace {

constexpr uint16_t Stored = 0, Deflated = 8;
// Version 2.0 of the format, and 0 in the high byte: made on MS-DOS, so
// that readers take the external attributes as a DOS attribute byte.
constexpr uint16_t MadeBy = 20;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint64_t v) {
    Put16(out, static_cast<uint32_t>(v & 0xFFFF));
    Put16(out, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}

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
    Put32(h, signature);
    if (central) Put16(h, MadeBy);
    Put16(h, needed);
    Put16(h, 0);  // flags: sizes and CRC stand here, names are code page 437
    Put16(h, method);
    Put16(h, e.Stamp.Time);
    Put16(h, e.Stamp.Date);
    Put32(h, crc);
    Put32(h, packed);
    Put32(h, e.Length);
    Put16(h, static_cast<uint32_t>(e.Name.size()));
    Put16(h, 0);  // extra field
    if (central) {
        Put16(h, 0);  // comment
        Put16(h, 0);  // disk
        Put16(h, 0);  // internal attributes
        Put32(h, e.Attributes);
        Put32(h, offset);
    }
    h.insert(h.end(), e.Name.begin(), e.Name.end());
    return h;
}

}  // namespace

DosStamp DosStampOf(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm) || tm.tm_year < 80) return DosStamp{};
    if (tm.tm_year > 207) return DosStamp{0xFF9F, 0xBF7D};  // 2107-12-31 23:59:58
    DosStamp s;
    s.Date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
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

struct ZipWriter::Compressor {
    libdeflate_compressor* Deflater = libdeflate_alloc_compressor(Level);
    std::vector<uint8_t> In, Out;
    Compressor() {
        if (!Deflater) throw std::bad_alloc();
    }
    ~Compressor() { libdeflate_free_compressor(Deflater); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The piece in In deflated into Out, with room behind it for the block
    // that lets the next piece follow; 0 when it does not fit.
    size_t Deflate(size_t size) {
        size_t bound = libdeflate_deflate_compress_bound(Deflater, size) + 8;
        if (Out.size() < bound) Out.resize(bound);
        return libdeflate_deflate_compress(Deflater, In.data(), size, Out.data(), bound - 8);
    }
};

ZipWriter::ZipWriter(int fd, const std::vector<uint8_t>& stub, std::string archive)
    : fd_(fd), archive_(std::move(archive)) {
    Write(stub.data(), stub.size());
}

ZipWriter::~ZipWriter() {
    delete compressor_;
}

void ZipWriter::TooBig() const {
    throw Failure(archive_ +
                  ": larger than 4 GiB, more than a ZIP archive without "
                  "extensions holds");
}

void ZipWriter::WriteFailed() const {
    throw Failure(archive_ + ": cannot be written: " + std::strerror(errno));
}

void ZipWriter::WriteAt(uint64_t at, const uint8_t* data, size_t size) {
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
uint64_t ZipWriter::Store(const ZipEntry& e, uint64_t dataAt, uint32_t crc) {
    Flush();
    at_ = dataAt;
    SourceFile source(e.Source);
    std::vector<uint8_t>& piece = compressor_->In;
    uint32_t again = 0;
    for (uint64_t done = 0; done < e.Length;) {
        size_t size = static_cast<size_t>(std::min<uint64_t>(DeflatePiece, e.Length - done));
        source.Read(e.Offset + done, piece.data(), size);
        again = libdeflate_crc32(again, piece.data(), size);
        Write(piece.data(), size);
        done += size;
    }
    // Read twice, the file must not change in between: its CRC comes from
    // the first reading.
    if (again != crc) throw Failure(e.Source.string() + ": changed while it was packed");
    return e.Length;
}

void ZipWriter::Add(const ZipEntry& e) {
    if (entries_ == 0xFFFF) throw Failure(archive_ + ": more than 65535 files and folders");
    if (e.Length > std::numeric_limits<uint32_t>::max()) TooBig();
    uint64_t offset = at_;
    if (offset > std::numeric_limits<uint32_t>::max()) TooBig();
    uint16_t method = Stored;
    uint32_t crc = 0;
    uint64_t packed = 0;
    if (e.Length == 0) {
        std::vector<uint8_t> local = Header(0x04034B50, false, Stored, 0, 0, e, 0);
        Write(local.data(), local.size());
    } else {
        if (!compressor_) compressor_ = new Compressor;
        Compressor& c = *compressor_;
        SourceFile source(e.Source);
        size_t first = static_cast<size_t>(std::min<uint64_t>(DeflatePiece, e.Length));
        if (c.In.size() < first) c.In.resize(first);
        source.Read(e.Offset, c.In.data(), first);
        crc = libdeflate_crc32(0, c.In.data(), first);
        size_t n = c.Deflate(first);
        if (first == e.Length) {
            // The whole file in one piece: its method is known before its
            // header is written.
            bool deflated = n > 0 && n < first;
            method = deflated ? Deflated : Stored;
            packed = deflated ? n : first;
            std::vector<uint8_t> local = Header(0x04034B50, false, method, crc, packed, e, 0);
            Write(local.data(), local.size());
            Write(deflated ? c.Out.data() : c.In.data(), packed);
        } else {
            // The header first, with its CRC and sizes put in once the
            // data is out.
            std::vector<uint8_t> local = Header(0x04034B50, false, Deflated, 0, 0, e, 0);
            Write(local.data(), local.size());
            uint64_t dataAt = at_;
            for (uint64_t done = 0;;) {
                size_t size =
                    static_cast<size_t>(std::min<uint64_t>(DeflatePiece, e.Length - done));
                if (done > 0) {
                    source.Read(e.Offset + done, c.In.data(), size);
                    crc = libdeflate_crc32(crc, c.In.data(), size);
                    n = c.Deflate(size);
                }
                if (n == 0) throw Failure(archive_ + ": the compressor failed");
                done += size;
                if (done < e.Length) {
                    uint64_t lastBlock = 0, end = 0;
                    if (!FindEnds(c.Out.data(), n, size, lastBlock, end))
                        throw Failure(archive_ + ": the compressor's output does not decode");
                    n = Continued(c.Out.data(), lastBlock, end);
                }
                Write(c.Out.data(), n);
                packed += n;
                if (done == e.Length) break;
            }
            method = Deflated;
            if (packed >= e.Length) {
                method = Stored;
                packed = Store(e, dataAt, crc);
            }
            local = Header(0x04034B50, false, method, crc, packed, e, 0);
            Flush();
            WriteAt(offset, local.data(), local.size());
        }
    }
    std::vector<uint8_t> central = Header(0x02014B50, true, method, crc, packed, e, offset);
    central_.insert(central_.end(), central.begin(), central.end());
    ++entries_;
    result_.Unpacked += e.Length;
    result_.Packed += packed;
}

ZipResult ZipWriter::Finish() {
    uint64_t centralAt = at_;
    Write(central_.data(), central_.size());
    if (at_ > std::numeric_limits<uint32_t>::max()) TooBig();
    std::vector<uint8_t> end;
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, entries_);
    Put16(end, entries_);
    Put32(end, central_.size());
    Put32(end, centralAt);
    Put16(end, 0);
    Write(end.data(), end.size());
    Flush();
    // A file stored after all leaves less than its deflate data behind.
    if (ftruncate(fd_, static_cast<off_t>(at_)) != 0) WriteFailed();
    result_.Size = at_;
    return result_;
}

}  // namespace kestral::prep
