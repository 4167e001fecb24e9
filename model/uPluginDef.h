// Mass-point records shared with the host, the grid numbering of a surface's
// points, the end-of-step commit and the write-back into the surface.
#pragma once

#include "model/uCSType.h"
#include "model/uDbl3D.h"

// Grid numbering: the mass point that stands for grid point (I, J). Plain
// 32-bit arithmetic, no argument tested.
inline int32_t IJ_SPHERE(int32_t I, int32_t J, int32_t NI) { return J == 0 ? 0 : (J - 1) * (NI - 1) + I + 1; }
inline int32_t IJ_PLANE(int32_t I, int32_t J, int32_t NI) { return I + J * NI; }
inline int32_t IJ_CYLINDER(int32_t I, int32_t J, int32_t NI) { return I + J * (NI - 1); }

// Commit of a step: Pos := NewPos, Vel := NewVel, then both scratch vectors
// become all-zero bytes. Plain 24-byte copies, so every bit pattern survives.
void PD2ArUpdate(const TPDArray& A);

// Writes the points' Pos into S's grid by S.Kind; seam, pole and closing-row
// cells are copied from the cells they repeat. Unknown kinds write nothing.
void CSUpdate2(TCSSurface& S, const TPDArray& A);
