// A raw-deflate inflater (the compressed data of a ZIP entry) as a state
// machine over buffers its caller owns: no allocation, the 32 KiB window and
// the Huffman codes in one record of known size, so the same code runs in a
// 64 KiB DOS segment and on the host. The caller hands input and output in
// pieces of any size and calls again until Done or an error.
#pragma once

#include <cstddef>
#include <cstdint>

enum class InflateStatus : uint8_t {
    Done,             // the final block has ended; the rest of the input is not used
    NeedInput,        // every input byte has been taken; call again with more
    NeedOutput,       // the output is full; call again with room
    BadBlockType,     // block type 3
    BadStoredLength,  // a stored block's length and its complement differ
    BadCodeLengths,   // the code lengths of a dynamic block do not make codes
    BadCode,          // a code that the block's codes leave unused
    TooFarBack,       // a distance reaching before the first byte
    Truncated,        // the input ended inside the stream
};

// Canonical Huffman code: how many codes of each length, and the symbols in
// code order.
struct HuffmanCode {
    uint16_t Count[16];
    uint16_t Symbol[288];
};

// The literal/length codes of up to 9 bits looked up at once by the next 9
// bits: length << 9 | symbol, 0 where a longer code begins. Most literals
// are that short, so most take one look instead of a walk bit by bit.
constexpr uint8_t kFastBits = 9;
struct FastCode {
    uint16_t Entry[1 << kFastBits];
};
struct DistanceCode {
    uint16_t Count[16];
    uint16_t Symbol[32];
};

struct Inflater {
    uint8_t Window[32768];
    HuffmanCode Literals;
    FastCode FastLiterals;
    DistanceCode Distances;
    // The code-length code of a dynamic block shares the distance record:
    // it is used up before the distance code is built.
    uint8_t Lengths[320];
    uint32_t Bits;  // bits not used yet, the next one lowest
    uint8_t BitCount;
    uint8_t State;
    bool Final;
    uint16_t WindowPos;   // where the next output byte goes in the window
    uint16_t WindowFill;  // how much of the window holds output (at most 32768)
    uint16_t Count;       // stored bytes left, or the index while reading lengths
    uint16_t LiteralCount, DistanceCount, LengthCodeCount;
    uint16_t CopyLength;
    uint16_t CopyDistance;
    uint16_t Symbol;
    InflateStatus Failure;
};

// Buffers of one call: each pointer and length moves past what was used.
struct InflateBuffers {
    const uint8_t* In;
    uint32_t InLength;
    uint8_t* Out;
    uint32_t OutLength;
    bool InputEnds;  // no input follows this: running out is Truncated
};

void InflateStart(Inflater& z);
InflateStatus Inflate(Inflater& z, InflateBuffers& io);
