// Deflate as the format defines it: blocks of stored bytes, or of
// literals and back-references coded with the fixed Huffman codes or with
// codes the block describes itself.
//
// Most of the work is done by one loop that runs while enough input and
// window room are at hand that it never needs to stop inside a symbol: it
// refills the bit buffer without looking at the input's end and decodes a
// whole literal or match at a time. The state machine around it handles
// the rest, where input or room can run out at any bit, and the block
// headers; both decode through the same tables.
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

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code-length code's lengths.
constexpr uint8_t kLengthCodeOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr uint8_t kLengthRootBits = 7;

constexpr uint8_t kBitsWidth = sizeof(InflateBits) * 8;
constexpr uint32_t kWord = sizeof(InflateBits);
// The fast loop reads ahead at most this far in one symbol (a word-wide
// refill and up to 48 bits of codes and extra bits) and writes at most a
// longest match and a word past it.
constexpr uint32_t kFastInput = 32;
constexpr uint32_t kFastOutput = 258 + sizeof(InflateBits);

// A table entry: the bits it uses (low byte), what it is (next byte) and
// its value (high half).
constexpr uint8_t kLiteralEntry = 0x80;  // value: the byte
constexpr uint8_t kLink = 0x40;          // low 4 bits: the second level's index bits
constexpr uint8_t kEndOfBlock = 0x20;
constexpr uint8_t kUnused = 0x10;  // a code no symbol has
// Anything else: a length or distance base (or a code-length symbol)
// followed by that many extra bits.

constexpr uint32_t MakeEntry(uint8_t bits, uint8_t kind, uint16_t value) {
    return static_cast<uint32_t>(value) << 16 | static_cast<uint32_t>(kind) << 8 | bits;
}
inline uint8_t EntryBits(uint32_t e) {
    return static_cast<uint8_t>(e);
}
inline uint8_t EntryKind(uint32_t e) {
    return static_cast<uint8_t>(e >> 8);
}
inline uint16_t EntryValue(uint32_t e) {
    return static_cast<uint16_t>(e >> 16);
}
inline InflateBits Low(InflateBits bits, uint8_t n) {
    return bits & ((InflateBits{1} << n) - 1);
}

enum class CodeOf : uint8_t { CodeLengths, Literals, Distances };

uint32_t SymbolEntry(CodeOf code, uint16_t symbol) {
    if (code == CodeOf::CodeLengths) return MakeEntry(0, 0, symbol);
    if (code == CodeOf::Distances)
        return symbol < 30 ? MakeEntry(0, kDistanceExtraBits[symbol], kDistanceBase[symbol])
                           : MakeEntry(0, kUnused, 0);
    if (symbol < 256) return MakeEntry(0, kLiteralEntry, symbol);
    if (symbol == 256) return MakeEntry(0, kEndOfBlock, 0);
    if (symbol > 285) return MakeEntry(0, kUnused, 0);
    return MakeEntry(0, kLengthExtraBits[symbol - 257], kLengthBase[symbol - 257]);
}

