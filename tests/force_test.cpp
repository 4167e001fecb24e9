// The stage-position functions and the force model PDACalc, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugin/Tombrel.h"
#include "tests/Bits.h"
#include "tests/OwnedArray.h"
#include "tests/Reference.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t MinusPoint4 = 0xBFD999999999999A;  // double(-0.4L), also the double nearest -0.4
constexpr uint64_t MinusPoint48 = 0xBFDEB851EB851EB8; // the double nearest -0.48

using ref::Spring;

// Point 0 is the one evaluated; points 1.. are the other ends of its springs,
// in order. Its own Pos, NewPos, NewVel and Fixed hold what must not be read.
struct Scene {
    OwnedArray<TPDRec> points;
    std::vector<TPDLink> links;
    OwnedArray<TNRec> tris;
    OwnedArray<int32_t> faces;

    // normals: the stored Normal of each triangle that point 0 lists.
    Scene(const std::vector<Spring>& springs, const std::vector<TDbl3D>& normals, TDbl3D vel)
        : points(int32_t(1 + springs.size())), tris(int32_t(normals.size())), faces(int32_t(normals.size())) {
        for (size_t i = 0; i < springs.size(); ++i) {
            points[int32_t(i + 1)].Pos = springs[i].other;
            links.push_back({int32_t(i + 1), springs[i].rest});
        }
        for (int32_t k = 0; k < int32_t(normals.size()); ++k) {
            tris[k] = {0, 0, 0, normals[size_t(k)]};
            faces[k] = k;
        }
        TPDRec& p = points[0];
        p.Pos = p.NewPos = p.NewVel = {NaN, NaN, NaN};
        p.Fixed = 1;
        p.Vel = vel;
        p.LinkCount = int32_t(links.size());
        p.Links = links.data();
        p.Faces = faces.handle;
    }

    TDbl3D Accel(const TClothParam& P, TFKPVFunc F = FKPV0) {
        return PDACalc(points.handle, points[0], tris.handle, F, P);
    }
};

TClothParam Settings(double P, double K0, double K1, double C) { return {P, K0, K1, C, 500, 0}; }

struct ForceCase {
    const char* name;
    std::vector<Spring> springs;
    std::vector<TDbl3D> normals;
    TClothParam settings; // ClothP, ClothK0, ClothK1, ClothC
    TDbl3D vel;
    Bits3 accel;
};

const std::vector<Spring> FiveSprings = {
    {{2, 0, 0}, 1.0}, {{0, 3, 0}, 1.0}, {{0, 0, -1}, 2.0}, {{1, 1, 1}, 0.5}, {{-1, 2, -0.5}, 3.0}};
const std::vector<TDbl3D> TwoFaces = {{0.3, -0.4, 0.5}, {0.1, 0.2, 0.05}};

// Settings and velocity of the general case below.
const TClothParam General = {
    Dbl(0x3F9D1E066ACCA076), Dbl(0x3EE3ABBEEAA12DFC), Dbl(0x3EFD3F0ED19317F2), Dbl(0x3FE3802F44C62725), 500, 0};
const TDbl3D GeneralVel = {Dbl(0x3F8C981EEBED5958), Dbl(0x3FA5FF680825BD42), Dbl(0xBF91CB5D3DF709DE)};

