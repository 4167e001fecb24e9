#include "plugin/Accel.h"

TKPVRec KP, KV;

TDbl3D FKPV0(TKPVRec R) { return R.Base; }
TDbl3D FKPVE(TKPVRec R) { return StagePos(R.Base, R.K1, StageStep); }
TDbl3D FKPV1(TKPVRec R) { return StagePos(R.Base, R.K1, StageHalf); }
TDbl3D FKPV2(TKPVRec R) { return StagePos(R.Base, R.K2, StageHalf); }
TDbl3D FKPV3(TKPVRec R) { return Dbl3DAdd(R.Base, R.K3); }

TDbl3D PDACalc(const TPDArray& Arr, const TPDRec& V, const TNArray& NArr, TFKPVFunc F, const TClothParam& P) {
    // The stage-position function is asked once for every spring (none when
    // there is none); its answer is the same each time, as nothing changes KP.
    TDbl3D Q;
    const TDbl3D G = SpringForces(Arr, V, P, [F, &Q]() -> const TDbl3D& { return Q = F(KP); });
    return Acceleration(G, PointTerms(V, NArr, P), P);
}
