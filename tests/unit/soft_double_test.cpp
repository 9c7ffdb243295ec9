// The DOS build's integer double arithmetic against this machine's own
// floating point, which rounds every operation to nearest even as IEEE 754
// asks: same bits for random patterns, ordinary numbers and the edges
// (zeros, subnormals, infinities, the largest and smallest values).
#include "platform/dos/soft_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using soft_double::Bits;

// Copies the representation and not the value: a cast would turn 1.0 into the integer 1, and
// reading through a cast pointer would break the aliasing rules.
Bits B(double d) {
    Bits b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
// The reverse of B, which also turns the generator's raw 64-bit numbers into doubles.
double D(Bits b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Equal bits, or both NaN.
void ExpectSame(Bits got, double want, const char* op, double a, double b) {
    // IEEE 754 leaves the sign and payload of a computed NaN open, so a NaN result is checked by
    // kind, not by bits.
    if (std::isnan(want)) {
        EXPECT_TRUE(soft_double::IsNan(got)) << op << " " << a << " " << b;
    } else {
        // Comparing bits also tells 0.0 from -0.0, which == on doubles would take as equal.
        EXPECT_EQ(got, B(want)) << op << " " << std::hexfloat << a << " " << b << " got " << D(got)
                                << " want " << want;
    }
}

// The test pairs each operand with each other one and itself, so the size counts squared: 20 fixed
// values and at most 600 random ones give up to 384,400 pairs.
std::vector<double> Operands() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0,
                             -0.0,
                             1,
                             -1,
                             0.1,
                             0.5,
                             3,
                             10,
                             1e22,
                             9e14,
                             1e300,
                             1e-300,
                             inf,
                             -inf,
                             std::nan(""),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min() / 3,
                             1 + std::numeric_limits<double>::epsilon()};
    // A fixed seed gives the same bit patterns on every run, so a failure can be repeated.
    std::mt19937_64 random(1992);
    for (int i = 0; i < 300; ++i) {
        double d = D(random());
        // The fixed list already holds a NaN; further ones would add pairs but no new outcome.
        if (!std::isnan(d)) v.push_back(d);
    }
    std::uniform_real_distribution<double> ordinary(-1000, 1000);
    for (int i = 0; i < 200; ++i) v.push_back(ordinary(random));
    // Values below 1000, that is below 2^10, scaled by 2^-1060 fall under 2^-1050, deep among the
    // subnormals, where few bits are left and rounding differs from that of normal numbers.
    for (int i = 0; i < 50; ++i) v.push_back(std::ldexp(ordinary(random), -1060));
    // Near the top of the range: values here stay below 2^1020, so the sum of two is finite while
    // their product goes to infinity.
    for (int i = 0; i < 50; ++i) v.push_back(std::ldexp(ordinary(random), 1010));
    return v;
}

TEST(SoftDouble, ArithmeticAsTheHardware) {
    auto v = Operands();
    for (double a : v) {
        for (double b : v) {
            ExpectSame(soft_double::Add(B(a), B(b)), a + b, "+", a, b);
            ExpectSame(soft_double::Subtract(B(a), B(b)), a - b, "-", a, b);
            ExpectSame(soft_double::Multiply(B(a), B(b)), a * b, "*", a, b);
            ExpectSame(soft_double::Divide(B(a), B(b)), a / b, "/", a, b);
            // 7 is the answer handed to Compare for operands without an order; it differs from -1,
            // 0 and 1, so a NaN cannot pass for a real result. The two zeros compare as equal, 0.
            int want = std::isnan(a) || std::isnan(b) ? 7 : a < b ? -1 : a > b ? 1 : 0;
            EXPECT_EQ(soft_double::Compare(B(a), B(b), 7), want) << a << " " << b;
            // Stops at the first bad pair, since one fault could otherwise print messages for
            // thousands of pairs.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(SoftDouble, Conversions) {
    // The lowest value is written as a difference because 2147483648 does not fit an int, and the
    // braced list needs one type for its elements.
    for (int32_t i : {0, 1, -1, 7, 1000, -123456789, 2147483647, -2147483647 - 1})
        EXPECT_EQ(soft_double::FromInt32(i), B(static_cast<double>(i))) << i;
    // The wanted numbers are written out because a C++ cast of a double outside the target's range
    // is undefined. Fractions are cut toward zero (65535.9 gives 65535), negative values give 0,
    // and 5e9 stops at the largest uint32_t.
    struct Case {
        double value;
        uint32_t want;
    } cases[] = {{0, 0},
                 {0.9, 0},
                 {1, 1},
                 {2.5, 2},
                 {65535.9, 65535},
                 {4294967295.0, 4294967295u},
                 {5e9, 4294967295u},
                 {-3, 0},
                 {1e-300, 0}};
    for (const Case& c : cases) EXPECT_EQ(soft_double::ToUint32(B(c.value)), c.want) << c.value;
}

}  // namespace