const ForceCase ForceCases[] = {
    {"gravity alone", {}, {}, Settings(0.5, 5, 5, 1), {0, 0, 0}, {PosZero, PosZero, MinusPoint4}},
    // Pressure -0.004 along z: (0, 0, -4.4) before the limit.
    {"pressure, limited", {}, {{0, 0, 1}}, Settings(0.5, 5, 5, 1), {0, 0, 0}, {PosZero, PosZero, MinusPoint48}},
    // Force (5, 0, 0): the direction of (5000, 0, -0.4) at length 0.48.
    {"one spring",
     {{{2, 0, 0}, 1.0}},
     {},
     Settings(0.5, 5, 7, 1),
     {0, 0, 0},
     {0x3FDEB851E9DEE854, PosZero, 0xBF0421F5F2F8CFF7}},
    // e = 0 takes ClothK1: the NaN ClothK0 is never used.
    {"at rest length", {{{1, 0, 0}, 1.0}}, {}, Settings(0.5, NaN, 5, 1), {0, 0, 0}, {PosZero, PosZero, MinusPoint4}},
    {"other point at the stage position",
     {{{0, 0, 0}, 3.0}},
     {},
     Settings(0.5, 5, 5, 1),
     {0, 0, 0},
     {PosZero, PosZero, MinusPoint4}},
    // Stretched by 2: 2 * ClothK0 towards the other point, 0.02 after the mass.
    {"stretched takes K0",
     {{{3, 0, 0}, 1.0}},
     {},
     Settings(0.5, 1e-5, 3e-5, 1),
     {0, 0, 0},
     {0x3F947AE147AE147B, PosZero, MinusPoint4}},
    // Compressed by 2: 2 * ClothK1 away from it.
    {"compressed takes K1",
     {{{1, 0, 0}, 3.0}},
     {},
     Settings(0.5, 1e-5, 3e-5, 1),
     {0, 0, 0},
     {0xBFAEB851EB851EB9, PosZero, MinusPoint4}},
    // The rest length is the double root of 2; the extended root is shorter,
    // so the spring is compressed by about 1e-16. A rounded root gives e = 0.
    {"extension from the unrounded root",
     {{{1, 1, 0}, Dbl(0x3FF6A09E667F3BCD)}},
     {},
     Settings(0.5, 0, 1e12, 1),
     {0, 0, 0},
     {0xBFB181AC028F6F59, 0xBFB181AC028F6F59, MinusPoint4}},
    // s = e * k rounded twice; a double product would give x = ...FE9D.
    {"s from an extended product",
     {{{2, 0, 0}, Dbl(0x3FF2D17C7B507ABE)}},
     {},
     Settings(0.5, Dbl(0x3F2816889952602B), Dbl(0x3F2816889952602B), 1),
     {0, 0, 0},
     {0x3FC36143C2EAFE9E, PosZero, MinusPoint4}},
    // The same from the extended sum of squares: x*x + (y*y + z*z) gives
    // another root and so another e.
    {"extension from the extended sum of squares",
     {{{0.492, 0.967, 1.181}, Dbl(0x3FF9A8D50C4137C2)}},
     {},
     Settings(0.5, 1e12, 1e12, 1),
     {0, 0, 0},
     {0xBF932D070F0DDCCC, 0xBFA2D8379656BA8A, 0xBFDC7A142FFD13FE}},
    // Other bits if the products of the pressure term were rounded, regrouped
    // or done in double, if -0.008 were extended, if 0.001 or 0.4 were
    // doubles, or if the z quotient were rounded before gravity.
    {"pressure and mass in extended precision",
     {{{0, 0, 2}, 1.0}},
     {{0, 3, 4}},
     Settings(Dbl(0x3F967BA5AD3A9142), Dbl(0x3F42A238714A52BA), Dbl(0x3F42A238714A52BA), 1),
     {0, 0, 0},
     {PosZero, 0xBFBAFAC6CFDFE183, 0x3F9CCFA5E60EF78C}},
    // Length exactly 0.48: left as it is; scaling it would give x = ...85BC.
    {"length exactly 0.48",
     {{{2, 0, 0}, 1.0}},
     {{0, 0, 1}},
     Settings(Dbl(0x3F5E960DA7FE41A8), Dbl(0x3F2FA0EE761C2ED6), 0, 1),
     {0, 0, 0},
     {0x3FCEE328DF5785BD, PosZero, 0xBFDA8E4A06D98BA7}},
    // Two ulps more force: the length is the next double above 0.48.
    {"length above 0.48",
     {{{2, 0, 0}, 1.0}},
     {{0, 0, 1}},
     Settings(Dbl(0x3F5E960DA7FE41A8), Dbl(0x3F2FA0EE761C2ED8), 0, 1),
     {0, 0, 0},
     {0x3FCEE328DF5785BE, PosZero, 0xBFDA8E4A06D98BA6}},
    // Damping after the limit: -0.48 - 1.
    {"limit before damping",
     {},
     {{0, 0, 1}},
     Settings(0.5, 5, 5, 1),
     {0, 0, 1},
     {PosZero, PosZero, 0xBFF7AE147AE147AE}},
    // (0, 0, -0.4) - 0.3 * Vel; not divided by the mass.
    {"damping",
     {},
     {},
     Settings(0.5, 5, 5, 0.3),
     {0.5, -2, 0.25},
     {0xBFC3333333333333, 0x3FE3333333333333, 0xBFDE666666666667}},
    {"five springs",
     FiveSprings,
     {},
     Settings(0.5, 1e-5, 2e-5, 1),
     {0, 0, 0},
     {0x3F97DBCBF67412EB, 0x3F8E30817D016ECC, 0xBFD7AAB31A3F0381}},
    // Other bits if s, a spring's force or the damping term were not stored
    // as doubles, if the force sum ran in extended precision, or if the limit
    // divided by the length once or by the extended root.
    {"five springs, two faces, limit, damping",
     FiveSprings,
     TwoFaces,
     General,
     GeneralVel,
     {0xBFB93F2862265E16, 0x3FA2CB05D5945D26, 0xBFDD39F760C2736E}},
};

