// A raw-deflate inflater (the compressed data of a ZIP entry) as a state
// machine over input its caller owns: no allocation, the window and the
// decoding tables in one record of known size, so the same code runs in a
// 64 KiB DOS segment and on the host. The window is the output buffer too:
// each call says which of its bytes are new, and the caller writes them
// before the next call, so output leaves in blocks of up to the window's
// size without being copied twice.
#pragma once

#include <cstddef>
#include <cstdint>

// A 64-bit host keeps 64 bits at hand and refills them a word at a time;
// the DOS build (and any 32-bit one) keeps 32, which its 386 holds in one
// register.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define KESTRAL_ZIP_WIDE 1
using InflateBits = uint64_t;
#else
using InflateBits = uint32_t;
#endif

enum class InflateStatus : uint8_t {
    Done,             // the final block has ended; the rest of the input is not used
    NeedInput,        // every input byte has been taken; call again with more
    NeedOutput,       // the window is full (or the call's limit reached): take Out, call again
    BadBlockType,     // block type 3
    BadStoredLength,  // a stored block's length and its complement differ
    BadCodeLengths,   // the code lengths of a dynamic block do not make codes
    BadCode,          // a code that the block's codes leave unused
    TooFarBack,       // a distance reaching before the first byte
    Truncated,        // the input ended inside the stream
};

// Deflate reaches 32 KiB back. The window holds a little more, so that a
// match may be copied a word at a time and write a few bytes past its end
// without touching anything still in reach.
constexpr uint32_t kInflateReach = 32768;
constexpr uint32_t kInflateWindow = kInflateReach + 16;

// Decoding tables: the next kLiteralRootBits (or kDistanceRootBits) bits
// index a first-level table; a code longer than that points to a second
// level indexed by the bits after them. The sizes are the most any set of
// code lengths deflate allows can need with these first levels.
constexpr uint8_t kLiteralRootBits = 9;
constexpr uint8_t kDistanceRootBits = 6;
constexpr uint16_t kLiteralTableSize = 852;
constexpr uint16_t kDistanceTableSize = 592;

struct Inflater {
    // A word read at its very end stays inside.
    uint8_t Window[kInflateWindow + sizeof(InflateBits)];
    uint32_t LiteralTable[kLiteralTableSize];
    // Also holds the code-length code of a dynamic block, which is used up
    // before the distance code is built.
    uint32_t DistanceTable[kDistanceTableSize];
    uint8_t Lengths[320];
    InflateBits Bits;  // bits not used yet, the next one lowest; zero above BitCount
    uint8_t BitCount;
    uint8_t State;
    bool Final;
    bool Wrapped;        // the window has been filled once: all of it is history
    uint32_t WindowPos;  // where the next output byte goes in the window
    uint32_t OutEnd;     // where this call's output must stop
    uint16_t Count;      // stored bytes left, or the index while reading lengths
    uint16_t LiteralCount, DistanceCount, LengthCodeCount;
    uint16_t CopyLength;
    uint16_t CopyDistance;
    uint16_t Extra;  // the base of a length or distance waiting for its extra bits
    uint8_t ExtraBits;
    InflateStatus Failure;
};

// The buffers of one call. In and InLength move past what was used.
struct InflateBuffers {
    const uint8_t* In;
    uint32_t InLength;
    bool InputEnds;  // no input follows this: running out is Truncated
    // At most this many bytes of output in one call; 0 for as many as the
    // window holds.
    uint32_t OutLimit;
    // Set by each call: the bytes it made, in the window, good until the
    // next call.
    const uint8_t* Out;
    uint32_t OutLength;
};

void InflateStart(Inflater& z);
InflateStatus Inflate(Inflater& z, InflateBuffers& io);
