// The vector helpers, bit for bit: where each value is rounded to double and
// where it stays extended.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "model/uDbl3D.h"
#include "tests/Bits.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Tiny = std::numeric_limits<double>::denorm_min();
const double Nudge = Dbl(0x3CA0000000000001); // 2^-53 + 2^-105: 1 + Nudge is 1 rounded twice, 1 + 2^-52 once

double At(const TDbl3D& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

bool AllZeroBytes(const TDbl3D& v) {
    static const unsigned char zero[sizeof(TDbl3D)] = {};
    return std::memcmp(&v, zero, sizeof v) == 0;
}

struct NormalizeCase {
    const char* name;
    TDbl3D in;
    Bits3 out;
};

const NormalizeCase NormalizeCases[] = {
    // 1 over the double length 0x3FF6A09E667F3BCD; over the extended root it would be ...3BCD.
    {"(1,1,0)", {1, 1, 0}, {InvSqrt2, InvSqrt2, PosZero}},
    {"(3,4,0)", {3, 4, 0}, {0x3FE3333333333333, 0x3FE999999999999A, PosZero}},
    // Double-only arithmetic, the extended root or a reciprocal each give other bits here.
    {"general", {4.04, -0.66, 3.05}, {0x3FE953286FBEC924, 0xBFC08C84E119D204, 0x3FE31E769B551A63}},
    // The sum taken as x*x + (y*y + z*z) would give x = ...FA6A, y = ...3634.
    {"sum of squares in order",
     Vec({0x400E5FFE8C8008B8, 0x401125EE7C6970D0, 0x400CAE0CB81E6938}),
     {0x3FE1FBB997DAFA69, 0x3FE44E0F0A023633, 0x3FE0FACF9BF27ADC}},
    {"rounded length", {1e-170, -2e-170, 2e-170}, {0x3FD5555555555556, 0xBFE5555555555556, 0x3FE5555555555556}},
    // Squares of double range would underflow or overflow; the extended ones do not.
    {"1e-200", {1e-200, 0, 0}, {0x3FF0000000000000, PosZero, PosZero}},
    {"1e200", {1e200, 0, 0}, {0x3FF0000000000000, PosZero, PosZero}},
    {"smallest subnormal", {Tiny, 0, 0}, {0x3FF0000000000000, PosZero, PosZero}},
    {"subnormal length", {-3e-310, 4e-310, 0}, {0xBFE3333333333333, 0x3FE999999999999A, PosZero}},
    {"(1e308,1e308,0)", {1e308, 1e308, 0}, {InvSqrt2, InvSqrt2, PosZero}},
    // Length +inf: zeros of the components' signs, NaN for an infinite one.
    {"(1.5e308,1.5e308,0)", {1.5e308, 1.5e308, 0}, {PosZero, PosZero, PosZero}},
    {"-1.5e308", {-1.5e308, 1.5e308, -0.0}, {NegZero, PosZero, NegZero}},
    {"infinite component", {Inf, -1, 0}, {X87Indefinite, NegZero, PosZero}},
    // Length not greater than 0: all 24 bytes zero, whatever the signs.
    {"zero", {0, 0, 0}, {PosZero, PosZero, PosZero}},
    {"negative zero", {-0.0, -0.0, -0.0}, {PosZero, PosZero, PosZero}},
    {"NaN x", {NaN, 1, 2}, {PosZero, PosZero, PosZero}},
    {"NaN y", {-1, -NaN, 0}, {PosZero, PosZero, PosZero}},
    {"NaN z", {0, 0, NaN}, {PosZero, PosZero, PosZero}},
    {"NaN and inf", {Inf, NaN, -Inf}, {PosZero, PosZero, PosZero}},
};

struct NormalCase {
    const char* name;
    TDbl3D a, b, c;
    Bits3 out;
};

const NormalCase NormalCases[] = {
    {"counter-clockwise", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {PosZero, PosZero, 0x3FF0000000000000}},
    {"clockwise", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {PosZero, PosZero, 0xBFF0000000000000}},
    {"edge lengths do not scale", {0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {PosZero, PosZero, 0x3FF0000000000000}},
    {"sine of 45 degrees", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {PosZero, PosZero, InvSqrt2}},
    // Products rounded to double before the difference would give 0x3FC91A556151761A.
    {"unrounded products", {0, 0, 0}, {0, 1, 1}, {0, 2, 3}, {0x3FC91A556151761B, PosZero, PosZero}},
    // Rounded products or double-only arithmetic give other bits.
    {"general",
     {-1.1, -1.6, -0.4},
     {-1.4, -1.7, -0.4},
     {1.7, 1.2, 1.1},
     {0xBFBCAD6FBC7836D7, 0x3FD58213CD5A2926, 0xBFDAC401E31ADDE1}},
    {"collinear", {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {PosZero, PosZero, PosZero}},
    // A zero edge gives zeros, a negative one by the signs of the other edge.
    {"B at A", {0, 0, 0}, {0, 0, 0}, {0, -1, 0}, {PosZero, PosZero, NegZero}},
};

} // namespace

TEST(Vector, NormalizeRoundsTheLengthToDoubleBeforeDividing) {
    for (const NormalizeCase& c : NormalizeCases) {
        SCOPED_TRACE(c.name);
        const TDbl3D r = Dbl3DNormalize(c.in);
        EXPECT_EQ(BitsOf(r), c.out);
        if (c.out == Bits3{0, 0, 0}) {
            EXPECT_TRUE(AllZeroBytes(r));
        }
    }
}

TEST(Vector, NormalIsTheCrossProductOfUnitEdgesAtTheFirstCorner) {
    for (const NormalCase& c : NormalCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BitsOf(Dbl3DNormal(c.a, c.b, c.c)), c.out);
    }
}

TEST(Vector, NormalOfADegenerateOrNaNTriangleIsZero) {
    const TDbl3D p{0.5, -1.5, 2.0}, q{3.0, 1.0, -7.0};
    const TDbl3D cases[][3] = {
        {p, p, q}, {p, q, p}, {p, p, p}, {{NaN, 0, 0}, p, q}, {p, {0, NaN, 0}, q}, {p, q, {0, 0, NaN}},
    };
    for (const auto& t : cases) {
        const TDbl3D r = Dbl3DNormal(t[0], t[1], t[2]);
        EXPECT_EQ(r.x, 0.0);
        EXPECT_EQ(r.y, 0.0);
        EXPECT_EQ(r.z, 0.0);
    }
}

// Each component rounded twice: to 64 bits by the operation, then to double.
// Every row differs from a single rounding in its first component.
TEST(Vector, OneOperationResultsAreRoundedTwice) {
    const TDbl3D a{Dbl(0x3FF8D76A73C1C1DB), 1, -0.0}, b{Dbl(0x3F3D13B10823D801), Nudge, -0.0};
    const Bits3 sum{0x3FF8D93BAED24418, 0x3FF0000000000000, NegZero}; // once: 0x3FF8D93BAED24419, 1 + 2^-52
    EXPECT_EQ(BitsOf(Dbl3DAdd(a, b)), sum);
    TDbl3D s = a;
    Dbl3DAdd2(s, b);
    EXPECT_EQ(BitsOf(s), sum);

    const TDbl3D c{Dbl(0x3FF300BFD33FE8C3), 1, 0}, d{Dbl(0x3F35C741D00907FF), -Nudge, 0};
    EXPECT_EQ(BitsOf(Dbl3DSub(c, d)), (Bits3{0x3FF2FF635F22E832, 0x3FF0000000000000, PosZero})); // once: ...E833

    const double S = Dbl(0xBFCF1E4528C73432);
    const TDbl3D e{Dbl(0xBFCA1E4EFA52D349), 1, -2};
    // once: 0x3FA966115F2DAFE5
    EXPECT_EQ(BitsOf(Dbl3DX(e, S)), (Bits3{0x3FA966115F2DAFE6, 0xBFCF1E4528C73432, 0x3FDF1E4528C73432}));

    // Argument order: the first minus the second; the one scalar on every component.
    EXPECT_EQ(BitsOf(Dbl3DSub({1, 2, 3}, {3, 2, 1})), BitsOf({-2, 0, 2}));
    EXPECT_EQ(BitsOf(Dbl3DX({1, -2, 3}, 0.5)), BitsOf({0.5, -1, 1.5}));
}

// Random operands against the rule written out here, operation by operation.
TEST(Vector, SweepOfAddSubAndScaleAgainstExtendedThenDouble) {
    std::mt19937_64 rng(20120403);
    auto random = [&](int lo, int hi) {
        const uint64_t sign = rng() & 0x8000000000000000u;
        const uint64_t exp = uint64_t(1023 + lo + int(rng() % uint64_t(hi - lo + 1)));
        return Dbl(sign | exp << 52 | (rng() & 0xFFFFFFFFFFFFFu));
    };
    auto twice = [](long double x) {
        volatile long double t = x;
        return double(t);
    };
    int differ[3] = {};
    for (int i = 0; i < 20000; ++i) {
        const TDbl3D a{random(-4, 4), random(-4, 4), random(-4, 4)};
        const TDbl3D b{random(-40, 4), random(-40, 4), random(-40, 4)};
        const double s = random(-4, 4);
        const TDbl3D sum = Dbl3DAdd(a, b), dif = Dbl3DSub(a, b), prod = Dbl3DX(a, s);
        for (int k = 0; k < 3; ++k) {
            const double x = At(a, k), y = At(b, k);
            ASSERT_EQ(Bits(At(sum, k)), Bits(twice((long double)x + y))) << i;
            ASSERT_EQ(Bits(At(dif, k)), Bits(twice((long double)x - y))) << i;
            ASSERT_EQ(Bits(At(prod, k)), Bits(twice((long double)x * s))) << i;
            differ[0] += At(sum, k) != x + y;
            differ[1] += At(dif, k) != x - y;
            differ[2] += At(prod, k) != x * s;
        }
    }
    // The sweep reaches cases where one rounding would give other bits.
    EXPECT_GT(differ[0], 0);
    EXPECT_GT(differ[1], 0);
    EXPECT_GT(differ[2], 0);
}

TEST(Vector, ResultsMayBeStoredOverTheirArguments) {
    const TDbl3D A0{0.1, -2.5, 7.25}, B0{1e-17, 3.0, -7.25}, C0{-4.0, 0.3, 1.0};

    TDbl3D a = A0;
    a = Dbl3DAdd(a, B0);
    EXPECT_EQ(BitsOf(a), BitsOf(Dbl3DAdd(A0, B0)));
    TDbl3D b = B0;
    b = Dbl3DSub(A0, b);
    EXPECT_EQ(BitsOf(b), BitsOf(Dbl3DSub(A0, B0)));
    a = A0;
    a = Dbl3DX(a, 0.3);
    EXPECT_EQ(BitsOf(a), BitsOf(Dbl3DX(A0, 0.3)));
    a = A0;
    a = Dbl3DNormalize(a);
    EXPECT_EQ(BitsOf(a), BitsOf(Dbl3DNormalize(A0)));
    a = A0;
    Dbl3DAdd2(a, a);
    EXPECT_EQ(BitsOf(a), BitsOf({0.2, -5.0, 14.5}));

    const TDbl3D n = Dbl3DNormal(A0, B0, C0);
    TDbl3D p = A0, q = B0, r = C0;
    p = Dbl3DNormal(p, q, r);
    EXPECT_EQ(BitsOf(p), BitsOf(n));
    p = A0;
    q = Dbl3DNormal(p, q, r);
    EXPECT_EQ(BitsOf(q), BitsOf(n));
    q = B0;
    r = Dbl3DNormal(p, q, r);
    EXPECT_EQ(BitsOf(r), BitsOf(n));
}
