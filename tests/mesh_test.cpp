// The host stand-in's mesh builder: numbered as the write-back reads it, one
// point per distinct grid point, springs on both ends, outward triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/Loader.h"
#include "host/Mesh.h"
#include "model/uDbl3D.h"
#include "rtl/System.h"

namespace {

struct Grid {
    TCSType kind;
    int32_t NI, NJ;
    int32_t points, triangles;
};

// The torus keeps 8 × 4 of its 9 × 5 grid, the cylinder 8 × 3, and the plane all 4 × 3. The
// sphere's end rows are one pole each, giving 2 + 3 × 8 = 26 points, and it has 2 × 8 × 4 − 2 × 8
// = 48 triangles.
const Grid Grids[] = {
    {cstSphere, 9, 5, 2 + 3 * 8, 2 * 8 * 4 - 2 * 8},
    {cstTorus, 9, 5, 8 * 4, 2 * 8 * 4},
    {cstPlane, 4, 3, 12, 2 * 3 * 2},
    {cstCylinder, 9, 3, 8 * 3, 2 * 8 * 2},
};

// Where a point's triangles should face, seen from the point.
TDbl3D OutwardAt(TCSType kind, const TDbl3D& p) {
    // With the sphere about the origin, its position is the outward direction. The cylinder's is
    // the same with z dropped. The torus's is the offset from the nearest point of the unit circle
    // in the xy plane. The plane faces +z.
    switch (kind) {
    case cstSphere: return p;
    case cstCylinder: return {p.x, p.y, 0.0};
    case cstTorus: {
        const double r = std::hypot(p.x, p.y);
        return {p.x - p.x / r, p.y - p.y / r, p.z};
    }
    default: return {0.0, 0.0, 1.0};
    }
}

} // namespace

TEST(Mesh, WriteBackOfTheStartPositionsRebuildsTheGrid) {
    for (const Grid& g : Grids) {
        SCOPED_TRACE(int(g.kind));
        // Default winding. The write-back must rebuild every control point, duplicate columns and
        // rows included, to within 1e-12.
        host::Mesh m(g.kind, g.NI, g.NJ);
        ASSERT_EQ(m.PointCount(), g.points);
        EXPECT_EQ(m.TriangleCount(), g.triangles);
        host::Surface s(g.kind, g.NI, g.NJ);
        host::Built().PluginExecQM73(s.get(), &m.Points);
        for (int32_t J = 0; J < g.NJ; ++J)
            for (int32_t I = 0; I < g.NI; ++I) {
                const TDbl3D want = host::GridPosition(g.kind, g.NI, g.NJ, I, J);
                const TDbl3D got = s->CP[I][J];
                EXPECT_NEAR(got.x, want.x, 1e-12);
                EXPECT_NEAR(got.y, want.y, 1e-12);
                EXPECT_NEAR(got.z, want.z, 1e-12);
            }
    }
}

TEST(Mesh, SpringsAreListedOnBothEndsAtTheirStartLength) {
    for (const Grid& g : Grids) {
        SCOPED_TRACE(int(g.kind));
        host::Mesh m(g.kind, g.NI, g.NJ);
        for (int32_t k = 0; k < m.PointCount(); ++k) {
            const TPDRec& p = m.Points[k];
            for (int32_t i = 0; i < p.LinkCount; ++i) {
                const TPDLink& l = p.Links[i];
                // back == 1 also rules out a spring listed twice at the other end.
                // EXPECT_DOUBLE_EQ allows four units in the last place against the distance
                // recomputed here.
                ASSERT_NE(l.Index, k);
                const TPDRec& q = m.Points[l.Index];
                int back = 0;
                for (int32_t j = 0; j < q.LinkCount; ++j) back += q.Links[j].Index == k;
                EXPECT_EQ(back, 1);
                EXPECT_DOUBLE_EQ(l.RestLen, std::sqrt(std::pow(q.Pos.x - p.Pos.x, 2) + std::pow(q.Pos.y - p.Pos.y, 2) +
                                                      std::pow(q.Pos.z - p.Pos.z, 2)));
            }
        }
    }
}

TEST(Mesh, TrianglesFaceOutwardAndPointsListTheirOwn) {
    for (const Grid& g : Grids) {
        // A triangle's normal must point along the outward direction at its first corner for
        // Outward and against it for Inward. The trace names only the kind.
        for (host::Winding w : {host::Winding::Outward, host::Winding::Inward}) {
            SCOPED_TRACE(int(g.kind));
            host::Mesh m(g.kind, g.NI, g.NJ, w);
            for (int32_t t = 0; t < m.TriangleCount(); ++t) {
                const TNRec& r = m.Triangles[t];
                const TDbl3D n = Dbl3DNormal(m.Points[r.V0].Pos, m.Points[r.V1].Pos, m.Points[r.V2].Pos);
                const TDbl3D o = OutwardAt(g.kind, m.Points[r.V0].Pos);
                const double dot = n.x * o.x + n.y * o.y + n.z * o.z;
                EXPECT_GT(w == host::Winding::Outward ? dot : -dot, 0.0) << "triangle " << t;
            }
            for (int32_t k = 0; k < m.PointCount(); ++k) {
                const TPDRec& p = m.Points[k];
                // Every point lies on at least one triangle, and each face it lists has it as a
                // corner; whether every triangle is listed somewhere is not checked.
                ASSERT_GT(DynArrayLength(p.Faces), 0);
                for (int32_t i = 0; i < DynArrayLength(p.Faces); ++i) {
                    const TNRec& r = m.Triangles[p.Faces[i]];
                    EXPECT_TRUE(r.V0 == k || r.V1 == k || r.V2 == k);
                }
            }
        }
    }
}
