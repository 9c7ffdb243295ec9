// Texts at the platform door of the virtual PC: counted bytes in, host
// strings inside, counted buffers out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

inline std::string FromBytes(const uint8_t* chars, uint8_t length) {
    return std::string(reinterpret_cast<const char*>(chars), length);
}

inline void ToCounted(const std::string& text, uint8_t* out, uint8_t capacity) {
    uint8_t n = static_cast<uint8_t>(std::min<size_t>(text.size(), capacity));
    out[0] = n;
    std::copy(text.begin(), text.begin() + n, out + 1);
}
