// The 3-vector and its helpers.
//
// Every operation works in the x87 80-bit extended format (long double) and
// rounds to double only where it stores a value, so a one-operation result is
// rounded twice: first to the 64-bit significand, then to double. That double
// rounding is part of the results; a plain double expression would round once.
#pragma once

#include <limits>

#include "rtl/System.h"
#include "tombrel.h"

static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 80-bit format");

inline constexpr TDbl3D Dbl3DZero{0.0, 0.0, 0.0};

/// A + B
inline TDbl3D Dbl3DAdd(TDbl3D A, TDbl3D B) {
    return {double((long double)A.x + B.x), double((long double)A.y + B.y), double((long double)A.z + B.z)};
}

/// A := A + B, component by component (x, then y, then z)
inline void Dbl3DAdd2(TDbl3D& A, const TDbl3D& B) {
    A.x = double((long double)A.x + B.x);
    A.y = double((long double)A.y + B.y);
    A.z = double((long double)A.z + B.z);
}

/// A - B
inline TDbl3D Dbl3DSub(TDbl3D A, TDbl3D B) {
    return {double((long double)A.x - B.x), double((long double)A.y - B.y), double((long double)A.z - B.z)};
}

/// A * S, each component by the same scalar
inline TDbl3D Dbl3DX(TDbl3D A, double S) {
    return {double((long double)A.x * S), double((long double)A.y * S), double((long double)A.z * S)};
}

/// A / L, each component a division (not a product with 1 / L), rounded:
/// the last part of a normalisation once the length L is known.
inline TDbl3D Dbl3DDivide(const TDbl3D& A, double L) {
    return {double((long double)A.x / L), double((long double)A.y / L), double((long double)A.z / L)};
}

/// Double length of A: the extended root of the extended sum
/// (x*x + y*y) + z*z, rounded to double once. The extended range holds the
/// square of every finite double, so the sum neither overflows nor underflows.
inline double Dbl3DLength(const TDbl3D& A) {
    long double q = (long double)A.x * A.x + (long double)A.y * A.y;
    q = q + (long double)A.z * A.z;
    return double(Sqrt(q));
}

/// A / L with L the double length of A, when L > 0; else all-zero bytes.
/// A NaN length fails the strict test; a length beyond the double range is
/// +inf and gives signed zeros (NaN for infinite components).
inline TDbl3D Dbl3DNormalize(TDbl3D A) {
    const double L = Dbl3DLength(A);
    return L > 0.0 ? Dbl3DDivide(A, L) : Dbl3DZero;
}

/// U x W. Each component is the difference of two unrounded extended
/// products, rounded once to double.
inline TDbl3D Dbl3DCross(const TDbl3D& U, const TDbl3D& W) {
    return {double((long double)U.y * W.z - (long double)U.z * W.y),
            double((long double)U.z * W.x - (long double)U.x * W.z),
            double((long double)U.x * W.y - (long double)U.y * W.x)};
}

/// unit(B - A) x unit(C - A), not normalised again.
inline TDbl3D Dbl3DNormal(const TDbl3D& A, const TDbl3D& B, const TDbl3D& C) {
    return Dbl3DCross(Dbl3DNormalize(Dbl3DSub(B, A)), Dbl3DNormalize(Dbl3DSub(C, A)));
}
