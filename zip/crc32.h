// CRC-32 as ZIP uses it (the reflected polynomial EDB88320h, starting from
// and ending with all bits flipped).
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC over more bytes; start with 0.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t length);
