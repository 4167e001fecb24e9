// The plug-in: settings, normals, the force model, the integrators and the
// step behind the five exports.
#pragma once

#include <string>

#include "model/uPluginDef.h"

// ---- Model constants --------------------------------------------------------
// Not settings. Their widths are part of the results: h, the mass and gravity
// are the extended values nearest the decimals, the others doubles.

constexpr long double TimeStep = 0.005L; // h of every integrator
constexpr long double Mass = 0.001L;     // of every point
constexpr long double Gravity = 0.4L;    // along -z, an acceleration
constexpr double AccelLimit = 0.48;      // magnitude limit, before damping
constexpr double PressureScale = -0.008; // times ClothP times the vertex normal
constexpr double StageStep = 0.005;      // factor of FKPVE: the double, not h
constexpr double StageHalf = 0.5;        // factor of FKPV1, FKPV2

// ---- Settings --------------------------------------------------------------

// Stores the six built-in defaults.
void ParamDefault(TClothParam& P);

// Defaults, then the values of section "Setup" of the INI file at FileName
// (UTF-8). Throws std::system_error when the file exists but cannot be read,
// or is neither a regular file nor a directory; P then holds exactly the
// defaults. Throws std::bad_alloc when the file's text or a value read does
// not fit in memory.
void RegLoad(const std::string& FileName, TClothParam& P);

// ---- Normals ---------------------------------------------------------------

// T.Normal := the normal at T.V0 of the triangle's step-start positions.
void NArCalc(const TPDArray& Arr, TNRec& T);

// Every triangle's Normal, in index order.
void PNArCalc(const TPDArray& Arr, const TNArray& NArr);

// The unit vector along the sum of the Normals of V's Faces, in listed order;
// the zero vector when that sum has no positive length.
TDbl3D PDNormal(const TPDRec& V, const TNArray& NArr);

// ---- Stage records and the force model -------------------------------------

struct TKPVRec {
    TDbl3D Base, K1, K2, K3, K4;
};

// The stage positions (KP) and the stage velocities and accelerations (KV) of
// the point being integrated. Process-wide: one step at a time in a process.
extern TKPVRec KP, KV;

// A stage position, computed from its own copy of the record.
using TFKPVFunc = TDbl3D (*)(TKPVRec);

TDbl3D FKPV0(TKPVRec R); // Base
TDbl3D FKPVE(TKPVRec R); // Base + 0.005 * K1
TDbl3D FKPV1(TKPVRec R); // Base + 0.5 * K1
TDbl3D FKPV2(TKPVRec R); // Base + 0.5 * K2
TDbl3D FKPV3(TKPVRec R); // Base + K3

// The acceleration of V with its own position F(KP): springs and pressure,
// over the mass, less gravity, limited to 0.48, less damping.
TDbl3D PDACalc(const TPDArray& Arr, const TPDRec& V, const TNArray& NArr, TFKPVFunc F, const TClothParam& P);

// ---- Integrators and the step ----------------------------------------------

// Each writes V.NewVel and V.NewPos from the step-start state only.
void PDCalcNewton(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P);     // semi-implicit Euler
void PDCalcEuler(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P);      // Heun
void PDCalcRungeKutta(const TPDArray& Arr, TPDRec& V, const TNArray& NArr, const TClothParam& P); // classical RK4

// One step of the whole mesh: normals, every point, then the commit.
void PDStep(const TPDArray& Arr, const TNArray& NArr, const TClothParam& P);
