#include "model/uPluginDef.h"

void PD2ArUpdate(const TPDArray& A) {
    const int32_t n = DynArrayLength(A);
    for (int32_t k = 0; k < n; ++k) {
        TPDRec& p = A[k];
        p.Pos = p.NewPos;
        p.Vel = p.NewVel;
        p.NewVel = Dbl3DZero;
        p.NewPos = Dbl3DZero;
    }
}

// The loops run "for I = 0 to NI - 1" (or NI - 2), and that subtraction
// overflows for NI near INT_MIN. So each bound is written as I < NI (or
// I + 1 < NI): the same cells for every value, and I + 1 is at most NI, so
// nothing overflows. A plane with NI or NJ <= 0 and a cylinder with NJ <= 0
// read and write nothing.
void CSUpdate2(TCSSurface& S, const TPDArray& A) {
    const int32_t NI = S.NI, NJ = S.NJ;
    // The last column and row, wrapping like the host's Integer; the limits
    // keep them in the grid wherever a cell is written at them.
    const int32_t LastI = Pred(NI), LastJ = Pred(NJ);
    // The seam cell repeats the grid's own cell 0 as it stands now.
    auto seam = [&](int32_t J) { CSCell(S, LastI, J) = CSCell(S, 0, J); };
    switch (S.Kind) {
    case cstSphere: {
        for (int32_t I = 0; I < NI; ++I) CSCell(S, I, 0) = A[0].Pos;
        for (int32_t J = 1; J + 1 < NJ; ++J) {
            for (int32_t I = 0; I + 1 < NI; ++I) CSCell(S, I, J) = A[IJ_SPHERE(I, J, NI)].Pos;
            seam(J);
        }
        const int32_t p = IJ_SPHERE(0, LastJ, NI); // also when the loop below runs zero times
        for (int32_t I = 0; I < NI; ++I) CSCell(S, I, LastJ) = A[p].Pos;
        break;
    }
    case cstTorus:
        for (int32_t J = 0; J + 1 < NJ; ++J) {
            for (int32_t I = 0; I + 1 < NI; ++I) CSCell(S, I, J) = A[IJ_CYLINDER(I, J, NI)].Pos;
            seam(J);
        }
        for (int32_t I = 0; I < NI; ++I) CSCell(S, I, LastJ) = CSCell(S, I, 0);
        break;
    case cstPlane:
        for (int32_t J = 0; J < NJ; ++J)
            for (int32_t I = 0; I < NI; ++I) CSCell(S, I, J) = A[IJ_PLANE(I, J, NI)].Pos;
        break;
    case cstCylinder:
        for (int32_t J = 0; J < NJ; ++J) {
            for (int32_t I = 0; I + 1 < NI; ++I) CSCell(S, I, J) = A[IJ_CYLINDER(I, J, NI)].Pos;
            seam(J);
        }
        break;
    default: break;
    }
}
