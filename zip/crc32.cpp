// A byte at a time through a 256-entry table on DOS, made at the first
// call so that the stub's file stays small; the host runs eight bytes at
// a time through eight such tables (each the one before carried a byte
// further), which takes the dependence between bytes out of the loop.
#include "zip/crc32.h"

#include "zip/inflate.h"

namespace {

#ifdef KESTRAL_ZIP_WIDE
constexpr int kSlices = 8;
#else
constexpr int kSlices = 1;
#endif

uint32_t table[kSlices][256];

void MakeTable() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (c & 1 ? 0xEDB88320u : 0);
        table[0][i] = c;
    }
    for (int s = 1; s < kSlices; ++s)
        for (uint32_t i = 0; i < 256; ++i)
            table[s][i] = (table[s - 1][i] >> 8) ^ table[0][table[s - 1][i] & 0xFF];
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t length) {
    // Entry 1 is never 0 once made.
    if (!table[0][1]) MakeTable();
    crc = ~crc;
#ifdef KESTRAL_ZIP_WIDE
    for (; length >= 8; length -= 8, bytes += 8) {
        uint32_t low = crc ^ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                              static_cast<uint32_t>(bytes[3]) << 24);
        uint32_t high =
            bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
              table[4][low >> 24] ^ table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^
              table[1][(high >> 16) & 0xFF] ^ table[0][high >> 24];
    }
#endif
    // Four a round: the loop's own count and jump are a good share of a
    // byte's cost on the 386.
    for (; length >= 4; length -= 4, bytes += 4) {
        crc = (crc >> 8) ^ table[0][(crc ^ bytes[0]) & 0xFF];
        crc = (crc >> 8) ^ table[0][(crc ^ bytes[1]) & 0xFF];
        crc = (crc >> 8) ^ table[0][(crc ^ bytes[2]) & 0xFF];
        crc = (crc >> 8) ^ table[0][(crc ^ bytes[3]) & 0xFF];
    }
    while (length--) crc = (crc >> 8) ^ table[0][(crc ^ *bytes++) & 0xFF];
    return ~crc;
}
