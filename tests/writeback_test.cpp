// The grid numbering, the write-back into the surface (through the loaded
// library's PluginExecQM73) and the end-of-step commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/HostArray.h"
#include "host/Loader.h"
#include "host/Mesh.h"
#include "model/uPluginDef.h"
#include "tests/Bits.h"

namespace {

// Point k's position; point 0 carries -0.0, a NaN with a payload and -inf.
TDbl3D PointPos(int32_t k) {
    if (k == 0) return Vec(Bits3{0x8000000000000000u, 0x7FF4000000000123u, 0xFFF0000000000000u});
    return {k + 0.25, -(k + 0.5), 1e300 * k};
}

// What a cell holds before the write-back: distinct for every cell.
TDbl3D Prefill(int32_t I, int32_t J) { return {-1000.0 - I, -2000.0 - J, 0.125}; }

constexpr int Keep = -1;                                           // the cell keeps its own value
constexpr int Cell(int I, int J) { return -1000 - (I * 300 + J); } // takes another cell's old value

struct WriteBackCase {
    const char* name;
    TCSType kind;
    int32_t NI, NJ;
    std::vector<std::vector<int>> rows; // rows[J][I]: point number, Keep or Cell(i, j)
};

const WriteBackCase Cases[] = {
    {"sphere 4x5", cstSphere, 4, 5, {{0, 0, 0, 0}, {1, 2, 3, 1}, {4, 5, 6, 4}, {7, 8, 9, 7}, {10, 10, 10, 10}}},
    {"sphere NJ 1", cstSphere, 3, 1, {{0, 0, 0}}},
    {"sphere NJ 2", cstSphere, 3, 2, {{0, 0, 0}, {1, 1, 1}}},
    {"sphere NI 1", cstSphere, 1, 4, {{0}, {Keep}, {Keep}, {1}}},
    {"torus 3x3", cstTorus, 3, 3, {{0, 1, 0}, {2, 3, 2}, {0, 1, 0}}},
    {"torus NJ 2", cstTorus, 3, 2, {{0, 1, 0}, {0, 1, 0}}},
    {"torus NJ 1", cstTorus, 3, 1, {{Keep, Keep, Keep}}},
    {"torus NI 1", cstTorus, 1, 3, {{Keep}, {Keep}, {Cell(0, 0)}}},
    {"plane 3x2", cstPlane, 3, 2, {{0, 1, 2}, {3, 4, 5}}},
    {"plane NI 0", cstPlane, 0, 2, {}},
    // Sizes near INT_MIN: "NI - 1" would overflow, yet nothing is written.
    {"plane NI INT_MIN", cstPlane, INT32_MIN, 2, {}},
    {"plane NI INT_MIN+1", cstPlane, INT32_MIN + 1, 2, {}},
    {"plane NJ INT_MIN", cstPlane, 3, INT32_MIN, {}},
    {"plane NJ INT_MIN+1", cstPlane, 3, INT32_MIN + 1, {}},
    {"cylinder NJ INT_MIN", cstCylinder, 3, INT32_MIN, {}},
    {"cylinder INT_MIN x INT_MIN", cstCylinder, INT32_MIN, INT32_MIN, {}},
    // Outside the limits (NI >= 1), yet its pole's point, numbered before
    // the empty loop, must not overflow.
    {"sphere NI INT_MIN NJ 2", cstSphere, INT32_MIN, 2, {}},
    {"cylinder 3x2", cstCylinder, 3, 2, {{0, 1, 0}, {2, 3, 2}}},
    {"cylinder NI 1", cstCylinder, 1, 2, {{Keep}, {Keep}}},
    {"kind 4", 4, 3, 2, {{Keep, Keep, Keep}, {Keep, Keep, Keep}}},
    {"kind 255", 255, 3, 2, {{Keep, Keep, Keep}, {Keep, Keep, Keep}}},
};

} // namespace

TEST(GridNumbering, Values) {
    EXPECT_EQ(IJ_SPHERE(5, 0, 10), 0);
    EXPECT_EQ(IJ_SPHERE(0, 1, 10), 1);
    EXPECT_EQ(IJ_SPHERE(2, 3, 10), 21);
    EXPECT_EQ(IJ_SPHERE(0, -1, 10), -17); // only J = 0 is the pole
    EXPECT_EQ(IJ_PLANE(2, 3, 10), 32);
    EXPECT_EQ(IJ_CYLINDER(2, 3, 10), 29);
    // 32-bit arithmetic that wraps.
    EXPECT_EQ(IJ_PLANE(INT32_MAX, 1, 1), INT32_MIN);
    EXPECT_EQ(IJ_PLANE(0, 2, INT32_MIN), 0);
    EXPECT_EQ(IJ_CYLINDER(0, 2, INT32_MIN), -2);      // 2 * INT_MAX
    EXPECT_EQ(IJ_SPHERE(0, INT32_MIN, 2), INT32_MIN); // (INT_MIN - 1) * 1 + 1
    EXPECT_EQ(IJ_SPHERE(0, 1, INT32_MIN), 1);
    EXPECT_EQ(IJ_SPHERE(0, 2, INT32_MIN), INT32_MIN); // INT_MAX + 1
}