int Calls = 0;
int CallsOffKP = 0;

// Counts its calls and whether each was handed a copy of KP.
TDbl3D CountingStage(TKPVRec R) {
    ++Calls;
    CallsOffKP += std::memcmp(&R, &KP, sizeof R) != 0;
    return R.Base;
}

bool SameBytes(const TKPVRec& a, const TKPVRec& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(Force, AccelerationOfOnePoint) {
    for (const ForceCase& c : ForceCases) {
        SCOPED_TRACE(c.name);
        KP = {};
        Scene s(c.springs, c.normals, c.vel);
        EXPECT_EQ(BitsOf(s.Accel(c.settings)), c.accel);
        // The rules as the sweep below writes them out give the same bits.
        EXPECT_EQ(BitsOf(ref::Accel({0, 0, 0}, c.springs, ref::VertexNormal(c.normals), c.vel, c.settings)), c.accel);
    }
}

TEST(Force, SweepAgainstTheRulesWrittenOut) {
    std::mt19937_64 rng(5000);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto vec = [&](double r) { return TDbl3D{uniform(-r, r), uniform(-r, r), uniform(-r, r)}; };
    int limited = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<Spring> springs(rng() % 7);
        for (Spring& sp : springs) sp = {vec(2), uniform(0, 3)};
        std::vector<TDbl3D> normals(rng() % 5);
        for (TDbl3D& n : normals) n = vec(1);
        auto stiffness = [&] { return std::pow(10.0, uniform(-7, -3)); };
        const TClothParam P = Settings(uniform(-0.02, 0.02), stiffness(), stiffness(), uniform(0, 2));
        const TDbl3D vel = vec(1);
        KP = {};
        KP.Base = vec(1);
        Scene s(springs, normals, vel);
        bool wasLimited = false;
        const TDbl3D want = ref::Accel(KP.Base, springs, ref::VertexNormal(normals), vel, P, &wasLimited);
        ASSERT_EQ(BitsOf(s.Accel(P)), BitsOf(want)) << i;
        limited += wasLimited;
    }
    EXPECT_GT(limited, 100); // both sides of the limit are reached
    EXPECT_LT(limited, 2900);
}

TEST(Force, NoSpringIsVisitedForACountOfZeroOrLess) {
    for (int32_t count : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        KP = {};
        Scene s({}, {}, {0, 0, 0});
        TPDLink toItself{0, 0.5}; // would bring in the point's NaN Pos
        s.points[0].LinkCount = count;
        s.points[0].Links = &toItself;
        Calls = 0;
        EXPECT_EQ(BitsOf(s.Accel(Settings(0.5, 5, 5, 1), CountingStage)), (Bits3{PosZero, PosZero, MinusPoint4}));
        EXPECT_EQ(Calls, 0);
    }
}

TEST(Force, TheStageFunctionIsCalledOnKPOncePerSpring) {
    KP = {{0.25, -0.5, 0.125}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {NaN, NaN, NaN}};
    KV = {{-1, -2, -3}, {NaN, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}};
    const TKPVRec kp = KP, kv = KV;
    for (size_t n = 1; n <= FiveSprings.size(); ++n) {
        SCOPED_TRACE(n);
        Scene s(std::vector<Spring>(FiveSprings.begin(), FiveSprings.begin() + std::ptrdiff_t(n)), TwoFaces,
                GeneralVel);
        Calls = CallsOffKP = 0;
        const TDbl3D counted = s.Accel(General, CountingStage);
        EXPECT_EQ(Calls, int(n));
        EXPECT_EQ(CallsOffKP, 0);
        EXPECT_EQ(BitsOf(counted), BitsOf(s.Accel(General, FKPV0)));
        EXPECT_TRUE(SameBytes(KP, kp));
        EXPECT_TRUE(SameBytes(KV, kv));
    }
}

