// IEEE 754 double arithmetic in integers, rounded to nearest even as a
// coprocessor does: the DOS build is compiled for machines that may have
// none (a 386SX or 486SX alone), so the compiler turns every operation on a
// double into a call of the routines in soft_float.cpp, which come here.
// The values travel as their bit patterns; a NaN comes back as the one
// quiet NaN.
#pragma once

#include <cstdint>

namespace soft_double {

using Bits = uint64_t;

constexpr Bits kSign = Bits{1} << 63;
constexpr Bits kInfinity = Bits{0x7FF} << 52;
constexpr Bits kNan = Bits{0xFFF} << 51;
constexpr Bits kFraction = (Bits{1} << 52) - 1;
constexpr Bits kTop = Bits{1} << 62;

inline bool IsNan(Bits a) {
    return (a & ~kSign) > kInfinity;
}
inline bool IsInfinite(Bits a) {
    return (a & ~kSign) == kInfinity;
}
inline bool IsZero(Bits a) {
    return (a & ~kSign) == 0;
}

// A finite magnitude as sig * 2^(e - 1085): the stored fraction with its
// hidden bit moved up to bit 62, ten bits of room below for rounding.
// Subnormals come out with e = 1 and their leading bit lower down.
inline void Unpack(Bits a, int32_t* e, Bits* sig) {
    auto field = static_cast<int32_t>((a >> 52) & 0x7FF);
    Bits fraction = a & kFraction;
    *e = field == 0 ? 1 : field;
    *sig = (field == 0 ? fraction : fraction | (Bits{1} << 52)) << 10;
}

inline void Normalize(int32_t* e, Bits* sig) {
    while (!(*sig & kTop)) {
        *sig <<= 1;
        --*e;
    }
}

// Shifts right, folding every bit that falls out into bit 0.
inline Bits ShiftSticky(Bits sig, int32_t by) {
    if (by <= 0) return sig;
    if (by >= 63) return sig != 0;
    return (sig >> by) | ((sig & ((Bits{1} << by) - 1)) != 0);
}

// The nearest double to sig * 2^(e - 1085), ties to even; bit 63 of sig
// must be clear.
inline Bits Pack(Bits sign, int32_t e, Bits sig) {
    if (sig == 0) return sign;
    Normalize(&e, &sig);
    if (e >= 0x7FF) return sign | kInfinity;
    if (e <= 0) {
        sig = ShiftSticky(sig, 1 - e);
        e = 1;
    }
    Bits rest = sig & 0x3FF;
    sig >>= 10;
    if (rest > 0x200 || (rest == 0x200 && (sig & 1))) ++sig;
    // A significand rounded up to 2^53, or a subnormal up to 2^52, carries
    // into the exponent on its own.
    return sign | ((static_cast<Bits>(e - 1) << 52) + sig);
}

inline Bits Add(Bits a, Bits b) {
    if (IsNan(a) || IsNan(b)) return kNan;
    if (IsInfinite(a)) return IsInfinite(b) && ((a ^ b) & kSign) ? kNan : a;
    if (IsInfinite(b)) return b;
    int32_t ea, eb;
    Bits sa, sb;
    Unpack(a, &ea, &sa);
    Unpack(b, &eb, &sb);
    if (ea < eb || (ea == eb && sa < sb)) {
        Bits t = a;
        a = b;
        b = t;
        int32_t te = ea;
        ea = eb;
        eb = te;
        t = sa;
        sa = sb;
        sb = t;
    }
    sb = ShiftSticky(sb, ea - eb);
    Bits sign = a & kSign;
    if (((a ^ b) & kSign) == 0) {
        Bits sum = sa + sb;
        if (sum >> 63) {
            sum = (sum >> 1) | (sum & 1);
            ++ea;
        }
        return Pack(sign, ea, sum);
    }
    Bits difference = sa - sb;
    // An exact zero difference is +0 when rounding to nearest.
    return difference == 0 ? 0 : Pack(sign, ea, difference);
}

inline Bits Subtract(Bits a, Bits b) {
    return Add(a, b ^ kSign);
}

inline Bits Multiply(Bits a, Bits b) {
    Bits sign = (a ^ b) & kSign;
    if (IsNan(a) || IsNan(b)) return kNan;
    if (IsInfinite(a) || IsInfinite(b)) return IsZero(a) || IsZero(b) ? kNan : sign | kInfinity;
    if (IsZero(a) || IsZero(b)) return sign;
    int32_t ea, eb;
    Bits sa, sb;
    Unpack(a, &ea, &sa);
    Unpack(b, &eb, &sb);
    Normalize(&ea, &sa);
    Normalize(&eb, &sb);
    // The 106-bit product of the two 53-bit significands, in 32-bit pieces.
    sa >>= 10;
    sb >>= 10;
    auto al = static_cast<uint32_t>(sa), ah = static_cast<uint32_t>(sa >> 32);
    auto bl = static_cast<uint32_t>(sb), bh = static_cast<uint32_t>(sb >> 32);
    Bits ll = static_cast<Bits>(al) * bl, lh = static_cast<Bits>(al) * bh;
    Bits hl = static_cast<Bits>(ah) * bl, hh = static_cast<Bits>(ah) * bh;
    Bits mid = (ll >> 32) + static_cast<uint32_t>(lh) + static_cast<uint32_t>(hl);
    Bits low = (mid << 32) | static_cast<uint32_t>(ll);
    Bits high = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    Bits sig = (high << 22) | (low >> 42) | ((low & ((Bits{1} << 42) - 1)) != 0);
    int32_t e = ea + eb - 1023;
    if (sig >> 63) {
        sig = (sig >> 1) | (sig & 1);
        ++e;
    }
    return Pack(sign, e, sig);
}

inline Bits Divide(Bits a, Bits b) {
    Bits sign = (a ^ b) & kSign;
    if (IsNan(a) || IsNan(b)) return kNan;
    if (IsInfinite(a)) return IsInfinite(b) ? kNan : sign | kInfinity;
    if (IsInfinite(b)) return sign;
    if (IsZero(b)) return IsZero(a) ? kNan : sign | kInfinity;
    if (IsZero(a)) return sign;
    int32_t ea, eb;
    Bits sa, sb;
    Unpack(a, &ea, &sa);
    Unpack(b, &eb, &sb);
    Normalize(&ea, &sa);
    Normalize(&eb, &sb);
    // Long division, one quotient bit a step: sa / sb * 2^62.
    Bits quotient = 0;
    Bits rest = sa;
    for (int i = 0; i < 63; ++i) {
        quotient <<= 1;
        if (rest >= sb) {
            rest -= sb;
            quotient |= 1;
        }
        rest <<= 1;
    }
    return Pack(sign, ea - eb + 1023, quotient | (rest != 0));
}

// -1, 0 or 1 as a is below, equal to or above b; `unordered` when either
// is a NaN.
inline int32_t Compare(Bits a, Bits b, int32_t unordered) {
    if (IsNan(a) || IsNan(b)) return unordered;
    if (IsZero(a) && IsZero(b)) return 0;
    if (a == b) return 0;
    bool negative = (a & kSign) != 0;
    if (negative != ((b & kSign) != 0)) return negative ? -1 : 1;
    return (a < b) != negative ? -1 : 1;
}

inline Bits FromInt32(int32_t i) {
    if (i == 0) return 0;
    Bits sign = i < 0 ? kSign : 0;
    uint32_t magnitude = static_cast<uint32_t>(i);
    if (i < 0) magnitude = 0u - magnitude;
    return Pack(sign, 1085, magnitude);
}

// Truncated toward zero; a negative value or a NaN gives 0, one too large
// the largest 32-bit number.
inline uint32_t ToUint32(Bits a) {
    if (IsNan(a) || (a & kSign)) return 0;
    auto field = static_cast<int32_t>((a >> 52) & 0x7FF);
    if (field < 1023) return 0;
    if (field > 1023 + 31) return 0xFFFFFFFFu;
    Bits sig = (a & kFraction) | (Bits{1} << 52);
    return static_cast<uint32_t>(field >= 1075 ? sig << (field - 1075) : sig >> (1075 - field));
}

}  // namespace soft_double
