#include "text/counted_string.h"

namespace {

// Texts are often rebuilt from views of themselves (a trimmed tail moved to
// the front, a text appended to itself), so the copy must survive overlap in
// either direction, as memmove does.
void MoveBytes(uint8_t* to, const uint8_t* from, uint8_t count) {
    if (count == 0 || to == from) return;
    if (reinterpret_cast<uintptr_t>(to) < reinterpret_cast<uintptr_t>(from)) {
        for (uint8_t i = 0; i < count; ++i) to[i] = from[i];
    } else {
        for (uint8_t i = count; i > 0; --i) to[i - 1] = from[i - 1];
    }
}

}  // namespace

TextView Lit(const char* s) {
    uint8_t n = 0;
    while (n < 255 && s[n] != '\0') ++n;
    return TextView{reinterpret_cast<const uint8_t*>(s), n};
}

void AssignText(uint8_t* dst, uint8_t capacity, TextView src) {
    uint8_t n = src.Length > capacity ? capacity : src.Length;
    MoveBytes(dst + 1, src.Chars, n);
    // The length byte last: the source may start at it.
    dst[0] = n;
}

void AppendText(uint8_t* dst, uint8_t capacity, TextView src) {
    uint8_t len = CountedLength(dst, capacity);
    uint8_t room = static_cast<uint8_t>(capacity - len);
    uint8_t n = src.Length > room ? room : src.Length;
    MoveBytes(dst + 1 + len, src.Chars, n);
    dst[0] = static_cast<uint8_t>(len + n);
}

void AppendChar(uint8_t* dst, uint8_t capacity, uint8_t c) {
    uint8_t len = CountedLength(dst, capacity);
    if (len >= capacity) return;
    dst[1 + len] = c;
    dst[0] = static_cast<uint8_t>(len + 1);
}

bool TextEquals(TextView a, TextView b) {
    if (a.Length != b.Length) return false;
    for (uint8_t i = 0; i < a.Length; ++i) {
        if (a.Chars[i] != b.Chars[i]) return false;
    }
    return true;
}