// The springs start at the stage position KP.Base, never at the point's Pos.
TEST(Force, TheSpringsStartAtTheStagePosition) {
    Scene s(FiveSprings, TwoFaces, GeneralVel);
    KP = {};
    KP.Base = {0.25, -0.5, 0.125};
    const Bits3 moved{0xBFBA3A9586F5DDD4, 0x3FA8BEEBE27EA726, 0xBFDD1178B1946871};
    EXPECT_EQ(BitsOf(s.Accel(General)), moved);
    s.points[0].Pos = {0, 0, 0};
    EXPECT_EQ(BitsOf(s.Accel(General)), moved);

    // Base at the other end of the one spring: nothing pulls.
    Scene one({{{2, 0, 0}, 1.0}}, {}, {0, 0, 0});
    KP.Base = {2, 0, 0};
    EXPECT_EQ(BitsOf(one.Accel(Settings(0.5, 5, 5, 1))), (Bits3{PosZero, PosZero, MinusPoint4}));
}

TEST(Force, AnAccelerationOfNaNLengthIsNotLimited) {
    KP = {};
    Scene s({{{2, 0, 0}, 1.0}}, {}, {0, 0, 0});
    const TDbl3D a = s.Accel(Settings(0.5, NaN, 5, 1));
    EXPECT_TRUE(std::isnan(a.x) && std::isnan(a.y) && std::isnan(a.z));
}

namespace {

struct StageCase {
    const char* name;
    TFKPVFunc f;
    TKPVRec kp;
    Bits3 pos;
};

const StageCase StageCases[] = {
    {"FKPV0",
     FKPV0,
     {{1, -0.0, 3}, {NaN, NaN, NaN}, {NaN, NaN, NaN}, {NaN, NaN, NaN}, {NaN, NaN, NaN}},
     {0x3FF0000000000000, NegZero, 0x4008000000000000}},
    // (1.5, 2, 2)
    {"FKPVE",
     FKPVE,
     {{1, 2, 3}, {100, 0, -200}, {NaN, NaN, NaN}, {NaN, NaN, NaN}, {NaN, NaN, NaN}},
     {0x3FF8000000000000, 0x4000000000000000, 0x4000000000000000}},
    // (51, 2, -97)
    {"FKPV1",
     FKPV1,
     {{1, 2, 3}, {100, 0, -200}, {NaN, NaN, NaN}, {NaN, NaN, NaN}, {NaN, NaN, NaN}},
     {0x4049800000000000, 0x4000000000000000, 0xC058400000000000}},
    // Each component differs from another rule: x from h in extended
    // (...5A1C), y from an unstored product (...851F), z from one double
    // operation (...6667).
    {"FKPVE factor and rounding",
     FKPVE,
     {{0.001, -1, 1}, {2581, 1656, -6835}, {NaN, NaN, NaN}, {NaN, NaN, NaN}, {NaN, NaN, NaN}},
     {0x4029CFDF3B645A1D, 0x401D1EB851EB851E, 0xC040966666666666}},
    {"FKPV2",
     FKPV2,
     {{1, 2, 3}, {NaN, NaN, NaN}, {100, 0, -200}, {NaN, NaN, NaN}, {NaN, NaN, NaN}},
     {0x4049800000000000, 0x4000000000000000, 0xC058400000000000}},
    // 3 + 2^-60 is stored as 3.
    {"FKPV3",
     FKPV3,
     {{1, 2, 3}, {NaN, NaN, NaN}, {NaN, NaN, NaN}, {0.5, -4, 0x1p-60}, {NaN, NaN, NaN}},
     {0x3FF8000000000000, 0xC000000000000000, 0x4008000000000000}},
};

} // namespace

TEST(Force, StagePositionsReadOnlyTheirFieldsAndChangeNothing) {
    for (const StageCase& c : StageCases) {
        SCOPED_TRACE(c.name);
        KP = c.kp;
        EXPECT_EQ(BitsOf(c.f(KP)), c.pos);
        EXPECT_TRUE(SameBytes(KP, c.kp));
    }
}
