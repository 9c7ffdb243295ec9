// Reading UTF-8, as the terminal sends it and scripts are written.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8Sequence {
    enum Kind : uint8_t {
        Valid,       // CodePoint holds the character
        Invalid,     // a malformed or overlong sequence, a surrogate or past U+10FFFF
        Incomplete,  // the bytes end inside the sequence
    } Result;
    uint32_t CodePoint;
    // The bytes the sequence takes: all of them when valid, up to the first
    // byte that cannot continue it when not.
    size_t Length;
};

// The sequence at the start of `bytes` (count at least 1).
Utf8Sequence ReadUtf8(const uint8_t* bytes, size_t count);
