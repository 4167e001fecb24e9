#include "plugin/Accel.h"

// Every assignment below is one extended expression rounded to double once,
// when stored; a stored value is read back as that double.
//
// The integrators evaluate the force model through AccelAt: the arithmetic of
// PDACalc with the stage position that their stage-position function would
// return (the same formula on the same values), and with the vertex normal
// and the damping term formed once per point, as they are the same in every
// evaluation of a step. KP and KV are written as before, field by field.

void PDCalcNewton(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P) {
    KP.Base = V.Pos;
    const TDbl3D A = AccelAt(Arr, V, V.Pos, PointTerms(V, NArr, P), P); // FKPV0
    V.NewVel.x = double(TimeStep * A.x + V.Vel.x);
    V.NewVel.y = double(TimeStep * A.y + V.Vel.y);
    V.NewVel.z = double(TimeStep * A.z + V.Vel.z);
    // The position moves by the new velocity as stored.
    V.NewPos.x = double(TimeStep * V.NewVel.x + V.Pos.x);
    V.NewPos.y = double(TimeStep * V.NewVel.y + V.Pos.y);
    V.NewPos.z = double(TimeStep * V.NewVel.z + V.Pos.z);
}

void PDCalcEuler(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P) {
    const TPointTerms T = PointTerms(V, NArr, P);
    KP.Base = V.Pos;
    KV.Base = V.Vel;
    KV.K1 = AccelAt(Arr, V, V.Pos, T, P); // FKPV0
    KP.K1 = KV.Base;
    // Second evaluation at Pos + 0.005 * Vel, the damping still from Vel.
    KV.K2 = AccelAt(Arr, V, StagePos(V.Pos, V.Vel, StageStep), T, P); // FKPVE
    // Predicted velocity, stored before the position reads it.
    KP.K2.x = double(TimeStep * KV.K1.x + V.Vel.x);
    KP.K2.y = double(TimeStep * KV.K1.y + V.Vel.y);
    KP.K2.z = double(TimeStep * KV.K1.z + V.Vel.z);
    V.NewVel.x = double(((long double)KV.K1.x + KV.K2.x) * TimeStep / 2.0L + V.Vel.x);
    V.NewVel.y = double(((long double)KV.K1.y + KV.K2.y) * TimeStep / 2.0L + V.Vel.y);
    V.NewVel.z = double(((long double)KV.K1.z + KV.K2.z) * TimeStep / 2.0L + V.Vel.z);
    V.NewPos.x = double(((long double)KP.K1.x + KP.K2.x) * TimeStep / 2.0L + V.Pos.x);
    V.NewPos.y = double(((long double)KP.K1.y + KP.K2.y) * TimeStep / 2.0L + V.Pos.y);
    V.NewPos.z = double(((long double)KP.K1.z + KP.K2.z) * TimeStep / 2.0L + V.Pos.z);
}

namespace {

// h * A, component by component.
TDbl3D TimesH(const TDbl3D& A) { return {double(TimeStep * A.x), double(TimeStep * A.y), double(TimeStep * A.z)}; }

// (K / 2 + Base) * h: the position increment of the second and third stages.
TDbl3D HalfStepIncrement(const TDbl3D& K, const TDbl3D& Base) {
    return {double(((long double)K.x / 2.0L + Base.x) * TimeStep), double(((long double)K.y / 2.0L + Base.y) * TimeStep),
            double(((long double)K.z / 2.0L + Base.z) * TimeStep)};
}

// ((K2 + K3) * 2 + K1 + K4) / 6 + Base, strictly in this order.
double Rk4Sum(double K1, double K2, double K3, double K4, double Base) {
    return double((((long double)K2 + K3) * 2.0L + K1 + K4) / 6.0L + Base);
}

} // namespace

void PDCalcRungeKutta(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P) {
    const TPointTerms T = PointTerms(V, NArr, P);
    KP.Base = V.Pos;
    KV.Base = V.Vel;

    KV.K1 = TimesH(AccelAt(Arr, V, KP.Base, T, P)); // FKPV0
    KP.K1 = TimesH(KV.Base);

    KV.K2 = TimesH(AccelAt(Arr, V, StagePos(KP.Base, KP.K1, StageHalf), T, P)); // FKPV1
    KP.K2 = HalfStepIncrement(KV.K1, KV.Base);

    KV.K3 = TimesH(AccelAt(Arr, V, StagePos(KP.Base, KP.K2, StageHalf), T, P)); // FKPV2
    KP.K3 = HalfStepIncrement(KV.K2, KV.Base);

    KV.K4 = TimesH(AccelAt(Arr, V, Dbl3DAdd(KP.Base, KP.K3), T, P)); // FKPV3
    KP.K4 = {double(((long double)KV.Base.x + KV.K3.x) * TimeStep), double(((long double)KV.Base.y + KV.K3.y) * TimeStep),
             double(((long double)KV.Base.z + KV.K3.z) * TimeStep)};

    V.NewVel = {Rk4Sum(KV.K1.x, KV.K2.x, KV.K3.x, KV.K4.x, KV.Base.x), Rk4Sum(KV.K1.y, KV.K2.y, KV.K3.y, KV.K4.y, KV.Base.y),
                Rk4Sum(KV.K1.z, KV.K2.z, KV.K3.z, KV.K4.z, KV.Base.z)};
    V.NewPos = {Rk4Sum(KP.K1.x, KP.K2.x, KP.K3.x, KP.K4.x, KP.Base.x), Rk4Sum(KP.K1.y, KP.K2.y, KP.K3.y, KP.K4.y, KP.Base.y),
                Rk4Sum(KP.K1.z, KP.K2.z, KP.K3.z, KP.K4.z, KP.Base.z)};
}

void PDStep(const TPDArray& Arr, const TNArray& NArr, const TClothParam& P) {
    PNArCalc(Arr, NArr);
    const int32_t n = DynArrayLength(Arr);
    for (int32_t i = 0; i < n; ++i) {
        TPDRec& V = Arr[i];
        if (V.Fixed != 0) {
            V.NewPos = V.Pos; // NewVel keeps what it holds
            continue;
        }
        switch (P.ClothMethod) {
        case 1: PDCalcEuler(Arr, V, NArr, P); break;
        case 2: PDCalcRungeKutta(Arr, V, NArr, P); break;
        default: PDCalcNewton(Arr, V, NArr, P); break;
        }
    }
    PD2ArUpdate(Arr);
}
