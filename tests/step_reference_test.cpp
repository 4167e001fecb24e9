// Whole steps of whole meshes through the loaded library's PluginExecQM72,
// compared byte for byte with a plain reference written here: triangle
// normals, vertex normals, stage positions, the force model, the three
// integrators, pinned points and the commit, one point after another, with
// none of the grouping or reuse that the library does for speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/Loader.h"
#include "host/Mesh.h"
#include "tests/Bits.h"
#include "tests/OwnedArray.h"
#include "tests/Reference.h"

namespace {

using LD = long double;
constexpr LD h = 0.005L; // the extended time step

template <class T> int32_t Length(const T* a) { return a ? reinterpret_cast<const int32_t*>(a)[-1] : 0; }

TDbl3D Sum(const TDbl3D& a, const TDbl3D& b) {
    return {double((LD)a.x + b.x), double((LD)a.y + b.y), double((LD)a.z + b.z)};
}

// NewVel and NewPos of one free point, from the step-start state.
template <class Accel> void Integrate(TPDRec& V, int32_t Method, Accel a) {
    const TDbl3D P = V.Pos, W = V.Vel;
    if (Method == 1) { // Heun
        const TDbl3D A1 = a(P);
        const TDbl3D A2 = a(Sum(P, ref::Scaled(W, 0.005)));
        const TDbl3D K2{double(h * A1.x + W.x), double(h * A1.y + W.y), double(h * A1.z + W.z)};
        V.NewVel = {double(((LD)A1.x + A2.x) * h / 2.0L + W.x), double(((LD)A1.y + A2.y) * h / 2.0L + W.y),
                    double(((LD)A1.z + A2.z) * h / 2.0L + W.z)};
        V.NewPos = {double(((LD)W.x + K2.x) * h / 2.0L + P.x), double(((LD)W.y + K2.y) * h / 2.0L + P.y),
                    double(((LD)W.z + K2.z) * h / 2.0L + P.z)};
    } else if (Method == 2) { // Runge-Kutta
        auto times_h = [](const TDbl3D& v) { return TDbl3D{double(h * v.x), double(h * v.y), double(h * v.z)}; };
        auto half_step = [&](const TDbl3D& kv) {
            return TDbl3D{double(((LD)kv.x / 2.0L + W.x) * h), double(((LD)kv.y / 2.0L + W.y) * h),
                          double(((LD)kv.z / 2.0L + W.z) * h)};
        };
        const TDbl3D V1 = times_h(a(P)), P1 = times_h(W);
        const TDbl3D V2 = times_h(a(Sum(P, ref::Scaled(P1, 0.5)))), P2 = half_step(V1);
        const TDbl3D V3 = times_h(a(Sum(P, ref::Scaled(P2, 0.5)))), P3 = half_step(V2);
        const TDbl3D V4 = times_h(a(Sum(P, P3)));
        const TDbl3D P4{double(((LD)W.x + V3.x) * h), double(((LD)W.y + V3.y) * h), double(((LD)W.z + V3.z) * h)};
        auto weigh = [](double k1, double k2, double k3, double k4, double base) {
            return double(((((LD)k2 + k3) * 2.0L + k1) + k4) / 6.0L + base);
        };
        V.NewVel = {weigh(V1.x, V2.x, V3.x, V4.x, W.x), weigh(V1.y, V2.y, V3.y, V4.y, W.y),
                    weigh(V1.z, V2.z, V3.z, V4.z, W.z)};
        V.NewPos = {weigh(P1.x, P2.x, P3.x, P4.x, P.x), weigh(P1.y, P2.y, P3.y, P4.y, P.y),
                    weigh(P1.z, P2.z, P3.z, P4.z, P.z)};
    } else { // semi-implicit Euler
        const TDbl3D A = a(P);
        V.NewVel = {double(h * A.x + W.x), double(h * A.y + W.y), double(h * A.z + W.z)};
        V.NewPos = {double(h * V.NewVel.x + P.x), double(h * V.NewVel.y + P.y), double(h * V.NewVel.z + P.z)};
    }
}

// One step of the host's arrays; counts the evaluations that hit the limit.
void ReferenceStep(TPDArray Points, TNArray Triangles, const TClothParam& P, int* limited, int* free_) {
    for (int32_t t = 0; t < Length(Triangles); ++t) {
        TNRec& T = Triangles[t];
        T.Normal = ref::TriangleNormal(Points[T.V0].Pos, Points[T.V1].Pos, Points[T.V2].Pos);
    }
    for (int32_t k = 0; k < Length(Points); ++k) {
        TPDRec& V = Points[k];
        if (V.Fixed != 0) {
            V.NewPos = V.Pos;
            continue;
        }
        std::vector<ref::Spring> springs;
        for (int32_t i = 0; i < V.LinkCount; ++i) springs.push_back({Points[V.Links[i].Index].Pos, V.Links[i].RestLen});
        std::vector<TDbl3D> normals;
        for (int32_t i = 0; i < Length(V.Faces); ++i) normals.push_back(Triangles[V.Faces[i]].Normal);
        const TDbl3D N = ref::VertexNormal(normals);
        Integrate(V, P.ClothMethod, [&](const TDbl3D& q) {
            bool lim = false;
            const TDbl3D a = ref::Accel(q, springs, N, V.Vel, P, &lim);
            *limited += lim;
            ++*free_;
            return a;
        });
    }
    for (int32_t k = 0; k < Length(Points); ++k) {
        TPDRec& V = Points[k];
        V.Pos = V.NewPos;
        V.Vel = V.NewVel;
        V.NewVel = V.NewPos = TDbl3D{0.0, 0.0, 0.0};
    }
}

template <class T> OwnedArray<T> Copy(const T* a) {
    OwnedArray<T> c(Length(a));
    if (Length(a) > 0) std::memcpy(c.handle, a, sizeof(T) * size_t(Length(a)));
    return c;
}

// Every byte of two arrays of one length; a null handle is empty.
template <class T> bool SameBytes(const T* a, const T* b) {
    return Length(a) == 0 || std::memcmp(a, b, sizeof(T) * size_t(Length(a))) == 0;
}

// The first field in which the library's records differ from the reference's.
std::string FirstDifference(const TPDRec* lib, const TPDRec* ref, const TNRec* libT, const TNRec* refT) {
    auto hex = [](const TDbl3D& v) { return ::testing::PrintToString(BitsOf(v)); };
    auto vs = [&](const char* what, int32_t i, const TDbl3D& got, const TDbl3D& want) {
        return std::string(what) + " " + std::to_string(i) + ": library " + hex(got) + ", reference " + hex(want);
    };
    for (int32_t t = 0; t < Length(libT); ++t)
        if (!SameBits(libT[t].Normal, refT[t].Normal)) return vs("triangle Normal", t, libT[t].Normal, refT[t].Normal);
    for (int32_t k = 0; k < Length(lib); ++k) {
        if (!SameBits(lib[k].Pos, ref[k].Pos)) return vs("Pos of point", k, lib[k].Pos, ref[k].Pos);
        if (!SameBits(lib[k].Vel, ref[k].Vel)) return vs("Vel of point", k, lib[k].Vel, ref[k].Vel);
        if (std::memcmp(&lib[k], &ref[k], sizeof(TPDRec)) != 0) return "other bytes of point " + std::to_string(k);
    }
    return "";
}

struct Tally {
    int limited = 0, evaluations = 0;
};

// Steps copies of the records through the library and through the reference
// and compares every byte of the points and triangles after each step.
void Compare(TPDArray Points, TNArray Triangles, const TClothParam& P, int steps, Tally* tally = nullptr) {
    OwnedArray<TPDRec> lib = Copy(Points), ref = Copy(Points);
    OwnedArray<TNRec> libT = Copy(Triangles), refT = Copy(Triangles);
    Tally local;
    if (tally == nullptr) tally = &local;
    for (int s = 1; s <= steps; ++s) {
        host::Built().PluginExecQM72(reinterpret_cast<void*>(uintptr_t(0x5EED)), &lib.handle, &libT.handle, &P);
        ReferenceStep(ref.handle, refT.handle, P, &tally->limited, &tally->evaluations);
        ASSERT_TRUE(SameBytes(lib.handle, ref.handle) && SameBytes(libT.handle, refT.handle)) << "step " << s << ": "
                          << FirstDifference(lib.handle, ref.handle, libT.handle, refT.handle);
    }
}

// A small deterministic generator, the same sequence on every target.
struct Random {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) * 0x1p-53 * 2.0 - 1.0; } // [-1, 1)
    template <class T, size_t N> T Pick(const T (&v)[N]) { return v[Next() % N]; }
    TDbl3D Vec(double scale) { return {scale * Unit(), scale * Unit(), scale * Unit()}; }
};

