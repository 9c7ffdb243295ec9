// Little-endian words as DOS, FAT, ZIP and the PC's records store them,
// read and written a byte at a time, so that neither the host's byte order
// nor its alignment matters.
#pragma once

#include <cstdint>
#include <vector>

inline void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}
inline uint32_t Get16(const uint8_t* at) {
    return at[0] | uint32_t{at[1]} << 8;
}
inline uint32_t Get32(const uint8_t* at) {
    return Get16(at) | Get16(at + 2) << 16;
}

// The same words added at the end of a record being built.
inline void Append16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
    Append16(out, v & 0xFFFF);
    Append16(out, v >> 16);
}
