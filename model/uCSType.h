// The host's surface record and its kinds (declared in the public header).
#pragma once

#include "tombrel.h"

// Cell CP[I, J]: 432 + 6168*I + 24*J bytes from the start of the record.
inline TDbl3D& CSCell(TCSSurface& S, int32_t I, int32_t J) { return S.CP[I][J]; }
