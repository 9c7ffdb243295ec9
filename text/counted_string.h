// Counted strings: a length byte followed by up to N characters of code page
// 437, exactly the form the configuration block stores. The typed template is
// a thin shell; every operation is one non-template function over the bytes
// and the capacity, so the DOS build carries each routine once.
#pragma once

#include <cstddef>
#include <cstdint>

// A read-only run of characters: what every text operation takes.
struct TextView {
    const uint8_t* Chars;
    uint8_t Length;

    uint8_t operator[](uint8_t i) const { return Chars[i]; }
};

// The view of a zero-terminated literal, cut at 255 characters.
TextView Lit(const char* s);

// Copies src into the counted bytes at dst (length byte first) with the
// given capacity; a longer text is cut to the capacity.
void AssignText(uint8_t* dst, uint8_t capacity, TextView src);
// Appends src, cutting at the capacity.
void AppendText(uint8_t* dst, uint8_t capacity, TextView src);
void AppendChar(uint8_t* dst, uint8_t capacity, uint8_t c);
bool TextEquals(TextView a, TextView b);
// The length byte as a reader must take it: a length above the capacity (a
// badly patched block) counts as the capacity, so nothing past the field is
// ever shown or used.
inline uint8_t CountedLength(const uint8_t* counted, uint8_t capacity) {
    return counted[0] > capacity ? capacity : counted[0];
}

template <uint8_t N>
struct CountedString {
    static_assert(N >= 1, "a counted string holds at least one character");
    static constexpr uint8_t Capacity = N;

    uint8_t Len;
    uint8_t Chars[N];

    uint8_t Length() const { return Len > N ? N : Len; }
    TextView View() const { return TextView{Chars, Length()}; }
    operator TextView() const { return View(); }

    uint8_t* Raw() { return &Len; }
    const uint8_t* Raw() const { return &Len; }

    // Position p counted from 1, as every position of a text, a picture and
    // the screen is counted here.
    uint8_t At(uint8_t p) const { return Chars[p - 1]; }
    void Put(uint8_t p, uint8_t c) { Chars[p - 1] = c; }

    CountedString& operator=(TextView t) {
        AssignText(&Len, N, t);
        return *this;
    }
    CountedString& operator+=(TextView t) {
        AppendText(&Len, N, t);
        return *this;
    }
    CountedString& operator+=(uint8_t c) {
        AppendChar(&Len, N, c);
        return *this;
    }
    void Clear() { Len = 0; }
    void SetLength(uint8_t n) { Len = n > N ? N : n; }
};

using Text255 = CountedString<255>;

// Builds a text from a view: Text255 t = MakeText(Lit("abc"));
inline Text255 MakeText(TextView v) {
    Text255 t;
    AssignText(t.Raw(), 255, v);
    return t;
}

static_assert(sizeof(CountedString<8>) == 9, "a counted string is its bytes");
static_assert(alignof(CountedString<8>) == 1, "a counted string has no padding");
