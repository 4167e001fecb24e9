// Mass-point records shared with the host, the grid numbering of a surface's
// points, the end-of-step commit and the write-back into the surface.
#pragma once

#include "model/uCSType.h"
#include "model/uDbl3D.h"

// X - 1 in the host's 32-bit Integer arithmetic, which wraps: INT_MIN - 1
// is INT_MAX. Unsigned, so that no value is undefined; the conversion back is
// modulo 2^32 (GCC's rule, and C++20's).
inline int32_t Pred(int32_t X) { return int32_t(uint32_t(X) - 1u); }

// Grid numbering: the mass point that stands for grid point (I, J). 32-bit
// arithmetic that wraps like the host's Integer (in unsigned form, so that no
// argument is undefined); no argument tested.
inline int32_t IJ_SPHERE(int32_t I, int32_t J, int32_t NI) {
    return J == 0 ? 0 : int32_t((uint32_t(J) - 1u) * (uint32_t(NI) - 1u) + uint32_t(I) + 1u);
}
inline int32_t IJ_PLANE(int32_t I, int32_t J, int32_t NI) { return int32_t(uint32_t(I) + uint32_t(J) * uint32_t(NI)); }
inline int32_t IJ_CYLINDER(int32_t I, int32_t J, int32_t NI) {
    return int32_t(uint32_t(I) + uint32_t(J) * (uint32_t(NI) - 1u));
}

// Commit of a step: Pos := NewPos, Vel := NewVel, then both scratch vectors
// become all-zero bytes. Plain 24-byte copies, so every bit pattern survives.
void PD2ArUpdate(const TPDArray& A);

// Writes the points' Pos into S's grid by S.Kind; seam, pole and closing-row
// cells are copied from the cells they repeat. Unknown kinds write nothing.
void CSUpdate2(TCSSurface& S, const TPDArray& A);
