// Our inflater against zlib's on any bytes: both give the same output, or
// both refuse. Input and output are handed over in small odd pieces, so the
// inflater's stops and restarts are part of every run. Built as a libFuzzer
// target, and into the unit tests to run the seed corpus under the
// sanitizers.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zip/inflate.h"

namespace {

// Output beyond this is not compared: a small input can ask for a lot.
constexpr size_t kLimit = 1 << 20;

struct Result {
    bool Ok;
    bool Cut;  // stopped at the limit
    std::vector<uint8_t> Out;
};

Result ZlibInflate(const uint8_t* data, size_t size) {
    Result r{false, false, {}};
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) std::abort();
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = static_cast<uInt>(size);
    uint8_t chunk[4096];
    for (;;) {
        s.next_out = chunk;
        s.avail_out = sizeof chunk;
        int status = inflate(&s, Z_NO_FLUSH);
        r.Out.insert(r.Out.end(), chunk, chunk + (sizeof chunk - s.avail_out));
        if (status == Z_STREAM_END) {
            r.Ok = true;
            break;
        }
        if (r.Out.size() >= kLimit) {
            r.Cut = true;
            break;
        }
        if (status != Z_OK) break;  // a refusal, or input ended too soon
    }
    inflateEnd(&s);
    return r;
}

Result OurInflate(const uint8_t* data, size_t size, size_t inPiece, size_t outPiece) {
    static Inflater z;
    Result r{false, false, {}};
    InflateStart(z);
    InflateBuffers io{data, 0, size == 0, static_cast<uint32_t>(outPiece), nullptr, 0};
    size_t given = 0;
    for (;;) {
        if (io.InLength == 0 && given < size) {
            size_t n = size - given < inPiece ? size - given : inPiece;
            io.In = data + given;
            io.InLength = static_cast<uint32_t>(n);
            given += n;
            io.InputEnds = given == size;
        }
        InflateStatus status = Inflate(z, io);
        r.Out.insert(r.Out.end(), io.Out, io.Out + io.OutLength);
        if (status == InflateStatus::Done) {
            r.Ok = true;
            break;
        }
        if (r.Out.size() >= kLimit) {
            r.Cut = true;
            break;
        }
        if (status != InflateStatus::NeedInput && status != InflateStatus::NeedOutput) break;
    }
    return r;
}

bool SamePrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace

bool InflateAgreesWithZlib(const uint8_t* data, size_t size) {
    Result theirs = ZlibInflate(data, size);
    // The piece sizes come from the input, so the fuzzer varies them too.
    const size_t inPiece = 1 + (size ? data[size - 1] % 13 : 0);
    const size_t outPiece = 1 + (size > 1 ? data[size - 2] % 300 : 7);
    for (Result ours : {OurInflate(data, size, inPiece, outPiece),
                        OurInflate(data, size, size ? size : 1, 65536)}) {
        if (!SamePrefix(ours.Out, theirs.Out)) return false;
        if (ours.Cut || theirs.Cut) continue;
        if (ours.Ok != theirs.Ok) return false;
        if (ours.Ok && ours.Out.size() != theirs.Out.size()) return false;
    }
    return true;
}

#ifndef KESTRAL_FUZZ_REGRESSION
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!InflateAgreesWithZlib(data, size)) __builtin_trap();
    return 0;
}
#endif
