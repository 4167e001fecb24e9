// Fails fast when the toolchain changes the arithmetic the library relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

TEST(Canary, LongDoubleIsX87Extended) {
    EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
    EXPECT_EQ(std::numeric_limits<long double>::max_exponent, 16384);
}

// 1 + (2^-53 + 2^-105): rounded to 64 bits it is 1 + 2^-53, a tie that the
// store to double breaks to even, 1. Rounded once it is 1 + 2^-52.
TEST(Canary, ExtendedThenDoubleRoundsTwice) {
    volatile double a = 1.0, b = 0x1p-53 + 0x1p-105;
    const double twice = double((long double)a + b);
    const double once = a + b;
    EXPECT_EQ(twice, 1.0);
    EXPECT_EQ(once, 1.0 + 0x1p-52);
}

// A double assignment drops all excess precision (double lives in SSE
// registers, also on i386), so e - a sees the rounded sum.
TEST(Canary, DoubleAssignmentRounds) {
    volatile double a = 1.0, b = 0x1p-60;
    double e = a + b;
    EXPECT_EQ(e - a, 0.0);
}
