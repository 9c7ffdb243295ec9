#include "tools/prep/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>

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

// Raw deflate, as ZIP stores it: no zlib header, no trailer.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, const std::string& archive) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Failure(archive + ": the compressor cannot start");
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw Failure(archive + ": the compressor failed");
    return out;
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

std::vector<uint8_t> PartField(uint32_t offset, uint32_t wholeSize, uint32_t wholeCrc) {
    std::vector<uint8_t> field;
    Put16(field, 0x4B53);  // "SK", as zip/zip_reader.h reads it
    Put16(field, 12);
    Put32(field, offset);
    Put32(field, wholeSize);
    Put32(field, wholeCrc);
    return field;
}

ZipResult WriteZip(const std::vector<uint8_t>& stub, const std::vector<ZipEntry>& entries,
                   const std::string& archive) {
    if (entries.size() > 0xFFFF) throw Failure(archive + ": more than 65535 files and folders");
    ZipResult result;
    std::vector<uint8_t>& out = result.Bytes;
    out = stub;
    std::vector<uint8_t> central;
    auto tooBig = [&] {
        throw Failure(archive +
                      ": larger than 4 GiB, more than a ZIP archive without "
                      "extensions holds");
    };
    for (const ZipEntry& e : entries) {
        if (e.Data.size() > std::numeric_limits<uint32_t>::max()) tooBig();
        uint32_t crc =
            static_cast<uint32_t>(crc32(0, e.Data.data(), static_cast<uInt>(e.Data.size())));
        std::vector<uint8_t> packed =
            e.Data.empty() ? std::vector<uint8_t>() : Deflate(e.Data, archive);
        bool deflated = !e.Data.empty() && packed.size() < e.Data.size();
        const std::vector<uint8_t>& body = deflated ? packed : e.Data;
        uint16_t method = deflated ? Deflated : Stored;
        uint16_t needed = deflated ? 20 : 10;
        uint64_t offset = out.size();
        if (offset > std::numeric_limits<uint32_t>::max()) tooBig();

        Put32(out, 0x04034B50);
        Put16(out, needed);
        Put16(out, 0);  // flags: sizes and CRC stand here, names are code page 437
        Put16(out, method);
        Put16(out, e.Stamp.Time);
        Put16(out, e.Stamp.Date);
        Put32(out, crc);
        Put32(out, body.size());
        Put32(out, e.Data.size());
        Put16(out, static_cast<uint32_t>(e.Name.size()));
        Put16(out, static_cast<uint32_t>(e.Extra.size()));
        out.insert(out.end(), e.Name.begin(), e.Name.end());
        out.insert(out.end(), e.Extra.begin(), e.Extra.end());
        out.insert(out.end(), body.begin(), body.end());

        Put32(central, 0x02014B50);
        Put16(central, MadeBy);
        Put16(central, needed);
        Put16(central, 0);
        Put16(central, method);
        Put16(central, e.Stamp.Time);
        Put16(central, e.Stamp.Date);
        Put32(central, crc);
        Put32(central, body.size());
        Put32(central, e.Data.size());
        Put16(central, static_cast<uint32_t>(e.Name.size()));
        Put16(central, static_cast<uint32_t>(e.Extra.size()));
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, e.Attributes);
        Put32(central, offset);
        central.insert(central.end(), e.Name.begin(), e.Name.end());
        central.insert(central.end(), e.Extra.begin(), e.Extra.end());
        result.Unpacked += e.Data.size();
        result.Packed += body.size();
    }
    uint64_t centralAt = out.size();
    out.insert(out.end(), central.begin(), central.end());
    if (out.size() > std::numeric_limits<uint32_t>::max()) tooBig();
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, central.size());
    Put32(out, centralAt);
    Put16(out, 0);
    return result;
}

}  // namespace kestral::prep
