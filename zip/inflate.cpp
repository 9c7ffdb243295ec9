// Deflate as the format defines it: blocks of stored bytes, or of
// literals and back-references coded with the fixed Huffman codes or with
// codes the block describes itself. Codes are decoded a bit at a time from
// the canonical counts, which keeps the tables small enough for DOS.
#include "zip/inflate.h"

namespace {

// Turns a raw deflate stream into bytes, stopping and resuming wherever input or output runs out.
// Inflate calls Run, which loops over a switch on z.State; a case does one step and stores the
// next state, so a return for want of input or room comes back to the same case on the next call.
// Fill moves input into the bit buffer, Decode or the fast table finds a symbol there, Take drops
// its bits, and Put writes to output and window together. InflateStart must come before the first
// Inflate of a stream, and the Inflater must stay untouched between calls.
enum : uint8_t {
    kHeader,
    kStoredLength,
    kStored,
    kTableSizes,
    kLengthCodeLengths,
    kCodeLengths,
    kLiteral,
    kLengthExtra,
    kDistance,
    kDistanceExtra,
    kCopy,
    kDone,
    kFailed,
};

// Symbols 257 to 285 index both length tables with 257 taken off: symbol 270 gives index 13, base
// 23 with 2 extra bits, so lengths 23 to 26.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbol 29 reaches furthest: 24577 plus 13 extra bits is at most 24577 + 8191 = 32768,
// exactly the window.
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code-length code's lengths.
constexpr uint8_t kLengthCodeOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Counts the codes of each length and puts the symbols in code order.
// A set of lengths that claims more codes than exist is refused; one that
// leaves codes unused only when it is a lone code of one bit (or no code at
// all), which compressors write for a block with one distance.
bool BuildCode(uint16_t* count, uint16_t* symbol, const uint8_t* lengths, uint16_t n,
               bool lengthCode) {
    for (uint8_t i = 0; i < 16; ++i) count[i] = 0;
    for (uint16_t i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    // The number of codes still free at the present length: it doubles with each further bit and
    // drops by the codes used. For the fixed literal code it is 128 - 24 = 104 at 7 bits, 208 -
    // 152 = 56 at 8 and 112 - 112 = 0 at 9, a complete code.
    int32_t left = 1;
    uint8_t longest = 0;
    for (uint8_t len = 1; len < 16; ++len) {
        left = left * 2 - count[len];
        if (left < 0) return false;
        if (count[len]) longest = len;
    }
    // The code-length code gets no allowance for a lone one-bit code. An empty code passes either
    // way, and Decode then matches no symbol in it.
    if (left > 0 && longest != 0 && (lengthCode || longest != 1)) return false;
    uint16_t offsets[16];
    offsets[1] = 0;
    for (uint8_t len = 1; len < 15; ++len)
        offsets[len + 1] = static_cast<uint16_t>(offsets[len] + count[len]);
    // Going through the symbols in rising order keeps those of equal length sorted, which is the
    // order canonical codes are given out in.
    for (uint16_t i = 0; i < n; ++i)
        if (lengths[i]) symbol[offsets[lengths[i]]++] = i;
    return true;
}

// Fills the lookup of the short codes from the counts and the symbols in
// code order: the canonical codes of one length are consecutive, and the
// first of each length follows the last of the one before, doubled.
void BuildFastCode(FastCode& fast, const HuffmanCode& code) {
    // Zero can mark an empty slot because a real entry has a length of at least 1 above its
    // symbol.
    for (uint16_t i = 0; i < (1 << kFastBits); ++i) fast.Entry[i] = 0;
    uint16_t next = 0, index = 0;
    for (uint8_t len = 1; len <= kFastBits; ++len) {
        for (uint16_t k = 0; k < code.Count[len]; ++k, ++next) {
            // Codes arrive first bit lowest: the lookup index is the code reversed.
            uint16_t reversed = 0;
            for (uint8_t b = 0; b < len; ++b)
                reversed = static_cast<uint16_t>(reversed | (((next >> b) & 1) << (len - 1 - b)));
            // A code shorter than 9 bits fills every slot whose low bits match it. In the fixed
            // code, symbol 0 has the 8-bit code 00110000, which is 12 reversed, so slots 12 and
            // 268 both get 8 << 9 | 0 = 4096.
            const auto entry = static_cast<uint16_t>(len << kFastBits | code.Symbol[index++]);
            for (uint16_t i = reversed; i < (1 << kFastBits);
                 i = static_cast<uint16_t>(i + (1 << len)))
                fast.Entry[i] = entry;
        }
        next = static_cast<uint16_t>(next << 1);
    }
}

// Both results are negative, so neither can be taken for a symbol.
constexpr int kMoreBits = -1;
constexpr int kUnusedCode = -2;

// The symbol the next bits spell, with the number of bits it takes; the
// bits are only looked at, so a call can wait for more input.
int Decode(const uint16_t* count, const uint16_t* symbol, uint32_t bits, uint8_t available,
           uint8_t* used) {
    // first is the lowest code of the present length, index the place of its symbol. With the
    // fixed literal code and the bits 00110000, the first 7 bits make 24, which is not below the
    // count of 24; index becomes 24 and first 48, and at 8 bits code 48 gives symbol[24], the
    // literal 0.
    int code = 0, first = 0, index = 0;
    for (uint8_t len = 1; len < 16; ++len) {
        if (len > available) return kMoreBits;
        code |= static_cast<int>(bits & 1);
        bits >>= 1;
        int n = count[len];
        if (code - first < n) {
            *used = len;
            return symbol[index + code - first];
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return kUnusedCode;
}

// Adds whole bytes while 8 more bits fit into 32, so fewer than 25 bits afterwards means that the
// input is used up. It may read ahead of the present step, which is why stored bytes must come
// through Take as well.
void Fill(Inflater& z, InflateBuffers& io) {
    while (z.BitCount <= 24 && io.InLength) {
        z.Bits |= static_cast<uint32_t>(*io.In++) << z.BitCount;
        z.BitCount = static_cast<uint8_t>(z.BitCount + 8);
        --io.InLength;
    }
}

// The caller must know that n bits are there, or BitCount would wrap. An n of 0 gives 0 and
// changes nothing.
uint16_t Take(Inflater& z, uint8_t n) {
    auto value = static_cast<uint16_t>(z.Bits & ((1u << n) - 1));
    z.Bits >>= n;
    z.BitCount = static_cast<uint8_t>(z.BitCount - n);
    return value;
}

// Needs room in the output, which the callers test first. Stored bytes go into the window too,
// since a later block may copy them after the caller has emptied its output buffer.
void Put(Inflater& z, InflateBuffers& io, uint8_t byte) {
    *io.Out++ = byte;
    --io.OutLength;
    z.Window[z.WindowPos] = byte;
    z.WindowPos = static_cast<uint16_t>((z.WindowPos + 1) & 0x7FFF);
    if (z.WindowFill < 32768) ++z.WindowFill;
}

// Both codes are built from z.Lengths, so the literal code must be finished before the distance
// lengths overwrite it. Literal symbols 286 and 287 and distances 30 and 31 only make the sets
// complete; Run refuses them.
void BuildFixedCodes(Inflater& z) {
    for (uint16_t i = 0; i < 288; ++i) z.Lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    BuildCode(z.Literals.Count, z.Literals.Symbol, z.Lengths, 288, false);
    BuildFastCode(z.FastLiterals, z.Literals);
    for (uint16_t i = 0; i < 32; ++i) z.Lengths[i] = 5;
    BuildCode(z.Distances.Count, z.Distances.Symbol, z.Lengths, 32, false);
}

InflateStatus Run(Inflater& z, InflateBuffers& io) {
    // Waiting for bits: more input, or the end of a cut-off stream.
    const InflateStatus starved =
        io.InputEnds ? InflateStatus::Truncated : InflateStatus::NeedInput;
// Returns from Run itself when n bits cannot be had, so it must stand before the Take calls it
// covers.
#define KESTRAL_NEED(n)                       \
    do {                                      \
        Fill(z, io);                          \
        if (z.BitCount < (n)) return starved; \
    } while (0)
    for (;;) {
        switch (z.State) {
            case kHeader: {
                KESTRAL_NEED(3);
                z.Final = Take(z, 1) != 0;
                uint16_t type = Take(z, 2);
                if (type == 0) {
                    z.State = kStoredLength;
                } else if (type == 1) {
                    BuildFixedCodes(z);
                    z.State = kLiteral;
                } else if (type == 2) {
                    z.State = kTableSizes;
                } else {
                    return InflateStatus::BadBlockType;
                }
                break;
            }
            case kStoredLength: {
                // Stored lengths begin on a byte boundary. When the case is entered again after a
                // wait, BitCount is already a multiple of 8, so nothing more is dropped.
                Take(z, static_cast<uint8_t>(z.BitCount & 7));
                KESTRAL_NEED(32);
                uint16_t length = Take(z, 16);
                uint16_t complement = Take(z, 16);
                if (static_cast<uint16_t>(~complement) != length)
                    return InflateStatus::BadStoredLength;
                z.Count = length;
                z.State = kStored;
                break;
            }
            case kStored:
                while (z.Count) {
                    if (!io.OutLength) return InflateStatus::NeedOutput;
                    KESTRAL_NEED(8);
                    Put(z, io, static_cast<uint8_t>(Take(z, 8)));
                    --z.Count;
                }
                z.State = z.Final ? kDone : kHeader;
                break;
            case kTableSizes:
                KESTRAL_NEED(14);
                z.LiteralCount = static_cast<uint16_t>(Take(z, 5) + 257);
                z.DistanceCount = static_cast<uint16_t>(Take(z, 5) + 1);
                z.LengthCodeCount = static_cast<uint16_t>(Take(z, 4) + 4);
                // The limits also keep the two counts together at 316 or less, within the 320
                // places of z.Lengths.
                if (z.LiteralCount > 286 || z.DistanceCount > 30)
                    return InflateStatus::BadCodeLengths;
                // Lengths the block does not send must read as 0, not as leftovers of an earlier
                // block.
                for (uint8_t i = 0; i < 19; ++i) z.Lengths[i] = 0;
                z.Count = 0;
                z.State = kLengthCodeLengths;
                break;
            case kLengthCodeLengths:
                while (z.Count < z.LengthCodeCount) {
                    KESTRAL_NEED(3);
                    z.Lengths[kLengthCodeOrder[z.Count++]] = static_cast<uint8_t>(Take(z, 3));
                }
                if (!BuildCode(z.Distances.Count, z.Distances.Symbol, z.Lengths, 19, true))
                    return InflateStatus::BadCodeLengths;
                z.Count = 0;
                z.State = kCodeLengths;
                break;
            case kCodeLengths: {
                // Literal and distance lengths are read as one run, since a repeat may cross from
                // the first into the second.
                const auto total = static_cast<uint16_t>(z.LiteralCount + z.DistanceCount);
                while (z.Count < total) {
                    Fill(z, io);
                    uint8_t used = 0;
                    int symbol =
                        Decode(z.Distances.Count, z.Distances.Symbol, z.Bits, z.BitCount, &used);
                    if (symbol == kMoreBits) return starved;
                    if (symbol == kUnusedCode) return InflateStatus::BadCodeLengths;
                    if (symbol < 16) {
                        Take(z, used);
                        z.Lengths[z.Count++] = static_cast<uint8_t>(symbol);
                        continue;
                    }
                    const uint8_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
                    // Symbol and repeat bits are taken together or not at all: had the symbol gone
                    // alone, the next call would read its repeat bits as a new symbol.
                    if (z.BitCount < used + extra) return starved;
                    Take(z, used);
                    // The repeat comes to 3 to 6 for symbol 16, 3 to 10 for 17 and 11 to 138 for
                    // 18; the last two write zeros.
                    uint16_t repeat = Take(z, extra);
                    uint8_t value = 0;
                    if (symbol == 16) {
                        if (z.Count == 0) return InflateStatus::BadCodeLengths;
                        value = z.Lengths[z.Count - 1];
                        repeat = static_cast<uint16_t>(repeat + 3);
                    } else {
                        repeat = static_cast<uint16_t>(repeat + (symbol == 17 ? 3 : 11));
                    }
                    if (z.Count + repeat > total) return InflateStatus::BadCodeLengths;
                    while (repeat--) z.Lengths[z.Count++] = value;
                }
                // Without an end-of-block code no block could end.
                if (z.Lengths[256] == 0) return InflateStatus::BadCodeLengths;
                if (!BuildCode(z.Literals.Count, z.Literals.Symbol, z.Lengths, z.LiteralCount,
                               false) ||
                    !BuildCode(z.Distances.Count, z.Distances.Symbol, z.Lengths + z.LiteralCount,
                               z.DistanceCount, false))
                    return InflateStatus::BadCodeLengths;
                BuildFastCode(z.FastLiterals, z.Literals);
                z.State = kLiteral;
                break;
            }
            case kLiteral:
                for (;;) {
                    Fill(z, io);
                    uint8_t used = 0;
                    int symbol = 0;
                    // Bits that have not arrived read as 0, so the slot may belong to a code that
                    // is not there in full. Its length is therefore held against BitCount before
                    // it is used; Decode handles longer codes and waits.
                    const uint16_t fast = z.FastLiterals.Entry[z.Bits & ((1u << kFastBits) - 1)];
                    if (fast && (fast >> kFastBits) <= z.BitCount) {
                        used = static_cast<uint8_t>(fast >> kFastBits);
                        symbol = fast & ((1 << kFastBits) - 1);
                    } else {
                        symbol =
                            Decode(z.Literals.Count, z.Literals.Symbol, z.Bits, z.BitCount, &used);
                    }
                    if (symbol == kMoreBits) return starved;
                    if (symbol == kUnusedCode) return InflateStatus::BadCode;
                    if (symbol < 256) {
                        // The bits are still in place, so the next call decodes the same literal
                        // again.
                        if (!io.OutLength) return InflateStatus::NeedOutput;
                        Take(z, used);
                        Put(z, io, static_cast<uint8_t>(symbol));
                        continue;
                    }
                    if (symbol > 285) return InflateStatus::BadCode;
                    Take(z, used);
                    if (symbol == 256) {
                        z.State = z.Final ? kDone : kHeader;
                    } else {
                        z.Symbol = static_cast<uint16_t>(symbol - 257);
                        z.State = kLengthExtra;
                    }
                    // Leaves only the inner loop; the next break leaves the switch.
                    break;
                }
                break;
            case kLengthExtra: {
                const uint8_t n = kLengthExtraBits[z.Symbol];
                KESTRAL_NEED(n);
                z.CopyLength = static_cast<uint16_t>(kLengthBase[z.Symbol] + Take(z, n));
                z.State = kDistance;
                break;
            }
            case kDistance: {
                Fill(z, io);
                uint8_t used = 0;
                int symbol =
                    Decode(z.Distances.Count, z.Distances.Symbol, z.Bits, z.BitCount, &used);
                if (symbol == kMoreBits) return starved;
                if (symbol == kUnusedCode || symbol > 29) return InflateStatus::BadCode;
                Take(z, used);
                z.Symbol = static_cast<uint16_t>(symbol);
                z.State = kDistanceExtra;
                break;
            }
            case kDistanceExtra: {
                const uint8_t n = kDistanceExtraBits[z.Symbol];
                KESTRAL_NEED(n);
                z.CopyDistance = static_cast<uint16_t>(kDistanceBase[z.Symbol] + Take(z, n));
                // WindowFill counts only this stream's output, so a copy cannot pick up bytes an
                // earlier stream left in the window.
                if (z.CopyDistance > z.WindowFill) return InflateStatus::TooFarBack;
                z.State = kCopy;
                break;
            }
            case kCopy:
                while (z.CopyLength) {
                    if (!io.OutLength) return InflateStatus::NeedOutput;
                    // The source is worked out anew for each byte, so a copy may run into its own
                    // output: distance 1 with length 5 repeats the last byte five times. The mask
                    // wraps around the window: position 2 less distance 5 is -3, which becomes
                    // 32765.
                    Put(z, io, z.Window[(z.WindowPos - z.CopyDistance) & 0x7FFF]);
                    --z.CopyLength;
                }
                z.State = kLiteral;
                break;
            case kDone:
                return InflateStatus::Done;
            default:
                return z.Failure;
        }
    }
#undef KESTRAL_NEED
}

}  // namespace

// The window and the codes keep their old contents: with WindowFill at 0 no copy reaches the old
// bytes, and a block builds its codes before kLiteral uses them.
void InflateStart(Inflater& z) {
    z.Bits = 0;
    z.BitCount = 0;
    z.State = kHeader;
    z.Final = false;
    z.WindowPos = 0;
    z.WindowFill = 0;
    z.Failure = InflateStatus::Done;
}

// Relies on the order of InflateStatus: Done, NeedInput and NeedOutput come first and leave the
// state alone, while anything after them is kept in Failure and returned again by later calls.
// That holds for Truncated too, so InputEnds may be set only when no input follows.
InflateStatus Inflate(Inflater& z, InflateBuffers& io) {
    InflateStatus status = Run(z, io);
    // An error stays: a stream found bad is not read further.
    if (status > InflateStatus::NeedOutput) {
        z.State = kFailed;
        z.Failure = status;
    }
    return status;
}
