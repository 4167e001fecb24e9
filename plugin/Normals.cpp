#include "plugin/Tombrel.h"

void NArCalc(const TPDArray& Arr, TNRec& T) { T.Normal = Dbl3DNormal(Arr[T.V0].Pos, Arr[T.V1].Pos, Arr[T.V2].Pos); }

void PNArCalc(const TPDArray& Arr, const TNArray& NArr) {
    const int32_t n = DynArrayLength(NArr);
    for (int32_t i = 0; i < n; ++i) NArCalc(Arr, NArr[i]);
}

TDbl3D PDNormal(const TPDRec& V, const TNArray& NArr) {
    // The running sum is a stored double after every addition, in Faces order.
    TDbl3D S = Dbl3DZero;
    const int32_t m = DynArrayLength(V.Faces);
    for (int32_t k = 0; k < m; ++k) Dbl3DAdd2(S, NArr[V.Faces[k]].Normal);
    return Dbl3DNormalize(S);
}
