#include "plugin/Tombrel.h"

void NArCalc(const TPDArray& Arr, TNRec& T) { T.Normal = Dbl3DNormal(Arr[T.V0].Pos, Arr[T.V1].Pos, Arr[T.V2].Pos); }

// NArCalc for every triangle, in index order. A triangle that shares its
// corner V0 with the one before takes the unit edge toward a point that the
// one before also had as it was: the same edge from the same positions, the
// same bits. The two triangles of a grid quad share one such edge.
void PNArCalc(const TPDArray& Arr, const TNArray& NArr) {
    const int32_t n = DynArrayLength(NArr);
    int32_t V0 = 0, V1 = 0, V2 = 0; // the corners of the triangle before
    TDbl3D U1{}, U2{};              // its unit edges toward V1 and V2
    for (int32_t i = 0; i < n; ++i) {
        TNRec& T = NArr[i];
        const TDbl3D& A = Arr[T.V0].Pos;
        const bool fan = i > 0 && T.V0 == V0;
        auto edge = [&](int32_t To) {
            if (fan && To == V1) return U1;
            if (fan && To == V2) return U2;
            return Dbl3DNormalize(Dbl3DSub(Arr[To].Pos, A));
        };
        const TDbl3D E1 = edge(T.V1), E2 = edge(T.V2);
        T.Normal = Dbl3DCross(E1, E2);
        V0 = T.V0, V1 = T.V1, V2 = T.V2;
        U1 = E1, U2 = E2;
    }
}

TDbl3D PDNormal(const TPDRec& V, const TNArray& NArr) {
    // The running sum is a stored double after every addition, in Faces order.
    TDbl3D S = Dbl3DZero;
    const int32_t m = DynArrayLength(V.Faces);
    for (int32_t k = 0; k < m; ++k) Dbl3DAdd2(S, NArr[V.Faces[k]].Normal);
    return Dbl3DNormalize(S);
}
