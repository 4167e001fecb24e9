// Exact comparison of doubles and vectors by their bit patterns, printed in hex.
#pragma once

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ostream>

#include "tombrel.h"

inline uint64_t Bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline double Dbl(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

inline bool SameBits(const TDbl3D& a, const TDbl3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The three bit patterns of a vector, compared with == and printed in hex.
struct Bits3 {
    uint64_t x, y, z;
    bool operator==(const Bits3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Bits3& o) const { return !(*this == o); }
};

inline Bits3 BitsOf(const TDbl3D& v) { return {Bits(v.x), Bits(v.y), Bits(v.z)}; }
inline TDbl3D Vec(const Bits3& b) { return {Dbl(b.x), Dbl(b.y), Dbl(b.z)}; }

inline void PrintTo(const Bits3& b, std::ostream* os) {
    *os << std::hex << std::uppercase << std::setfill('0') << "(0x" << std::setw(16) << b.x << ", 0x" << std::setw(16)
        << b.y << ", 0x" << std::setw(16) << b.z << ")";
}

constexpr uint64_t PosZero = 0x0000000000000000;
constexpr uint64_t NegZero = 0x8000000000000000;
constexpr uint64_t InvSqrt2 = 0x3FE6A09E667F3BCC;      // 1 / double(sqrt 2): 0.7071067811865475
constexpr uint64_t X87Indefinite = 0xFFF8000000000000; // the NaN the x87 makes of an invalid operation
