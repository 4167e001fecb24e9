#include "plugin/Accel.h"

// Every assignment below is one extended expression rounded to double once,
// when stored; a stored value is read back as that double.
//
// The integrators evaluate the force model with the arithmetic of PDACalc,
// at the stage position that their stage-position function would return (the
// same formula on the same values), and with the vertex normal and the
// damping term formed once per point, as they are the same in every
// evaluation of a step.
//
// The step integrates the free points in groups, stage by stage across the
// group, and each evaluation part by part across the group. An evaluation is
// a long chain of dependent roundings, and each stage waits for the one
// before; the points of a group are independent, so the processor overlaps
// their chains. Every point still reads only the step-start state, so the
// grouping changes no result, and KP and KV end as the last point integrated
// leaves them.

namespace {

// One free point in flight, with its own stage records.
struct TInFlight {
    TPDRec* V;
    TPointTerms T;
    TKPVRec KP, KV;
    TDbl3D Q; // stage position of the next evaluation
    TDbl3D A; // its spring forces, then its acceleration
    double L; // the length of the unlimited acceleration
};

constexpr int GroupSize = 8;

// h * A, component by component.
TDbl3D TimesH(const TDbl3D& A) { return {double(TimeStep * A.x), double(TimeStep * A.y), double(TimeStep * A.z)}; }

// (K / 2 + Base) * h: the position increment of the second and third stages.
TDbl3D HalfStepIncrement(const TDbl3D& K, const TDbl3D& Base) {
    return {double(((long double)K.x / 2.0L + Base.x) * TimeStep),
            double(((long double)K.y / 2.0L + Base.y) * TimeStep),
            double(((long double)K.z / 2.0L + Base.z) * TimeStep)};
}

// ((K2 + K3) * 2 + K1 + K4) / 6 + Base, strictly in this order.
double Rk4Sum(double K1, double K2, double K3, double K4, double Base) {
    return double((((long double)K2 + K3) * 2.0L + K1 + K4) / 6.0L + Base);
}

TDbl3D Rk4Sum(const TKPVRec& R) {
    return {Rk4Sum(R.K1.x, R.K2.x, R.K3.x, R.K4.x, R.Base.x), Rk4Sum(R.K1.y, R.K2.y, R.K3.y, R.K4.y, R.Base.y),
            Rk4Sum(R.K1.z, R.K2.z, R.K3.z, R.K4.z, R.Base.z)};
}

// (K1 + K2) * h / 2 + Base: Heun's average, the sum first.
TDbl3D HeunSum(const TDbl3D& K1, const TDbl3D& K2, const TDbl3D& Base) {
    return {double(((long double)K1.x + K2.x) * TimeStep / 2.0L + Base.x),
            double(((long double)K1.y + K2.y) * TimeStep / 2.0L + Base.y),
            double(((long double)K1.z + K2.z) * TimeStep / 2.0L + Base.z)};
}

// h * A + B
TDbl3D HTimesPlus(const TDbl3D& A, const TDbl3D& B) {
    return {double(TimeStep * A.x + B.x), double(TimeStep * A.y + B.y), double(TimeStep * A.z + B.z)};
}

void Start(TInFlight* F, int n, const TNArray& NArr, const TClothParam& P) {
    for (int b = 0; b < n; ++b) {
        F[b].T = PointTerms(*F[b].V, NArr, P);
        F[b].KP.Base = F[b].V->Pos;
        F[b].KV.Base = F[b].V->Vel;
        F[b].Q = F[b].KP.Base; // FKPV0
    }
}

// Every point's acceleration at its stage position Q, into A: all springs,
// then each further part of PDACalc's arithmetic across the group.
void Evaluate(const TPDArray& Arr, TInFlight* F, int n, const TClothParam& P) {
    for (int b = 0; b < n; ++b) F[b].A = SpringForces(Arr, *F[b].V, P, [&Q = F[b].Q]() -> const TDbl3D& { return Q; });
    for (int b = 0; b < n; ++b) F[b].A = Unlimited(F[b].A, F[b].T, P);
    for (int b = 0; b < n; ++b) F[b].L = Dbl3DLength(F[b].A);
    for (int b = 0; b < n; ++b) F[b].A = LimitedDamped(F[b].A, F[b].L, F[b].T);
}

// Semi-implicit Euler. Of the stage records only KP.Base is written.
void NewtonGroup(const TPDArray& Arr, TInFlight* F, int n, const TNArray& NArr, const TClothParam& P) {
    Start(F, n, NArr, P);
    Evaluate(Arr, F, n, P);
    for (int b = 0; b < n; ++b) {
        TPDRec& V = *F[b].V;
        V.NewVel = HTimesPlus(F[b].A, V.Vel);
        V.NewPos = HTimesPlus(V.NewVel, V.Pos); // by the new velocity as stored
    }
    KP.Base = F[n - 1].KP.Base;
}

// Heun. Writes Base, K1 and K2 of both stage records.
void EulerGroup(const TPDArray& Arr, TInFlight* F, int n, const TNArray& NArr, const TClothParam& P) {
    Start(F, n, NArr, P);
    Evaluate(Arr, F, n, P);
    for (int b = 0; b < n; ++b) {
        TInFlight& f = F[b];
        f.KV.K1 = f.A;
        f.KP.K1 = f.KV.Base;
        f.Q = StagePos(f.KP.Base, f.KP.K1, StageStep); // FKPVE
    }
    // Second evaluation at Pos + 0.005 * Vel, the damping still from Vel.
    Evaluate(Arr, F, n, P);
    for (int b = 0; b < n; ++b) {
        TInFlight& f = F[b];
        TPDRec& V = *f.V;
        f.KV.K2 = f.A;
        f.KP.K2 = HTimesPlus(f.KV.K1, V.Vel); // predicted velocity, stored before the position reads it
        V.NewVel = HeunSum(f.KV.K1, f.KV.K2, V.Vel);
        V.NewPos = HeunSum(f.KP.K1, f.KP.K2, V.Pos);
    }
    const TInFlight& f = F[n - 1];
    KP.Base = f.KP.Base, KP.K1 = f.KP.K1, KP.K2 = f.KP.K2;
    KV.Base = f.KV.Base, KV.K1 = f.KV.K1, KV.K2 = f.KV.K2;
}

// Classical Runge-Kutta. Writes every field of both stage records.
void RungeKuttaGroup(const TPDArray& Arr, TInFlight* F, int n, const TNArray& NArr, const TClothParam& P) {
    Start(F, n, NArr, P);
    Evaluate(Arr, F, n, P);
    for (int b = 0; b < n; ++b) {
        TInFlight& f = F[b];
        f.KV.K1 = TimesH(f.A);
        f.KP.K1 = TimesH(f.KV.Base);
        f.Q = StagePos(f.KP.Base, f.KP.K1, StageHalf); // FKPV1
    }
    Evaluate(Arr, F, n, P);
    for (int b = 0; b < n; ++b) {
        TInFlight& f = F[b];
        f.KV.K2 = TimesH(f.A);
        f.KP.K2 = HalfStepIncrement(f.KV.K1, f.KV.Base);
        f.Q = StagePos(f.KP.Base, f.KP.K2, StageHalf); // FKPV2
    }
    Evaluate(Arr, F, n, P);
    for (int b = 0; b < n; ++b) {
        TInFlight& f = F[b];
        f.KV.K3 = TimesH(f.A);
        f.KP.K3 = HalfStepIncrement(f.KV.K2, f.KV.Base);
        f.Q = Dbl3DAdd(f.KP.Base, f.KP.K3); // FKPV3
    }
    Evaluate(Arr, F, n, P);
    for (int b = 0; b < n; ++b) {
        TInFlight& f = F[b];
        f.KV.K4 = TimesH(f.A);
        f.KP.K4 = {double(((long double)f.KV.Base.x + f.KV.K3.x) * TimeStep),
                   double(((long double)f.KV.Base.y + f.KV.K3.y) * TimeStep),
                   double(((long double)f.KV.Base.z + f.KV.K3.z) * TimeStep)};
    }
    for (int b = 0; b < n; ++b) {
        F[b].V->NewVel = Rk4Sum(F[b].KV); // all of NewVel before NewPos
        F[b].V->NewPos = Rk4Sum(F[b].KP);
    }
    KP = F[n - 1].KP;
    KV = F[n - 1].KV;
}

using TGroupFunc = void (*)(const TPDArray&, TInFlight*, int, const TNArray&, const TClothParam&);

TGroupFunc Integrator(int32_t ClothMethod) {
    switch (ClothMethod) {
    case 1: return EulerGroup;
    case 2: return RungeKuttaGroup;
    default: return NewtonGroup;
    }
}

} // namespace