// Called from three places; once in the DOS stub's budget.
__attribute__((noinline)) uint32_t Reversed(uint32_t code, uint8_t n) {
    uint32_t r = 0;
    while (n--) {
        r = r << 1 | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the decoding table of the code that `lengths` gives `n` symbols.
// A set of lengths that claims more codes than exist is refused; one that
// leaves codes unused only when it is a lone code of one bit (or no code at
// all), which compressors write for a block with one distance.
//
// Canonical codes of one length are consecutive, the first of each length
// follows the last of the one before, doubled; they arrive first bit
// highest while the bit buffer gives the first bit lowest, so each index
// is the code reversed. A code longer than the first level fills a second
// level under its first `root` bits, of as many bits as the longest code
// sharing those needs.
bool BuildTable(uint32_t* table, uint16_t size, uint8_t root, const uint8_t* lengths, uint16_t n,
                CodeOf kind) {
    uint16_t count[16];
    for (uint8_t i = 0; i < 16; ++i) count[i] = 0;
    for (uint16_t i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    int32_t left = 1;
    uint8_t longest = 0;
    for (uint8_t len = 1; len < 16; ++len) {
        left = left * 2 - count[len];
        if (left < 0) return false;
        if (count[len]) longest = len;
    }
    if (left > 0 && longest != 0 && (kind == CodeOf::CodeLengths || longest != 1)) return false;
    uint16_t offsets[16];
    uint16_t symbols[288];
    offsets[1] = 0;
    for (uint8_t len = 1; len < 15; ++len)
        offsets[len + 1] = static_cast<uint16_t>(offsets[len] + count[len]);
    for (uint16_t i = 0; i < n; ++i)
        if (lengths[i]) symbols[offsets[lengths[i]]++] = i;

    const uint32_t rootSize = 1u << root;
    for (uint32_t i = 0; i < rootSize; ++i) table[i] = MakeEntry(0, kUnused, 0);
    uint32_t code = 0;
    uint16_t index = 0;
    uint32_t next = rootSize;  // where the next second level goes
    uint32_t prefix = rootSize;
    uint32_t second = 0;
    uint8_t secondBits = 0;
    for (uint8_t len = 1; len <= longest; ++len) {
        for (uint16_t k = count[len]; k; --k, ++code) {
            const uint32_t entry = SymbolEntry(kind, symbols[index++]);
            if (len <= root) {
                for (uint32_t i = Reversed(code, len); i < rootSize; i += 1u << len)
                    table[i] = entry | len;
            } else {
                const uint32_t high = Reversed(code >> (len - root), root);
                if (high != prefix) {
                    // Enough bits for the codes left that begin with this
                    // prefix: they come in order, the shorter first.
                    uint8_t bits = static_cast<uint8_t>(len - root);
                    int32_t room = 1 << bits;
                    while (bits + root < longest) {
                        room -= count[bits + root];
                        if (room <= 0) break;
                        ++bits;
                        room <<= 1;
                    }
                    if (next + (1u << bits) > size) return false;
                    prefix = high;
                    second = next;
                    secondBits = bits;
                    next += 1u << bits;
                    table[high] = MakeEntry(root, static_cast<uint8_t>(kLink | bits),
                                            static_cast<uint16_t>(second));
                }
                const auto drop = static_cast<uint8_t>(len - root);
                for (uint32_t i = Reversed(code, drop); i < (1u << secondBits); i += 1u << drop)
                    table[second + i] = entry | drop;
            }
            // What is left of this length, for the sizes of later second levels.
            --count[len];
        }
        code <<= 1;
    }
    return true;
}

// The entry of the code the next bits spell, with the bits it takes in
// `used`; 0 while the bits at hand do not finish a code.
uint32_t Peek(const uint32_t* table, uint8_t root, const Inflater& z, uint8_t* used) {
    uint32_t e = table[Low(z.Bits, root)];
    uint8_t n = 0;
    if (EntryKind(e) & kLink) {
        if (z.BitCount < root) return 0;
        n = root;
        e = table[EntryValue(e) + Low(z.Bits >> root, EntryKind(e) & 15)];
    }
    if (EntryKind(e) & kUnused) return e;
    n = static_cast<uint8_t>(n + EntryBits(e));
    if (n > z.BitCount) return 0;
    *used = n;
    return e;
}

void Fill(Inflater& z, InflateBuffers& io) {
    while (z.BitCount <= kBitsWidth - 8 && io.InLength) {
        z.Bits |= static_cast<InflateBits>(*io.In++) << z.BitCount;
        z.BitCount = static_cast<uint8_t>(z.BitCount + 8);
        --io.InLength;
    }
}

uint16_t Take(Inflater& z, uint8_t n) {
    auto value = static_cast<uint16_t>(Low(z.Bits, n));
    z.Bits >>= n;
    z.BitCount = static_cast<uint8_t>(z.BitCount - n);
    return value;
}

// Fills the bit buffer from input that is known to last. The host loads a
// whole word and keeps the whole bytes that fit; the bits of the byte cut
// in two are loaded again by the next refill, so they may stay above the
// count meanwhile. The 386 takes a word and a byte until the buffer holds
// more than three quarters. Inlined: a call would keep all three in memory.
__attribute__((always_inline)) inline void Refill(InflateBits& bits, uint8_t& count,
                                                  const uint8_t*& in) {
#ifdef KESTRAL_ZIP_WIDE
    uint64_t word;
    __builtin_memcpy(&word, in, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    bits |= word << count;
    in += (63 - count) >> 3;
    count |= 56;
#else
    if (count <= 16) {
        bits |= static_cast<InflateBits>(in[0] | in[1] << 8) << count;
        in += 2;
        count = static_cast<uint8_t>(count + 16);
    }
    if (count <= 24) {
        bits |= static_cast<InflateBits>(*in++) << count;
        count = static_cast<uint8_t>(count + 8);
    }
#endif
}

// Copies `length` bytes forward a word at a time, writing up to a word
// past the end: `from` lies a word or more behind `to`, or anywhere ahead.
inline void CopyWords(uint8_t* to, const uint8_t* from, uint32_t length) {
    for (;;) {
        InflateBits word;
        __builtin_memcpy(&word, from, sizeof word);
        __builtin_memcpy(to, &word, sizeof word);
        if (length <= kWord) return;
        length -= kWord;
        to += kWord;
        from += kWord;
    }
}

// A match `distance` back that lies in the window before `to`.
inline void CopyNear(uint8_t* to, uint32_t length, uint32_t distance) {
    const uint8_t* from = to - distance;
    if (distance >= kWord) {
        CopyWords(to, from, length);
    } else if (distance == 1) {
        // A run of one byte, the commonest short distance.
        const InflateBits word = static_cast<InflateBits>(~InflateBits{0} / 255) * *from;
        for (;;) {
            __builtin_memcpy(to, &word, sizeof word);
            if (length <= kWord) return;
            length -= kWord;
            to += kWord;
        }
    } else {
        while (length--) *to++ = *from++;
    }
}

// Literals and matches while the input and the room last (the state stays
// kLiteral), up to the block's end (kHeader or kDone) or a bad code
// (kFailed).
void Fast(Inflater& z, InflateBuffers& io) {
    const uint8_t* in = io.In;
    const uint8_t* const inEnd = io.In + io.InLength;
    uint8_t* const window = z.Window;
    uint32_t pos = z.WindowPos;
    const uint32_t outLast = z.OutEnd - kFastOutput;
    InflateBits bits = z.Bits;
    uint8_t count = z.BitCount;
    const uint32_t* const literals = z.LiteralTable;
    const uint32_t* const distances = z.DistanceTable;
    InflateStatus failure = InflateStatus::Done;
    while (static_cast<uint32_t>(inEnd - in) >= kFastInput && pos <= outLast) {
        if (count < kBitsWidth - 8) Refill(bits, count, in);
        uint32_t e = literals[Low(bits, kLiteralRootBits)];
        if (EntryKind(e) & kLink) {
            bits >>= kLiteralRootBits;
            count = static_cast<uint8_t>(count - kLiteralRootBits);
            e = literals[EntryValue(e) + Low(bits, EntryKind(e) & 15)];
        }
        bits >>= EntryBits(e);
        count = static_cast<uint8_t>(count - EntryBits(e));
        uint8_t kind = EntryKind(e);
        if (kind & kLiteralEntry) {
            window[pos++] = static_cast<uint8_t>(EntryValue(e));
            continue;
        }
        if (kind & (kEndOfBlock | kUnused)) {
            if (kind & kUnused) failure = InflateStatus::BadCode;
            z.State = z.Final ? kDone : kHeader;
            break;
        }
        const auto length = static_cast<uint32_t>(EntryValue(e) + Low(bits, kind));
        bits >>= kind;
        count = static_cast<uint8_t>(count - kind);
        // 15 bits of code and 13 extra: the host has them already.
        if (count < 15) Refill(bits, count, in);
        e = distances[Low(bits, kDistanceRootBits)];
        if (EntryKind(e) & kLink) {
            bits >>= kDistanceRootBits;
            count = static_cast<uint8_t>(count - kDistanceRootBits);
            e = distances[EntryValue(e) + Low(bits, EntryKind(e) & 15)];
        }
        bits >>= EntryBits(e);
        count = static_cast<uint8_t>(count - EntryBits(e));
        kind = EntryKind(e);
        if (kind & kUnused) {
            failure = InflateStatus::BadCode;
            break;
        }
        if (count < kind) Refill(bits, count, in);
        const auto distance = static_cast<uint32_t>(EntryValue(e) + Low(bits, kind));
        bits >>= kind;
        count = static_cast<uint8_t>(count - kind);
        uint8_t* to = window + pos;
        if (distance <= pos) {
            CopyNear(to, length, distance);
            pos += length;
            continue;
        }
        if (!z.Wrapped) {
            failure = InflateStatus::TooFarBack;
            break;
        }
        // Behind the window's start: at its end, from the last time round.
        const uint32_t back = distance - pos;
        const uint8_t* from = window + kInflateWindow - back;
        if (back >= length) {
            CopyWords(to, from, length);
        } else {
            CopyWords(to, from, back);
            CopyNear(to + back, length - back, distance);
        }
        pos += length;
    }
    if (failure != InflateStatus::Done) {
        z.State = kFailed;
        z.Failure = failure;
    }
    // Bits above the count are dropped: the state machine ORs bytes in.
    z.Bits = count < kBitsWidth ? Low(bits, count) : bits;
    z.BitCount = count;
    z.WindowPos = pos;
    io.InLength = static_cast<uint32_t>(inEnd - in);
    io.In = in;
}

void BuildFixedCodes(Inflater& z) {
    for (uint16_t i = 0; i < 288; ++i) z.Lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    BuildTable(z.LiteralTable, kLiteralTableSize, kLiteralRootBits, z.Lengths, 288,
               CodeOf::Literals);
    for (uint16_t i = 0; i < 32; ++i) z.Lengths[i] = 5;
    BuildTable(z.DistanceTable, kDistanceTableSize, kDistanceRootBits, z.Lengths, 32,
               CodeOf::Distances);
}

InflateStatus Run(Inflater& z, InflateBuffers& io) {
    // Waiting for bits: more input, or the end of a cut-off stream.
    const InflateStatus starved =
        io.InputEnds ? InflateStatus::Truncated : InflateStatus::NeedInput;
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
                // The whole bytes still in the bit buffer, then runs
                // straight from the input.
                while (z.Count) {
                    if (z.WindowPos == z.OutEnd) return InflateStatus::NeedOutput;
                    if (z.BitCount >= 8) {
                        z.Window[z.WindowPos++] = static_cast<uint8_t>(Take(z, 8));
                        --z.Count;
                        continue;
                    }
                    if (!io.InLength) return starved;
                    uint32_t n = z.OutEnd - z.WindowPos;
                    if (n > z.Count) n = z.Count;
                    if (n > io.InLength) n = io.InLength;
                    __builtin_memcpy(z.Window + z.WindowPos, io.In, n);
                    z.WindowPos += n;
                    z.Count = static_cast<uint16_t>(z.Count - n);
                    io.In += n;
                    io.InLength -= n;
                }
                z.State = z.Final ? kDone : kHeader;
                break;
            case kTableSizes:
                KESTRAL_NEED(14);
                z.LiteralCount = static_cast<uint16_t>(Take(z, 5) + 257);
                z.DistanceCount = static_cast<uint16_t>(Take(z, 5) + 1);
                z.LengthCodeCount = static_cast<uint16_t>(Take(z, 4) + 4);
                if (z.LiteralCount > 286 || z.DistanceCount > 30)
                    return InflateStatus::BadCodeLengths;
                for (uint8_t i = 0; i < 19; ++i) z.Lengths[i] = 0;
                z.Count = 0;
                z.State = kLengthCodeLengths;
                break;
            case kLengthCodeLengths:
                while (z.Count < z.LengthCodeCount) {
                    KESTRAL_NEED(3);
                    z.Lengths[kLengthCodeOrder[z.Count++]] = static_cast<uint8_t>(Take(z, 3));
                }
                if (!BuildTable(z.DistanceTable, kDistanceTableSize, kLengthRootBits, z.Lengths, 19,
                                CodeOf::CodeLengths))
                    return InflateStatus::BadCodeLengths;
                z.Count = 0;
                z.State = kCodeLengths;
                break;
            case kCodeLengths: {
                const auto total = static_cast<uint16_t>(z.LiteralCount + z.DistanceCount);
                while (z.Count < total) {
                    Fill(z, io);
                    uint8_t used = 0;
                    const uint32_t e = Peek(z.DistanceTable, kLengthRootBits, z, &used);
                    if (!e) return starved;
                    if (EntryKind(e) & kUnused) return InflateStatus::BadCodeLengths;
                    const uint16_t symbol = EntryValue(e);
                    if (symbol < 16) {
                        Take(z, used);
                        z.Lengths[z.Count++] = static_cast<uint8_t>(symbol);
                        continue;
                    }
                    const uint8_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
                    if (z.BitCount < used + extra) return starved;
                    Take(z, used);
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
                if (!BuildTable(z.LiteralTable, kLiteralTableSize, kLiteralRootBits, z.Lengths,
                                z.LiteralCount, CodeOf::Literals) ||
                    !BuildTable(z.DistanceTable, kDistanceTableSize, kDistanceRootBits,
                                z.Lengths + z.LiteralCount, z.DistanceCount, CodeOf::Distances))
                    return InflateStatus::BadCodeLengths;
                z.State = kLiteral;
                break;
            }
            case kLiteral:
                for (;;) {
                    if (io.InLength >= kFastInput && z.OutEnd - z.WindowPos >= kFastOutput) {
                        Fast(z, io);
                        if (z.State != kLiteral) break;
                    }
                    Fill(z, io);
                    uint8_t used = 0;
                    const uint32_t e = Peek(z.LiteralTable, kLiteralRootBits, z, &used);
                    if (!e) return starved;
                    const uint8_t kind = EntryKind(e);
                    if (kind & kUnused) return InflateStatus::BadCode;
                    if (kind & kLiteralEntry) {
                        if (z.WindowPos == z.OutEnd) return InflateStatus::NeedOutput;
                        Take(z, used);
                        z.Window[z.WindowPos++] = static_cast<uint8_t>(EntryValue(e));
                        continue;
                    }
                    Take(z, used);
                    if (kind & kEndOfBlock) {
                        z.State = z.Final ? kDone : kHeader;
                    } else {
                        z.Extra = EntryValue(e);
                        z.ExtraBits = kind;
                        z.State = kLengthExtra;
                    }
                    break;
                }
                break;
            case kLengthExtra:
                KESTRAL_NEED(z.ExtraBits);
                z.CopyLength = static_cast<uint16_t>(z.Extra + Take(z, z.ExtraBits));
                z.State = kDistance;
                break;
            case kDistance: {
                Fill(z, io);
                uint8_t used = 0;
                const uint32_t e = Peek(z.DistanceTable, kDistanceRootBits, z, &used);
                if (!e) return starved;
                if (EntryKind(e) & kUnused) return InflateStatus::BadCode;
                Take(z, used);
                z.Extra = EntryValue(e);
                z.ExtraBits = EntryKind(e);
                z.State = kDistanceExtra;
                break;
            }
            case kDistanceExtra:
                KESTRAL_NEED(z.ExtraBits);
                z.CopyDistance = static_cast<uint16_t>(z.Extra + Take(z, z.ExtraBits));
                if (!z.Wrapped && z.CopyDistance > z.WindowPos) return InflateStatus::TooFarBack;
                z.State = kCopy;
                break;
            case kCopy:
                while (z.CopyLength) {
                    if (z.WindowPos == z.OutEnd) return InflateStatus::NeedOutput;
                    const uint32_t from = z.WindowPos >= z.CopyDistance
                                              ? z.WindowPos - z.CopyDistance
                                              : z.WindowPos + kInflateWindow - z.CopyDistance;
                    z.Window[z.WindowPos++] = z.Window[from];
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

void InflateStart(Inflater& z) {
    z.Bits = 0;
    z.BitCount = 0;
    z.State = kHeader;
    z.Final = false;
    z.Wrapped = false;
    z.WindowPos = 0;
    z.Failure = InflateStatus::Done;
}

InflateStatus Inflate(Inflater& z, InflateBuffers& io) {
    // The caller has taken the full window: it begins again at the start.
    if (z.WindowPos == kInflateWindow) {
        z.WindowPos = 0;
        z.Wrapped = true;
    }
    const uint32_t start = z.WindowPos;
    const uint32_t room = kInflateWindow - start;
    z.OutEnd = io.OutLimit && io.OutLimit < room ? start + io.OutLimit : kInflateWindow;
    InflateStatus status = Run(z, io);
    io.Out = z.Window + start;
    io.OutLength = z.WindowPos - start;
    // An error stays: a stream found bad is not read further.
    if (status > InflateStatus::NeedOutput) {
        z.State = kFailed;
        z.Failure = status;
    }
    return status;
}
