#include <limits>

#include "text/text.h"

namespace {

constexpr int32_t MaxLong = 2147483647;
constexpr double MaxReal = std::numeric_limits<double>::max();
// Below this a mantissa takes another digit exactly (mantissa * 10 + 9 stays
// under 2^53), so up to 15 digits are read without rounding.
constexpr double ExactMantissaLimit = 9e14;

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
int8_t HexDigit(uint8_t c) {
    if (IsDigit(c)) return static_cast<int8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int8_t>(c - 'a' + 10);
    return -1;
}

// 10 to the power e by squaring, from the powers that double themselves:
// exact up to 10^22, infinite from 10^309 on.
double PowerOfTen(uint16_t e) {
    constexpr double Squares[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
    if (e > 511) e = 511;
    double result = 1;
    for (uint8_t i = 0; e != 0; ++i, e = static_cast<uint16_t>(e >> 1)) {
        if (e & 1) result *= Squares[i];
    }
    return result;
}

// Takes the leading digit, worth unit each, off rest (0 <= rest). While unit
// is an exact power of ten below 10^22, the subtraction is exact, so the
// remainder keeps every bit of the value for the digits that follow.
uint8_t TakeDigit(double& rest, double unit) {
    double q = rest / unit;
    uint8_t d = q >= 9 ? uint8_t{9} : static_cast<uint8_t>(q);
    double part = d * unit;
    if (part > rest) {
        // The quotient was rounded up to the next integer.
        --d;
        part = d * unit;
    }
    rest -= part;
    return d;
}

// The decimal digits of one real, most significant first. Digits[0] stays
// free for a carry out of the leading digit when rounding.
struct DigitRun {
    uint8_t Digits[256];
    uint16_t First = 1;
    uint16_t End = 1;
    // More digits than a text can show; they are not kept and the run is
    // not rounded.
    bool Dropped = false;

    void Put(uint8_t d) {
        if (End < sizeof Digits) {
            Digits[End++] = d;
        } else {
            Dropped = true;
        }
    }
    void AddOneToLast() {
        uint16_t i = End;
        while (i > First && Digits[i - 1] == 9) Digits[--i] = 0;
        if (i > First) {
            ++Digits[i - 1];
        } else {
            Digits[--First] = 1;
        }
    }
    bool IsZero() const {
        for (uint16_t i = First; i < End; ++i) {
            if (Digits[i] != 0) return false;
        }
        return true;
    }
};

// An optional "+" or "-" at position i, stepped over; true for "-".
bool ReadSign(TextView v, uint8_t* i) {
    if (*i >= v.Length || (v[*i] != '+' && v[*i] != '-')) return false;
    return v[(*i)++] == '-';
}

}  // namespace

int32_t TextToLong(TextView text) {
    Text255 s = StripBlanks(text);
    TextView v = s;
    uint8_t i = 0;
    bool negative = ReadSign(v, &i);
    bool hex = i < v.Length && v[i] == '$';
    if (hex) ++i;
    if (i == v.Length) return 0;

    uint32_t magnitude = 0;
    for (; i < v.Length; ++i) {
        if (hex) {
            int8_t d = HexDigit(v[i]);
            if (d < 0 || magnitude > 0x0FFFFFFFu) return 0;
            magnitude = (magnitude << 4) | static_cast<uint32_t>(d);
        } else {
            if (!IsDigit(v[i])) return 0;
            uint8_t d = static_cast<uint8_t>(v[i] - '0');
            if (magnitude > static_cast<uint32_t>((MaxLong - d) / 10)) return 0;
            magnitude = magnitude * 10 + d;
        }
    }
    // Negating the unsigned pattern wraps as two's complement does, so
    // "-$80000000" is the most negative number rather than an overflow.
    if (negative) magnitude = 0u - magnitude;
    return static_cast<int32_t>(magnitude);
}

Text255 LongToText(int32_t value, int16_t width) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    uint8_t digits[10];
    uint8_t n = 0;
    do {
        digits[n++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    Text255 body;
    body.Clear();
    if (value < 0) body += uint8_t{'-'};
    while (n > 0) body += digits[--n];
    return PadText(body, width, false);
}

bool ReadReal(TextView text, double* value) {
    *value = 0;
    Text255 s = StripBlanks(text);
    TextView v = s;
    uint8_t i = 0;
    bool negative = ReadSign(v, &i);

    // The number is mantissa * 10^exponent.
    double mantissa = 0;
    int16_t exponent = 0;
    bool anyDigit = false;
    bool afterPoint = false;
    for (; i < v.Length; ++i) {
        if (v[i] == '.' && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (!IsDigit(v[i])) break;
        anyDigit = true;
        if (mantissa < ExactMantissaLimit) {
            mantissa = mantissa * 10 + (v[i] - '0');
            if (afterPoint) --exponent;
        } else if (!afterPoint) {
            // Beyond a real's precision a digit only moves the point.
            ++exponent;
        }
    }
    if (!anyDigit) return false;

    if (i < v.Length && (v[i] == 'E' || v[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < v.Length && (v[i] == '+' || v[i] == '-')) {
            negativeExponent = v[i] == '-';
            ++i;
        }
        if (i == v.Length) return false;
        int16_t e = 0;
        for (; i < v.Length; ++i) {
            if (!IsDigit(v[i])) return false;
            // Past 1000 the value is out of any real's range either way.
            if (e < 1000) e = static_cast<int16_t>(e * 10 + (v[i] - '0'));
        }
        exponent = static_cast<int16_t>(negativeExponent ? exponent - e : exponent + e);
    }
    if (i != v.Length) return false;

    // Zero is tested apart: 0 times an infinite power would be no number.
    double result = 0;
    if (mantissa != 0) {
        if (exponent >= 0) {
            result = mantissa * PowerOfTen(static_cast<uint16_t>(exponent));
        } else {
            result = mantissa / PowerOfTen(static_cast<uint16_t>(-exponent));
        }
        if (!(result <= MaxReal)) return false;
    }
    *value = negative ? -result : result;
    return true;
}

double TextToReal(TextView text) {
    double value;
    ReadReal(text, &value);
    return value;
}

Text255 RealToText(double value, int16_t width, int16_t decimals) {
    uint8_t places = decimals <= 0    ? uint8_t{0}
                     : decimals > 255 ? uint8_t{255}
                                      : static_cast<uint8_t>(decimals);
    bool negative = value < 0;
    double rest = negative ? -value : value;
    Text255 body;
    if (!(rest <= MaxReal)) {
        body = Lit(rest != rest ? "NAN" : negative ? "-INF" : "INF");
        return PadText(body, width, false);
    }

    DigitRun run;
    uint16_t intDigits = 1;
    while (intDigits < 309 && rest >= PowerOfTen(intDigits)) ++intDigits;
    for (uint16_t i = intDigits; i-- > 0;) {
        uint8_t d = TakeDigit(rest, PowerOfTen(i));
        // Above 10^22 the powers are inexact and the count may be one off.
        // One too high gives a leading zero, which is no digit; one too low
        // writes 10^n as 9.99...9 times 10^(n-1), wrong only in digits
        // beyond a real's precision.
        if (d == 0 && run.End == run.First && i > 0) continue;
        run.Put(d);
    }
    uint16_t intEnd = run.End;
    for (uint8_t j = 0; j < places; ++j) {
        rest *= 10;
        run.Put(TakeDigit(rest, 1));
    }
    // A carry out of the leading digit (9.99 to 10.00) lands in front of
    // the run, so the point keeps its place.
    if (!run.Dropped && rest >= 0.5) run.AddOneToLast();

    body.Clear();
    if (negative && !run.IsZero()) body += uint8_t{'-'};
    for (uint16_t i = run.First; i < run.End; ++i) {
        if (i == intEnd) body += uint8_t{'.'};
        body += static_cast<uint8_t>('0' + run.Digits[i]);
    }
    return PadText(body, width, false);
}