struct Size {
    int32_t NI, NJ;
};

TEST(StepReference, RandomMeshesMatchTheReferenceBitForBit) {
    // Point counts of all kinds: multiples of 8 and not, so groups run partly full.
    const Size sizes[] = {{4, 4}, {6, 5}, {9, 7}, {5, 11}};
    const int32_t methods[] = {0, 1, 2, 3, -1, 1000};
    const double moves[] = {1e-6, 1e-3, 0.05};
    const double stretches[] = {0.0, 1e-4, 0.2};
    const double speeds[] = {0.0, 0.01, 1.0};
    const double stiffnesses[] = {0.002, 0.05, 1.0, 5.0, 30.0};
    const double pressures[] = {-2.0, -0.03, 0.0, 0.02, 0.5, 4.0};
    const double pinned[] = {0.0, 0.1, 0.7, 1.0};
    Random r{20120403};
    Tally tally;
    for (TCSType kind : {cstSphere, cstTorus, cstPlane, cstCylinder})
        for (const Size& sz : sizes)
            for (int32_t method : methods) {
                const host::Mesh m(kind, sz.NI, sz.NJ, r.Next() % 2 ? host::Winding::Outward : host::Winding::Inward);
                OwnedArray<TPDRec> points = Copy(m.Points);
                OwnedArray<TNRec> triangles = Copy(m.Triangles);
                std::vector<std::vector<TPDLink>> links(size_t(m.PointCount()));
                const double move = r.Pick(moves), stretch = r.Pick(stretches), speed = r.Pick(speeds);
                const double pin = r.Pick(pinned);
                for (int32_t k = 0; k < m.PointCount(); ++k) {
                    TPDRec& p = points[k];
                    p.Pos = Sum(p.Pos, r.Vec(move));
                    p.Vel = r.Vec(speed);
                    p.NewPos = r.Vec(3.0); // left over by the host: every step overwrites it
                    p.NewVel = r.Vec(0.5); // the next Vel of a pinned point
                    p.Fixed = (r.Unit() + 1.0) / 2.0 < pin ? uint8_t(1 + r.Next() % 255) : 0;
                    links[size_t(k)].assign(p.Links, p.Links + p.LinkCount);
                    for (TPDLink& l : links[size_t(k)]) l.RestLen *= 1.0 + stretch * r.Unit();
                    p.Links = links[size_t(k)].data();
                }
                for (int32_t t = 0; t < m.TriangleCount(); ++t) triangles[t].Normal = r.Vec(1.0);
                const double k0 = r.Pick(stiffnesses) * (1.0 + 0.5 * r.Unit());
                const double k1 = r.Pick(stiffnesses) * (1.0 + 0.5 * r.Unit());
                const double c = r.Next() % 2 ? 0.0 : 2.0 * (r.Unit() + 1.0);
                const TClothParam P{r.Pick(pressures), k0, k1, c, 500, method};
                SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(sz.NI) + " x " +
                             std::to_string(sz.NJ) + ", ClothMethod " + std::to_string(method) + ", move " +
                             std::to_string(move) + ", pinned share " + std::to_string(pin));
                Compare(points.handle, triangles.handle, P, 3, &tally);
                if (HasFatalFailure()) return;
            }
    // Both sides of the limit were reached, so the sweep saw springs and
    // pressure below it as well as above.
    EXPECT_GT(tally.limited, 0);
    EXPECT_GT(tally.evaluations - tally.limited, 0);
}