TEST(WriteBack, EveryKindFillsItsGridAndNothingElse) {
    for (const WriteBackCase& c : Cases) {
        SCOPED_TRACE(c.name);
        int32_t points = 0;
        for (const auto& row : c.rows)
            for (int k : row) points = std::max(points, k + 1);
        // Exactly as many points as the grid reads: an over-read shows under
        // the memory checkers, and a grid that reads none gets a null handle.
        TPDArray arr = host::DynArrayNew<TPDRec>(points);
        for (int32_t k = 0; k < points; ++k) arr[k].Pos = PointPos(k);

        // Room for the grid's columns (none when NI <= 0) and one spare.
        const int32_t columns = std::max(c.NI, 0) + 1;
        host::Surface s(c.kind, columns - 1, c.NJ, 0xA5);
        s->NI = c.NI;
        for (int32_t I = 0; I < columns; ++I)
            for (int32_t J = 0; J < TOMBREL_CS_ROWS; ++J) s->CP[I][J] = Prefill(I, J);
        const std::vector<unsigned char> before = s.bytes();

        host::Built().PluginExecQM73(s.get(), &arr);

        for (int32_t I = 0; I < columns; ++I)
            for (int32_t J = 0; J < TOMBREL_CS_ROWS; ++J) {
                const bool inGrid = J < int32_t(c.rows.size()) && I < c.NI;
                const int want = inGrid ? c.rows[J][I] : Keep;
                const TDbl3D expected = want >= 0      ? PointPos(want)
                                        : want == Keep ? Prefill(I, J)
                                                       : Prefill((-1000 - want) / 300, (-1000 - want) % 300);
                EXPECT_TRUE(SameBits(s->CP[I][J], expected)) << "cell " << I << "," << J;
            }
        // The record's other bytes are the host's.
        EXPECT_EQ(std::memcmp(s.bytes().data(), before.data(), offsetof(TCSSurface, CP)), 0);
        host::DynArrayFree(arr);
    }
}

TEST(WriteBack, RowsRunToTheLastOf257Cells) {
    const int32_t NI = 2, NJ = 257;
    TPDArray arr = host::DynArrayNew<TPDRec>(NI * NJ);
    for (int32_t k = 0; k < NI * NJ; ++k) arr[k].Pos = PointPos(k);
    host::Surface s(cstPlane, NI, NJ, 0x5A);
    const std::vector<unsigned char> before = s.bytes();
    host::Built().PluginExecQM73(s.get(), &arr);
    for (int32_t I = 0; I < NI; ++I)
        for (int32_t J = 0; J < NJ; ++J) EXPECT_TRUE(SameBits(s->CP[I][J], PointPos(IJ_PLANE(I, J, NI))));
    // The spare column after the grid is untouched.
    const size_t spare = offsetof(TCSSurface, CP) + NI * sizeof(s->CP[0]);
    EXPECT_EQ(std::memcmp(s.bytes().data() + spare, before.data() + spare, sizeof(s->CP[0])), 0);
    host::DynArrayFree(arr);
}

TEST(Commit, MovesNewStateBitForBitAndClearsIt) {
    TPDArray arr = host::DynArrayNew<TPDRec>(2);
    TPDLink link{1, 2.0};
    arr[0].NewPos = Vec(Bits3{0x7FF4000000000123u, 0x8000000000000000u, 0x3FF0000000000000u});
    arr[0].NewVel = Vec(Bits3{0x8000000000000000u, 0xFFF0000000000000u, 0x0000000000000001u});
    arr[0].Pos = {9, 9, 9};
    arr[0].Vel = {8, 8, 8};
    arr[0].Fixed = 7;
    arr[0].Reserved[1] = 0xEE;
    arr[0].LinkCount = 1;
    arr[0].Links = &link;
    arr[1].NewPos = {1, 2, 3};
    const TPDRec want0 = arr[0];

    PD2ArUpdate(arr);

    const TPDRec zero{};
    EXPECT_TRUE(SameBits(arr[0].Pos, want0.NewPos));
    EXPECT_TRUE(SameBits(arr[0].Vel, want0.NewVel));
    EXPECT_EQ(std::memcmp(&arr[0].NewPos, &zero.NewPos, sizeof(TDbl3D)), 0);
    EXPECT_EQ(std::memcmp(&arr[0].NewVel, &zero.NewVel, sizeof(TDbl3D)), 0);
    // Fixed, the padding, LinkCount, Links and Faces are not touched.
    EXPECT_EQ(std::memcmp(&arr[0].Fixed, &want0.Fixed, sizeof(TPDRec) - offsetof(TPDRec, Fixed)), 0);
    EXPECT_TRUE(SameBits(arr[1].Pos, TDbl3D{1, 2, 3}));
    host::DynArrayFree(arr);
}

TEST(Commit, EmptyArraysChangeNothing) {
    TPDArray null = nullptr;
    PD2ArUpdate(null); // must not read anything

    // A non-null handle whose count is 0: the element behind it stays.
    alignas(8) unsigned char block[8 + sizeof(TPDRec)] = {};
    const int32_t count = 0;
    std::memcpy(block + 4, &count, 4);
    TPDArray arr = reinterpret_cast<TPDRec*>(block + 8);
    arr[0].NewPos = {1, 2, 3};
    PD2ArUpdate(arr);
    EXPECT_TRUE(SameBits(arr[0].NewPos, TDbl3D{1, 2, 3}));
    EXPECT_TRUE(SameBits(arr[0].Pos, Dbl3DZero));
}
