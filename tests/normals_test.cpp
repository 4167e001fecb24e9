// Triangle normals from the listed corners, and vertex normals summed from a
// point's Faces in listed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "plugin/Tombrel.h"
#include "tests/Bits.h"
#include "tests/OwnedArray.h"
#include "tests/Reference.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A record with every other field zero, so only Pos can steer a result.
TPDRec At(TDbl3D p) {
    TPDRec r{};
    r.Pos = p;
    return r;
}

struct TriangleCase {
    const char* name;
    int32_t V0, V1, V2;
    Bits3 normal;
};

// Positions of the points 0..7 below.
const TDbl3D Positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 3, 0}, {1, 1, 0}, {1, 0, 0}, {NaN, 0, 0}};

// Expected normals are exact bit patterns per coordinate, so the sign of a zero counts. A
// degenerate triangle gets signed zeros rather than NaN: one point named twice, two corners at one
// position, or a NaN corner.
const TriangleCase Triangles[] = {
    {"counter-clockwise", 0, 1, 2, {PosZero, PosZero, 0x3FF0000000000000}},
    {"winding reversed", 0, 2, 1, {PosZero, PosZero, 0xBFF0000000000000}},
    {"edge lengths and area do not scale", 0, 3, 4, {PosZero, PosZero, 0x3FF0000000000000}},
    // A triangle weighs the sine of the angle at its first corner.
    {"45 degrees at V0", 0, 1, 5, {PosZero, PosZero, InvSqrt2}},
    {"90 degrees at V0", 1, 5, 0, {PosZero, NegZero, 0x3FF0000000000000}},
    {"one point named twice", 0, 1, 1, {PosZero, PosZero, PosZero}},
    {"two points at one position", 0, 1, 6, {PosZero, PosZero, PosZero}},
    {"V0 named twice", 1, 1, 2, {PosZero, NegZero, PosZero}},
    {"NaN at V0", 7, 1, 2, {PosZero, PosZero, PosZero}},
    {"NaN at V1", 1, 7, 2, {PosZero, NegZero, PosZero}},
};

} // namespace

TEST(Normals, EveryTriangleGetsTheNormalOfItsListedCorners) {
    OwnedArray<TPDRec> points(8);
    for (int32_t i = 0; i < 8; ++i) points[i] = At(Positions[i]);
    const int32_t n = int32_t(std::size(Triangles));
    OwnedArray<TNRec> tris(n);
    // Normals start as NaN, so a triangle left unwritten cannot match its expected bits.
    for (int32_t i = 0; i < n; ++i) tris[i] = {Triangles[i].V0, Triangles[i].V1, Triangles[i].V2, {NaN, NaN, NaN}};

    PNArCalc(points.handle, tris.handle);

    for (int32_t i = 0; i < n; ++i) {
        const TriangleCase& c = Triangles[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BitsOf(tris[i].Normal), c.normal);
        EXPECT_EQ(tris[i].V0, c.V0);
        EXPECT_EQ(tris[i].V1, c.V1);
        EXPECT_EQ(tris[i].V2, c.V2);
    }
    // Compared by bits, which also catches a changed NaN payload or sign.
    EXPECT_EQ(BitsOf(points[7].Pos), BitsOf(Positions[7])); // positions are only read
}

TEST(Normals, NoTrianglesWritesNothing) {
    TPDArray noPoints = nullptr;
    TNArray noTriangles = nullptr;
    // Null handles for both arrays must be accepted. Then a zero-length array whose slot 0 holds a
    // marker must keep it bit for bit.
    PNArCalc(noPoints, noTriangles);
    OwnedArray<TNRec> empty = OwnedArray<TNRec>::Empty();
    empty.handle[0].Normal = {NaN, 1, 2};
    PNArCalc(noPoints, empty.handle);
    EXPECT_EQ(BitsOf(empty.handle[0].Normal), BitsOf({NaN, 1, 2}));
}

namespace {

struct VertexCase {
    const char* name;
    std::vector<int32_t> faces;
    Bits3 normal;
};

// Normals as they stand in the triangle array; PDNormal reads nothing else.
const TDbl3D StoredNormals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0x1p-53, 0, 0}, {NaN, 0, 0}};