// A plane of 4 x 3 points, edited by the host into the shapes that a step
// must survive without a special case.
struct Degenerate : ::testing::Test {
    const host::Mesh m{cstPlane, 4, 3};
    OwnedArray<TPDRec> points = Copy(m.Points);
    OwnedArray<TNRec> triangles = Copy(m.Triangles);

    Degenerate() {
        Random r{7};
        for (int32_t k = 0; k < m.PointCount(); ++k) {
            points[k].Pos = Sum(points[k].Pos, r.Vec(0.01));
            points[k].Vel = r.Vec(0.1);
        }
        triangles[0].V2 = triangles[0].V0;                      // a triangle that names a point twice
        points[5].Pos = points[points[5].Links[0].Index].Pos; // on top of a neighbour
        points[2].Faces = nullptr;                            // no triangles
        points[3].LinkCount = 0;                              // no springs
        points[3].Links = nullptr;
        points[10].LinkCount = -3;
        points[10].Links = nullptr;
        points[11].Fixed = 1;
        points[11].NewVel = {-0.0, 0.25, -0.0};
    }

    void CompareAll() {
        for (int32_t method : {0, 1, 2})
            for (double c : {0.0, 0.7}) {
                SCOPED_TRACE("ClothMethod " + std::to_string(method) + ", ClothC " + std::to_string(c));
                Compare(points.handle, triangles.handle, {0.3, 0.02, 0.005, c, 500, method}, 2);
                Compare(points.handle, triangles.handle, {-1.0, 5.0, 5.0, c, 500, method}, 2);
            }
    }
};

TEST_F(Degenerate, MatchesTheReference) { CompareAll(); }

TEST_F(Degenerate, NaNCoordinateMatchesTheReference) {
    points[6].Pos.y = std::numeric_limits<double>::quiet_NaN();
    CompareAll();
}

TEST(StepReference, EmptyArrays) {
    const host::Mesh m(cstPlane, 3, 3);
    OwnedArray<TPDRec> points = Copy(m.Points);
    for (int32_t k = 0; k < m.PointCount(); ++k) points[k].Faces = nullptr;
    Compare(nullptr, nullptr, {0.5, 5.0, 5.0, 1.0, 500, 2}, 1);
    Compare(points.handle, nullptr, {0.5, 5.0, 5.0, 1.0, 500, 2}, 2); // every vertex normal is zero
}

} // namespace
