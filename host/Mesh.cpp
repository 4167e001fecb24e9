/*
 * Builds a host-side mesh from a surface grid. GridPoint maps each cell to a mass point, so seam
 * columns, poles and the torus's closing row share one point, and GridPosition gives each cell's
 * start position. The Mesh constructor derives points, triangles, springs and each point's face
 * list from those two functions. Spring records live in links_, which the points' Links fields
 * point into. The point, triangle and face arrays are host-form dynamic arrays that the destructor
 * frees. Surface is a byte block laid out as a surface record.
 */
#include "host/Mesh.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "host/HostArray.h"

namespace host {

namespace {
const double Pi = 3.14159265358979323846;
}

TDbl3D GridPosition(TCSType Kind, int32_t NI, int32_t NJ, int32_t I, int32_t J) {
    // u and v run from 0 to 1 across the grid; a single column or row sits at 0 instead of
    // dividing by zero.
    const double u = NI > 1 ? double(I) / (NI - 1) : 0.0;
    const double v = NJ > 1 ? double(J) / (NJ - 1) : 0.0;
    switch (Kind) {
    case cstSphere: {
        // t goes from 0 at the +z pole (J = 0) to pi at -z; p makes a full turn, so column NI-1
        // lands on column 0's position.
        const double t = Pi * v, p = 2 * Pi * u;
        return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
    }
    case cstTorus: {
        const double p = 2 * Pi * u, q = 2 * Pi * v, r = 1.0 + 0.4 * std::cos(q);
        return {r * std::cos(p), r * std::sin(p), 0.4 * std::sin(q)};
    }
    case cstCylinder: {
        const double p = 2 * Pi * u;
        return {std::cos(p), std::sin(p), -1.0 + 2.0 * v};
    }
    default: return {-1.0 + 2.0 * u, -1.0 + 2.0 * v, 0.0};
    }
}

int32_t GridPoint(TCSType Kind, int32_t NI, int32_t NJ, int32_t I, int32_t J) {
    switch (Kind) {
    case cstSphere:
        if (J == 0) return 0;
        if (J == NJ - 1) return 1 + (NJ - 2) * (NI - 1);
        // I % (NI-1) folds the last column onto the first: with NI = 4, cell (3, 1) is 1 + 0 + 0 =
        // 1, the same point as (0, 1).
        return 1 + (J - 1) * (NI - 1) + I % (NI - 1);
    case cstTorus: return I % (NI - 1) + (J % (NJ - 1)) * (NI - 1);
    case cstCylinder: return I % (NI - 1) + J * (NI - 1);
    default: return I + J * NI;
    }
}

int32_t GridPointCount(TCSType Kind, int32_t NI, int32_t NJ) {
    switch (Kind) {
    // With NI = 4 and NJ = 5: 2 + 3*3 = 11 points, the last one, 10, being the bottom pole.
    case cstSphere: return NJ >= 2 ? 2 + (NJ - 2) * (NI - 1) : 1;
    case cstTorus: return (NI - 1) * (NJ - 1);
    case cstCylinder: return (NI - 1) * NJ;
    default: return NI * NJ;
    }
}

Mesh::Mesh(TCSType kind, int32_t ni, int32_t nj, Winding w) : Kind(kind), NI(ni), NJ(nj) {
    const int32_t n = GridPointCount(Kind, NI, NJ);
    Points = DynArrayNew<TPDRec>(n);
    // A point takes the position of the first cell that stands for it.
    std::vector<bool> placed(n);
    for (int32_t J = 0; J < NJ; ++J)
        for (int32_t I = 0; I < NI; ++I) {
            const int32_t k = GridPoint(Kind, NI, NJ, I, J);
            // The first cell visited sets the position; a later cell on a seam or pole maps to the
            // same point and leaves it unchanged.
            if (!placed[k]) Points[k].Pos = GridPosition(Kind, NI, NJ, I, J);
            placed[k] = true;
        }

    // Triangles: two per grid quad a=(I,J) b=(I+1,J) c=(I+1,J+1) d=(I,J+1).
    // Along the sphere's J the grid runs from the +z pole downwards, which
    // turns the quad the other way round from the other kinds.
    const bool flip = (Kind == cstSphere) != (w == Winding::Inward);
    std::vector<TNRec> tris;
    for (int32_t J = 0; J + 1 < NJ; ++J)
        for (int32_t I = 0; I + 1 < NI; ++I) {
            const int32_t a = GridPoint(Kind, NI, NJ, I, J), b = GridPoint(Kind, NI, NJ, I + 1, J);
            const int32_t c = GridPoint(Kind, NI, NJ, I + 1, J + 1), d = GridPoint(Kind, NI, NJ, I, J + 1);
            const int32_t t[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto& v : t) {
                // On a pole row, two corners map to the same point, so that triangle would have no
                // area.
                if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue; // a pole corner
                TNRec r{};
                r.V0 = v[0];
                r.V1 = flip ? v[2] : v[1];
                r.V2 = flip ? v[1] : v[2];
                tris.push_back(r);
            }
        }
    Triangles = DynArrayNew<TNRec>(int32_t(tris.size()));
    for (size_t i = 0; i < tris.size(); ++i) Triangles[i] = tris[i];

    // Springs along the grid lines, once per pair of distinct points.
    std::vector<std::vector<int32_t>> partners(n);
    std::set<std::pair<int32_t, int32_t>> seen;
    auto spring = [&](int32_t p, int32_t q) {
        // On a sphere's pole row, the vertical springs from columns 0 and NI-1 reach the same pair
        // of points; seen keeps only one.
        if (p == q || !seen.insert(std::minmax(p, q)).second) return;
        partners[p].push_back(q);
        partners[q].push_back(p);
    };
    for (int32_t J = 0; J < NJ; ++J)
        for (int32_t I = 0; I < NI; ++I) {
            const int32_t p = GridPoint(Kind, NI, NJ, I, J);
            if (I + 1 < NI) spring(p, GridPoint(Kind, NI, NJ, I + 1, J));
            if (J + 1 < NJ) spring(p, GridPoint(Kind, NI, NJ, I, J + 1));
        }
    size_t total = 0;
    for (const auto& v : partners) total += v.size();
    // Reserving the exact total means push_back never reallocates, so the Links pointers taken
    // below stay valid.
    links_.reserve(total);
    for (int32_t k = 0; k < n; ++k) {
        Points[k].LinkCount = int32_t(partners[k].size());
        Points[k].Links = partners[k].empty() ? nullptr : links_.data() + links_.size();
        for (int32_t q : partners[k]) {
            const TDbl3D& A = Points[k].Pos;
            const TDbl3D& B = Points[q].Pos;
            const double dx = B.x - A.x, dy = B.y - A.y, dz = B.z - A.z;
            // Rest lengths come from the start positions, so every spring starts unstretched.
            links_.push_back(TPDLink{q, std::sqrt(dx * dx + dy * dy + dz * dz)});
        }
    }

    // Faces: the triangles around each point, ascending.
    std::vector<std::vector<int32_t>> faces(n);
    // Triangles are visited in ascending order, so each face list comes out ascending.
    for (int32_t t = 0; t < int32_t(tris.size()); ++t)
        for (int32_t v : {tris[t].V0, tris[t].V1, tris[t].V2}) faces[v].push_back(t);
    for (int32_t k = 0; k < n; ++k) {
        Points[k].Faces = DynArrayNew<int32_t>(int32_t(faces[k].size()));
        for (size_t i = 0; i < faces[k].size(); ++i) Points[k].Faces[i] = faces[k][i];
    }
}

Mesh::~Mesh() {
    for (int32_t k = 0; k < PointCount(); ++k) DynArrayFree(Points[k].Faces);
    DynArrayFree(Points);
    DynArrayFree(Triangles);
}

// The element count is read from the header just in front of element 0.
int32_t Mesh::PointCount() const { return Points ? reinterpret_cast<const DynArrayHeader*>(Points)[-1].Length : 0; }
int32_t Mesh::TriangleCount() const {
    return Triangles ? reinterpret_cast<const DynArrayHeader*>(Triangles)[-1].Length : 0;
}
int32_t Mesh::SpringCount() const { return int32_t(links_.size()); }

// Sized for NI + 1 columns, every byte set to Fill, with Kind, NI and NJ then set.
Surface::Surface(TCSType Kind, int32_t NI, int32_t NJ, unsigned char Fill)
    : bytes_(TOMBREL_CS_SIZE(size_t(NI + 1)), Fill) {
    // One spare column past the grid, so that a test can see it untouched.
    TCSSurface& s = *get();
    s.Kind = Kind;
    s.NI = NI;
    s.NJ = NJ;
}

} // namespace host
