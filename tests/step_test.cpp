// One step through the loaded library's PluginExecQM72: the three
// integrators against values worked out here from their formulas, the
// dispatch on ClothMethod, pinned points, and what a step leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "tests/scene.h"

namespace {

using LD = long double;
constexpr LD h = 0.005L; // the extended time step

double C(const TDbl3D& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The vector of f(0), f(1), f(2): one stored double per component.
template <class F> TDbl3D Each(F f) { return {f(0), f(1), f(2)}; }

const TDbl3D Zero{0.0, 0.0, 0.0};
const TClothParam Defaults{0.5, 5.0, 5.0, 1.0, 500, 0};

// One free point (index 0) with no triangles and at most one spring, to a
// pinned point (index 1) at Other.
struct Lone {
    const char* name;
    TDbl3D Pos, Vel;
    bool spring;
    TDbl3D Other;
    double RestLen;
    TClothParam P;
};

const Lone Lones[] = {
    {"at rest, defaults", Zero, Zero, false, Zero, 0.0, Defaults},
    // No springs: every stage has the same acceleration, damped by the start
    // velocity, so Runge-Kutta meets a constant acceleration.
    {"moving, damped", {1.0, 2.0, 3.0}, {0.3, -0.2, 0.05}, false, Zero, 0.0, {0.5, 5.0, 5.0, 0.7, 500, 0}},
    // Below the limit, so that the stage position moves the acceleration.
    {"stretched", Zero, {0.1, 0.2, -0.1}, true, {0.3, 0.1, -0.2}, 0.2, {0.5, 0.0005, 0.003, 0.3, 500, 0}},
    {"compressed",
     {0.01, 0.0, 0.0},
     {-0.05, 0.0, 0.3},
     true,
     {0.06, 0.0, 0.02},
     0.3,
     {0.5, 0.003, 0.0004, 0.3, 500, 0}},
    {"limited", Zero, {0.01, 0.0, 0.0}, true, {2.0, 0.0, 0.0}, 1.0, Defaults},
    // Two states (found by search) where multiplying Runge-Kutta's sums by
    // a rounded sixth, in place of dividing them by 6, changes the last bit.
    {"sixth, velocity",
     {0.0, 0.0, 0x1.063d2b25862a2p-21},
     {0.0, 0x1.d34d16117ceabp-23, 0x1.560d5f5670aaap-23},
     true,
     {0x1.03301d56b9277p-3, 0x1.92a571de21696p-1, 0x1.a5f2745c4ef14p-1},
     0.0,
     {0x1.068f904d143bp+0, 0x1.94217dea399cep-18, 0x1.62eb726477e4fp-14, 0x1.7d9a21a329ae9p-7, 500, 0}},
    {"sixth, position",
     {0x1.71cf540184c5cp-10, 0x1.0d445a0d65b42p-1, -0x1.82e92a22ca7cep-21},
     {-0x1.216850c8e013ep-2, -0x1.e6f7c51ed5a43p-9, 0x1.3ce3aad01e971p-8},
     false,
     Zero,
     0.0,
     {0x1.6ec2e9e4d5ec3p-7, 0x1.1df9788b29443p-8, 0x1.820d438a4229cp-14, 0x1.e1d1f0401e5abp-21, 500, 0}},
};

// The acceleration of the lone point at stage position Q: springs, pressure
// (zero: no triangles), mass, gravity, limit, damping from the start velocity.
TDbl3D Accel(const Lone& c, const TDbl3D& Q) {
    TDbl3D G = Zero;
    if (c.spring) {
        const TDbl3D D = Each([&](int i) { return double(LD(C(c.Other, i)) - C(Q, i)); });
        const LD root = std::sqrt((LD(D.x) * D.x + LD(D.y) * D.y) + LD(D.z) * D.z);
        const double e = double(root - c.RestLen);
        const double s = double(LD(e) * (e > 0.0 ? c.P.ClothK0 : c.P.ClothK1));
        const double len = double(root);
        G = Each([&](int i) { return double(LD(0.0) + double(LD(double(LD(C(D, i)) / len)) * s)); });
    }
    G = Each([&](int i) { return double(LD(0.0) * c.P.ClothP * -0.008 + C(G, i)); });
    TDbl3D A{double(G.x / 0.001L), double(G.y / 0.001L), double(G.z / 0.001L - 0.4L)};
    const double L = double(std::sqrt((LD(A.x) * A.x + LD(A.y) * A.y) + LD(A.z) * A.z));
    if (L > 0.48) A = Each([&](int i) { return double(LD(double(LD(C(A, i)) / L)) * 0.48); });
    return Each([&](int i) { return double(LD(C(A, i)) - double(LD(C(c.Vel, i)) * c.P.ClothC)); });
}

struct State {
    TDbl3D Pos, Vel;
};

State Newton(const Lone& c) {
    const TDbl3D A = Accel(c, c.Pos);
    const TDbl3D v = Each([&](int i) { return double(h * C(A, i) + C(c.Vel, i)); });
    return {Each([&](int i) { return double(h * C(v, i) + C(c.Pos, i)); }), v};
}

State Heun(const Lone& c) {
    const TDbl3D A1 = Accel(c, c.Pos);
    const TDbl3D A2 = Accel(c, Each([&](int i) { return double(LD(C(c.Pos, i)) + double(LD(C(c.Vel, i)) * 0.005)); }));
    const TDbl3D predicted = Each([&](int i) { return double(h * C(A1, i) + C(c.Vel, i)); });
    return {Each([&](int i) { return double((LD(C(c.Vel, i)) + C(predicted, i)) * h / 2.0L + C(c.Pos, i)); }),
            Each([&](int i) { return double((LD(C(A1, i)) + C(A2, i)) * h / 2.0L + C(c.Vel, i)); })};
}

State RungeKutta(const Lone& c) {
    const TDbl3D& p = c.Pos;
    const TDbl3D& v = c.Vel;
    auto hA = [&](const TDbl3D& Q) {
        const TDbl3D A = Accel(c, Q);
        return Each([&](int i) { return double(h * C(A, i)); });
    };
    auto plus = [&](const TDbl3D& K, double f) {
        return Each([&](int i) { return double(LD(C(p, i)) + double(LD(C(K, i)) * f)); });
    };
    const TDbl3D v1 = hA(p), p1 = Each([&](int i) { return double(h * C(v, i)); });
    const TDbl3D v2 = hA(plus(p1, 0.5)), p2 = Each([&](int i) { return double((LD(C(v1, i)) / 2.0L + C(v, i)) * h); });
    const TDbl3D v3 = hA(plus(p2, 0.5)), p3 = Each([&](int i) { return double((LD(C(v2, i)) / 2.0L + C(v, i)) * h); });
    const TDbl3D v4 = hA(Each([&](int i) { return double(LD(C(p, i)) + C(p3, i)); }));
    const TDbl3D p4 = Each([&](int i) { return double((LD(C(v, i)) + C(v3, i)) * h); });
    auto sum = [](const TDbl3D& k1, const TDbl3D& k2, const TDbl3D& k3, const TDbl3D& k4, const TDbl3D& base) {
        return Each([&](int i) {
            return double(((LD(C(k2, i)) + C(k3, i)) * 2.0L + C(k1, i) + C(k4, i)) / 6.0L + C(base, i));
        });
    };
    return {sum(p1, p2, p3, p4, p), sum(v1, v2, v3, v4, v)};
}

// The lone point's state after one step of the library with Method.
State LibraryStep(const Lone& c, int32_t Method) {
    Scene s(2, 0);
    TPDRec& q = s.Points[0];
    q.Pos = c.Pos;
    q.Vel = c.Vel;
    q.NewPos = q.NewVel = {std::nan(""), -1.0, 1e300}; // written before read
    if (c.spring) s.SetLinks(0, {{1, c.RestLen}});
    s.Points[1].Pos = c.Other;
    s.Points[1].Fixed = 1;
    TClothParam P = c.P;
    P.ClothMethod = Method;
    s.Step(P);
    EXPECT_TRUE(SameBits(s.Points[1].Pos, c.Other));
    return {s.Points[0].Pos, s.Points[0].Vel};
}

void ExpectSame(const State& got, const State& want) {
    EXPECT_TRUE(SameBits(got.Pos, want.Pos)) << Hex(got.Pos) << " want " << Hex(want.Pos);
    EXPECT_TRUE(SameBits(got.Vel, want.Vel)) << Hex(got.Vel) << " want " << Hex(want.Vel);
}

bool SameState(const Scene& a, int32_t ka, const Scene& b, int32_t kb) {
    return SameBits(a.Points[ka].Pos, b.Points[kb].Pos) && SameBits(a.Points[ka].Vel, b.Points[kb].Vel);
}

bool SameStates(const Scene& a, const Scene& b) {
    bool same = a.Count() == b.Count();
    for (int32_t k = 0; same && k < a.Count(); ++k) same = SameState(a, k, b, k);
    return same;
}

} // namespace

TEST(Step, ClothMethodSelectsTheIntegrator) {
    for (const Lone& c : Lones) {
        SCOPED_TRACE(c.name);
        const State newton = Newton(c), heun = Heun(c), rk4 = RungeKutta(c);
        if (c.spring) {
            // The three differ here, so each row tells which one ran.
            ASSERT_FALSE(SameBits(newton.Pos, heun.Pos));
            ASSERT_FALSE(SameBits(newton.Pos, rk4.Pos));
            ASSERT_FALSE(SameBits(heun.Pos, rk4.Pos));
        } else {
            // Without springs both accelerations of Heun's method are equal.
            EXPECT_TRUE(SameBits(heun.Vel, newton.Vel));
        }
        for (int32_t m : {0, 1, 2, 3, -1, 1000, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(m);
            ExpectSame(LibraryStep(c, m), m == 1 ? heun : m == 2 ? rk4 : newton);
        }
    }
}

// Seeded random lone points, many near the origin and slow, so that every
// rounding of the integrators shows in the last bits of the result.
TEST(Step, RandomLonePointsMatchTheFormulas) {
    std::mt19937_64 rng(2012);
    auto num = [&](double scale) {
        const int kind = int(rng() % 4); // zero, tiny, small, about the scale
        const double u = std::ldexp(double(rng() >> 11), -53) * 2.0 - 1.0;
        return kind == 0 ? 0.0 : u * scale * (kind == 1 ? 1e-6 : kind == 2 ? 1e-2 : 1.0);
    };
    auto vec = [&](double scale) { return TDbl3D{num(scale), num(scale), num(scale)}; };
    for (int i = 0; i < 400; ++i) {
        Lone c{"random",
               vec(1.0),
               vec(0.5),
               rng() % 4 != 0,
               vec(1.0),
               std::abs(num(1.0)),
               {num(2.0), std::abs(num(0.01)), std::abs(num(0.01)), std::abs(num(2.0)), 500, 0}};
        c.Other.x += 0.125; // no spring of zero length
        SCOPED_TRACE(i);
        ExpectSame(LibraryStep(c, 0), Newton(c));
        ExpectSame(LibraryStep(c, 1), Heun(c));
        ExpectSame(LibraryStep(c, 2), RungeKutta(c));
    }
}

// A point at rest with no springs and no triangles falls under gravity:
// velocity -0.4 h, and a drop of 0.4 h^2 (semi-implicit Euler) or 0.2 h^2
// (Heun, and Runge-Kutta with its constant acceleration).
TEST(Step, PointAtRestFalls) {
    const Lone& c = Lones[0];
    const State newton = LibraryStep(c, 0), heun = LibraryStep(c, 1), rk4 = LibraryStep(c, 2);
    for (const State* s : {&newton, &heun, &rk4}) {
        EXPECT_EQ(Bits(s->Vel.z), 0xBF60624DD2F1A9FCu); // -0.002
        EXPECT_EQ(Bits(s->Vel.x), 0u);
        EXPECT_EQ(Bits(s->Pos.y), 0u);
    }
    EXPECT_EQ(newton.Pos.z, -1e-5);
    EXPECT_EQ(heun.Pos.z, -5e-6);
    EXPECT_EQ(rk4.Pos.z, -5e-6);
}

TEST(Step, EmptyArraysAreNoWork) {
    Scene s(0, 0);
    const TClothParam P = StirredParam(2);
    s.Step(P);
    EXPECT_EQ(s.Points, nullptr);
    EXPECT_EQ(s.Triangles, nullptr);
}

TEST(Step, PinnedPointsHoldTheirPlace) {
    Scene s = Stirred(cstTorus, 5, 4);
    const uint8_t fixed[] = {1, 255, 0x80};
    for (int32_t k = 0; k < s.Count(); ++k) {
        TPDRec& p = s.Points[k];
        p.Fixed = fixed[k % 3];
        p.NewPos = {1e300, -1e300, 7.0};
        p.NewVel = {-0.0, Dbl(0x7FF4000000000123u), 0.5 * k};
    }
    const Scene start(s);
    s.Step(StirredParam(2));
    for (int32_t k = 0; k < s.Count(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(SameBits(s.Points[k].Pos, start.Points[k].Pos));
        EXPECT_TRUE(SameBits(s.Points[k].Vel, start.Points[k].NewVel));
        EXPECT_TRUE(SameBits(s.Points[k].NewPos, Zero));
        EXPECT_TRUE(SameBits(s.Points[k].NewVel, Zero));
    }
    s.Step(StirredParam(2));
    for (int32_t k = 0; k < s.Count(); ++k) {
        EXPECT_TRUE(SameBits(s.Points[k].Pos, start.Points[k].Pos));
        EXPECT_TRUE(SameBits(s.Points[k].Vel, Zero));
    }
}

// After a step every NewPos and NewVel is zero bytes, and the triangle
// normals are those of the positions before it: the same as after a step in
// which no point moved.
TEST(Step, LeavesScratchZeroAndNormalsOfTheStart) {
    for (int32_t m : {0, 1, 2}) {
        SCOPED_TRACE(m);
        Scene s = Stirred(cstSphere, 7, 5);
        Scene held(s);
        for (int32_t k = 0; k < held.Count(); ++k) held.Points[k].Fixed = 1;
        s.Step(StirredParam(m));
        held.Step(StirredParam(m));
        ASSERT_FALSE(SameBits(s.Points[1].Pos, held.Points[1].Pos));
        for (int32_t k = 0; k < s.Count(); ++k) {
            EXPECT_TRUE(SameBits(s.Points[k].NewPos, Zero));
            EXPECT_TRUE(SameBits(s.Points[k].NewVel, Zero));
        }
        for (int32_t t = 0; t < DynArrayLength(s.Triangles); ++t)
            EXPECT_TRUE(SameBits(s.Triangles[t].Normal, held.Triangles[t].Normal)) << t;
    }
}

TEST(Step, RenumberedPointsGetTheSameBits) {
    const struct {
        TCSType kind;
        int32_t NI, NJ;
    } grids[] = {{cstSphere, 7, 5}, {cstTorus, 6, 4}};
    for (const auto& g : grids)
        for (int32_t m : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << int(g.kind) << " method " << m);
            Scene a = Stirred(g.kind, g.NI, g.NJ);
            std::vector<int32_t> perm(size_t(a.Count()));
            std::iota(perm.begin(), perm.end(), 0);
            std::shuffle(perm.begin(), perm.end(), std::mt19937(7));
            Scene b(a.Points, a.Triangles, perm);
            for (int step = 0; step < 3; ++step) {
                a.Step(StirredParam(m));
                b.Step(StirredParam(m));
            }
            for (int32_t k = 0; k < a.Count(); ++k) EXPECT_TRUE(SameState(a, k, b, perm[size_t(k)])) << k;
        }
}

TEST(Step, SameStateGivesSameBitsWhateverRanBefore) {
    const Scene start = Stirred(cstCylinder, 7, 3);
    for (int32_t m : {0, 1, 2}) {
        SCOPED_TRACE(m);
        Scene first(start);
        first.Step(StirredParam(m));
        // Other meshes and methods, which leave the stage records full.
        for (TCSType kind : {cstSphere, cstPlane}) {
            Scene other = Stirred(kind, 5, 4);
            for (int32_t n : {2, 1, 0, 2}) other.Step(StirredParam(n));
        }
        Scene again(start);
        again.Step(StirredParam(m));
        EXPECT_TRUE(SameStates(first, again));
    }
}

TEST(Step, ClothMethodChangeTakesEffectAtTheNextStep) {
    for (int32_t m1 : {0, 1, 2})
        for (int32_t m2 : {0, 1, 2}) {
            if (m1 == m2) continue;
            SCOPED_TRACE(testing::Message() << m1 << " then " << m2);
            Scene changed = Stirred(cstPlane, 4, 4);
            changed.Step(StirredParam(m1));
            Scene kept(changed), fresh(changed);
            changed.Step(StirredParam(m2));
            kept.Step(StirredParam(m1));
            fresh.Step(StirredParam(m2));
            EXPECT_TRUE(SameStates(changed, fresh));
            EXPECT_FALSE(SameStates(changed, kept));
        }
}
