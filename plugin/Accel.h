// The force model's arithmetic, in one place for PDACalc and for the
// integrators' own evaluations within a step.
//
// Within a step, of a point's evaluations only the stage position changes:
// the neighbours' positions, the vertex normal and the velocity (so the
// damping term) are those of the step's start. The integrators therefore form
// the vertex normal and the damping term once per point (TPointTerms) and the
// stage position once per evaluation; PDACalc forms them on every call. Both
// run the very same operations in the same order, so every bit agrees.
#pragma once

#include "plugin/Tombrel.h"

// The parts of a point's acceleration that stay the same in every evaluation
// of one step.
struct TPointTerms {
    TDbl3D N; // vertex normal
    TDbl3D W; // damping term ClothC * Vel
};

inline TPointTerms PointTerms(const TPDRec& V, const TNArray& NArr, const TClothParam& P) {
    return {PDNormal(V, NArr), Dbl3DX(V.Vel, P.ClothC)};
}

/// Base + S * K, the scaled vector stored before the sum (FKPVE, FKPV1, FKPV2)
inline TDbl3D StagePos(const TDbl3D& Base, const TDbl3D& K, double S) { return Dbl3DAdd(Base, Dbl3DX(K, S)); }

// The sum of V's spring forces. StageAt() gives the stage position (a
// reference, so that the loop reads it where it lies); PDACalc asks its
// stage-position function anew for every spring.
//
// One extended root serves both the extension and the length that normalises
// D: Dbl3DNormalize(D) forms the same sum of squares in the same order, so
// its length is this root rounded to double.
template <class Stage>
inline TDbl3D SpringForces(const TPDArray& Arr, const TPDRec& V, const TClothParam& P, Stage StageAt) {
    // The stiffness by the sign of the extension, picked without a branch: the
    // sign is as good as random, and a mispredicted branch costs more than the
    // spring. A NaN or zero extension takes ClothK1.
    const double K[2] = {P.ClothK1, P.ClothK0};
    TDbl3D G = Dbl3DZero;
    const int32_t n = V.LinkCount;
    const TPDLink* Links = V.Links;
    for (int32_t i = 0; i < n; ++i) {
        const TDbl3D& Q = StageAt();
        const TDbl3D D = Dbl3DSub(Arr[Links[i].Index].Pos, Q);
        long double q = (long double)D.x * D.x + (long double)D.y * D.y;
        q = q + (long double)D.z * D.z;
        const long double r = Sqrt(q);
        // A zero or NaN length normalises to the zero vector, which still
        // goes through the scaling and the sum (0 * an infinite s is NaN).
        // The divisions go first: they are the longest part of the chain.
        const double L = double(r);
        const TDbl3D U = L > 0.0 ? Dbl3DDivide(D, L) : Dbl3DZero;
        const double e = double(r - Links[i].RestLen); // from the unrounded root
        const double s = double((long double)e * K[e > 0.0]);
        Dbl3DAdd2(G, Dbl3DX(U, s));
    }
    return G;
}

// The acceleration from the spring forces G, in three parts that the
// integrators run across a group of points, part by part (each is a chain of
// dependent roundings; side by side, the processor overlaps the points).

/// Pressure along the vertex normal, the mass, then gravity:
/// ((N.c * ClothP) * -0.008 + G.c) / 0.001, and less 0.4 for z from the
/// unrounded z quotient.
inline TDbl3D Unlimited(TDbl3D G, const TPointTerms& T, const TClothParam& P) {
    G.x = double((long double)T.N.x * P.ClothP * PressureScale + G.x);
    G.y = double((long double)T.N.y * P.ClothP * PressureScale + G.y);
    G.z = double((long double)T.N.z * P.ClothP * PressureScale + G.z);
    return {double(G.x / Mass), double(G.y / Mass), double(G.z / Mass - Gravity)};
}

/// The limit at 0.48 of A with its double length L, then damping: the damped
/// result may exceed the limit. L is also the length that normalises A (and
/// it is > 0 there).
inline TDbl3D LimitedDamped(TDbl3D A, double L, const TPointTerms& T) {
    if (L > AccelLimit) A = Dbl3DX(Dbl3DDivide(A, L), AccelLimit);
    return Dbl3DSub(A, T.W);
}

inline TDbl3D Acceleration(const TDbl3D& G, const TPointTerms& T, const TClothParam& P) {
    const TDbl3D A = Unlimited(G, T, P);
    return LimitedDamped(A, Dbl3DLength(A), T);
}