void PDCalcNewton(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P) {
    TInFlight f{&V, {}, {}, {}, {}, {}, 0.0};
    NewtonGroup(Arr, &f, 1, NArr, P);
}

void PDCalcEuler(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P) {
    TInFlight f{&V, {}, {}, {}, {}, {}, 0.0};
    EulerGroup(Arr, &f, 1, NArr, P);
}

void PDCalcRungeKutta(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P) {
    TInFlight f{&V, {}, {}, {}, {}, {}, 0.0};
    RungeKuttaGroup(Arr, &f, 1, NArr, P);
}

void PDStep(const TPDArray& Arr, const TNArray& NArr, const TClothParam& P) {
    PNArCalc(Arr, NArr);
    const int32_t n = DynArrayLength(Arr);
    TInFlight F[GroupSize];
    int m = 0;
    for (int32_t i = 0; i < n; ++i) {
        TPDRec& V = Arr[i];
        if (V.Fixed != 0) {
            V.NewPos = V.Pos; // NewVel keeps what it holds
            continue;
        }
        F[m++].V = &V;
        if (m == GroupSize) {
            Integrator(P.ClothMethod)(Arr, F, m, NArr, P);
            m = 0;
        }
    }
    if (m > 0) Integrator(P.ClothMethod)(Arr, F, m, NArr, P);
    PD2ArUpdate(Arr);
}