// Faces index StoredNormals, where 4 is (1, 1, 0) and 5 holds 2^-53 on x. So {4, 5, 5} and {5, 5,
// 4} add the same vectors yet differ in x. A zero sum, or one holding NaN, comes out as three
// positive zeros.
const VertexCase VertexCases[] = {
    {"one face", {3}, {PosZero, 0x3FF0000000000000, PosZero}},
    {"cancelling normals", {0, 1}, {PosZero, PosZero, PosZero}},
    // (2, 1, 0) normalised: 2 and 1 over the double root of 5.
    {"a repeated face counts each time", {2, 3, 2}, {0x3FEC9F25C5BFEDD9, 0x3FDC9F25C5BFEDD9, PosZero}},
    // The running sum is a double after each addition: 1 + 2^-53 stores as 1,
    // while 2^-53 + 2^-53 + 1 stores as 1 + 2^-52.
    {"sum rounded at every step", {4, 5, 5}, {InvSqrt2, InvSqrt2, PosZero}},
    {"in listed order", {5, 5, 4}, {0x3FE6A09E667F3BCE, InvSqrt2, PosZero}},
    {"a NaN normal", {2, 6}, {PosZero, PosZero, PosZero}},
};

} // namespace

TEST(Normals, VertexNormalIsTheNormalisedSumOfTheListedFaces) {
    const int32_t n = int32_t(std::size(StoredNormals));
    OwnedArray<TNRec> tris(n);
    // Corners that would give other normals, to show that only Normal is read.
    for (int32_t i = 0; i < n; ++i) tris[i] = {0, 0, 0, StoredNormals[i]};
    for (const VertexCase& c : VertexCases) {
        SCOPED_TRACE(c.name);
        OwnedArray<int32_t> faces(int32_t(c.faces.size()));
        std::copy(c.faces.begin(), c.faces.end(), faces.handle);
        // The point's own position is NaN and every triangle's corners name point 0, so a result
        // that used either would not match.
        TPDRec p = At({NaN, NaN, NaN});
        p.Faces = faces.handle;
        EXPECT_EQ(BitsOf(PDNormal(p, tris.handle)), c.normal);
    }
}

TEST(Normals, NoFacesGivesTheZeroVertexNormal) {
    OwnedArray<TNRec> tris{{0, 1, 2, {0, 0, 1}}};
    TPDRec p = At({0, 0, 0});
    p.Faces = nullptr;
    EXPECT_EQ(BitsOf(PDNormal(p, tris.handle)), (Bits3{PosZero, PosZero, PosZero}));
    // Slot 0 of the zero-length Faces names triangle 0, whose normal is (0, 0, 1); the all-zero
    // result shows it is not read.
    OwnedArray<int32_t> empty = OwnedArray<int32_t>::Empty();
    empty.handle[0] = 0;
    p.Faces = empty.handle;
    EXPECT_EQ(BitsOf(PDNormal(p, tris.handle)), (Bits3{PosZero, PosZero, PosZero}));
}

TEST(Normals, SweepAgainstTheRulesWrittenOut) {
    // A fixed seed repeats the sweep exactly; about one coordinate in three is drawn from −1, 0
    // and 1.
    std::mt19937_64 rng(2103);
    // Coordinates from a small grid make coincident and collinear corners.
    auto coord = [&] {
        return rng() % 3 == 0 ? double(int(rng() % 3) - 1) : std::uniform_real_distribution<double>(-2, 2)(rng);
    };
    const int32_t np = 40, nt = 400;
    OwnedArray<TPDRec> points(np);
    for (int32_t i = 0; i < np; ++i) points[i] = At({coord(), coord(), coord()});
    OwnedArray<TNRec> tris(nt);
    // Corners are drawn independently, so a triangle can name one point two or three times.
    for (int32_t i = 0; i < nt; ++i) tris[i] = {int32_t(rng() % np), int32_t(rng() % np), int32_t(rng() % np), {}};

    PNArCalc(points.handle, tris.handle);

    for (int32_t i = 0; i < nt; ++i) {
        const TNRec& t = tris[i];
        // Each normal must match ref::TriangleNormal bit for bit, and ASSERT stops at the first
        // mismatch, printing its index.
        ASSERT_EQ(BitsOf(t.Normal), BitsOf(ref::TriangleNormal(points[t.V0].Pos, points[t.V1].Pos, points[t.V2].Pos)))
            << i;
    }
    for (int i = 0; i < 1000; ++i) {
        // Zero to six faces per point, with repeats, checked against ref::VertexNormal over the
        // same normals in the same order.
        const int32_t m = int32_t(rng() % 7);
        OwnedArray<int32_t> faces(m);
        std::vector<TDbl3D> normals;
        for (int32_t k = 0; k < m; ++k) {
            faces[k] = int32_t(rng() % nt);
            normals.push_back(tris[faces[k]].Normal);
        }
        TPDRec p{};
        p.Faces = faces.handle;
        ASSERT_EQ(BitsOf(PDNormal(p, tris.handle)), BitsOf(ref::VertexNormal(normals))) << i;
    }
}
