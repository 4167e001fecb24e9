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

void CSUpdate2(TCSSurface& S, const TPDArray& A) {
    const int32_t NI = S.NI, NJ = S.NJ;
    // The seam cell repeats the grid's own cell 0 as it stands now.
    auto seam = [&](int32_t J) { CSCell(S, NI - 1, J) = CSCell(S, 0, J); };
    switch (S.Kind) {
    case cstSphere: {
        for (int32_t I = 0; I <= NI - 1; ++I) CSCell(S, I, 0) = A[0].Pos;
        for (int32_t J = 1; J <= NJ - 2; ++J) {
            for (int32_t I = 0; I <= NI - 2; ++I) CSCell(S, I, J) = A[IJ_SPHERE(I, J, NI)].Pos;
            seam(J);
        }
        const int32_t p = IJ_SPHERE(0, NJ - 1, NI);
        for (int32_t I = 0; I <= NI - 1; ++I) CSCell(S, I, NJ - 1) = A[p].Pos;
        break;
    }
    case cstTorus:
        for (int32_t J = 0; J <= NJ - 2; ++J) {
            for (int32_t I = 0; I <= NI - 2; ++I) CSCell(S, I, J) = A[IJ_CYLINDER(I, J, NI)].Pos;
            seam(J);
        }
        for (int32_t I = 0; I <= NI - 1; ++I) CSCell(S, I, NJ - 1) = CSCell(S, I, 0);
        break;
    case cstPlane:
        for (int32_t J = 0; J <= NJ - 1; ++J)
            for (int32_t I = 0; I <= NI - 1; ++I) CSCell(S, I, J) = A[IJ_PLANE(I, J, NI)].Pos;
        break;
    case cstCylinder:
        for (int32_t J = 0; J <= NJ - 1; ++J) {
            for (int32_t I = 0; I <= NI - 2; ++I) CSCell(S, I, J) = A[IJ_CYLINDER(I, J, NI)].Pos;
            seam(J);
        }
        break;
    default: break;
    }
}
