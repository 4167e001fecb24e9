#include "plugin/Tombrel.h"

TKPVRec KP, KV;

TDbl3D FKPV0(TKPVRec R) { return R.Base; }
TDbl3D FKPVE(TKPVRec R) { return Dbl3DAdd(R.Base, Dbl3DX(R.K1, StageStep)); }
TDbl3D FKPV1(TKPVRec R) { return Dbl3DAdd(R.Base, Dbl3DX(R.K1, StageHalf)); }
TDbl3D FKPV2(TKPVRec R) { return Dbl3DAdd(R.Base, Dbl3DX(R.K2, StageHalf)); }
TDbl3D FKPV3(TKPVRec R) { return Dbl3DAdd(R.Base, R.K3); }

TDbl3D PDACalc(const TPDArray& Arr, const TPDRec& V, const TNArray& NArr, TFKPVFunc F, const TClothParam& P) {
    TDbl3D G = Dbl3DZero;

    // Springs. D runs from the stage position to the other point. The
    // extension subtracts the rest length from the unrounded extended root.
    const int32_t n = V.LinkCount;
    for (int32_t i = 0; i < n; ++i) {
        const TDbl3D Q = F(KP);
        const TPDLink& L = V.Links[i];
        const TDbl3D D = Dbl3DSub(Arr[L.Index].Pos, Q);
        long double q = (long double)D.x * D.x + (long double)D.y * D.y;
        q = q + (long double)D.z * D.z;
        const double e = double(Sqrt(q) - L.RestLen);
        const double k = e > 0.0 ? P.ClothK0 : P.ClothK1; // NaN and 0 take K1
        const double s = double((long double)e * k);
        Dbl3DAdd2(G, Dbl3DX(Dbl3DNormalize(D), s));
    }

    // Pressure along the vertex normal: (N.c * ClothP) * -0.008 + G.c.
    const TDbl3D N = PDNormal(V, NArr);
    G.x = double((long double)N.x * P.ClothP * PressureScale + G.x);
    G.y = double((long double)N.y * P.ClothP * PressureScale + G.y);
    G.z = double((long double)N.z * P.ClothP * PressureScale + G.z);

    // Mass, then gravity from the unrounded z quotient.
    TDbl3D A{double(G.x / Mass), double(G.y / Mass), double(G.z / Mass - Gravity)};

    // Limit, then damping: the damped result may exceed the limit.
    if (Dbl3DLength(A) > AccelLimit) A = Dbl3DX(Dbl3DNormalize(A), AccelLimit);
    return Dbl3DSub(A, Dbl3DX(V.Vel, P.ClothC));
}
