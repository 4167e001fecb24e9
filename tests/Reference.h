// The rounding rules of the normals and the force model written out a second
// time, apart from the library's code, for seeded random sweeps. Each
// assignment to a double is one stored value; everything inside it is long
// double. The pinned tables check this against exact values too.
#pragma once

#include <cmath>
#include <vector>

#include "tombrel.h"

namespace ref {

using LD = long double;

inline double Length(const TDbl3D& a) { return double(std::sqrt(((LD)a.x * a.x + (LD)a.y * a.y) + (LD)a.z * a.z)); }

inline TDbl3D Unit(const TDbl3D& a) {
    const double len = Length(a);
    if (!(len > 0.0)) return {0.0, 0.0, 0.0};
    return {double(a.x / (LD)len), double(a.y / (LD)len), double(a.z / (LD)len)};
}

inline TDbl3D Difference(const TDbl3D& a, const TDbl3D& b) {
    return {double((LD)a.x - b.x), double((LD)a.y - b.y), double((LD)a.z - b.z)};
}

inline TDbl3D Scaled(const TDbl3D& a, double s) {
    return {double((LD)a.x * s), double((LD)a.y * s), double((LD)a.z * s)};
}

inline TDbl3D TriangleNormal(const TDbl3D& p0, const TDbl3D& p1, const TDbl3D& p2) {
    const TDbl3D u = Unit(Difference(p1, p0)), w = Unit(Difference(p2, p0));
    return {double((LD)u.y * w.z - (LD)u.z * w.y), double((LD)u.z * w.x - (LD)u.x * w.z),
            double((LD)u.x * w.y - (LD)u.y * w.x)};
}

inline TDbl3D VertexNormal(const std::vector<TDbl3D>& normals) {
    TDbl3D sum{0.0, 0.0, 0.0};
    for (const TDbl3D& n : normals) sum = {double((LD)sum.x + n.x), double((LD)sum.y + n.y), double((LD)sum.z + n.z)};
    return Unit(sum);
}

struct Spring {
    TDbl3D other; // position of the spring's other point
    double rest;
};

// The acceleration at stage position q with vertex normal n; *limited tells
// whether the limit applied.
inline TDbl3D Accel(const TDbl3D& q, const std::vector<Spring>& springs, const TDbl3D& n, const TDbl3D& vel,
                    const TClothParam& p, bool* limited = nullptr) {
    TDbl3D g{0.0, 0.0, 0.0};
    for (const Spring& sp : springs) {
        const TDbl3D d = Difference(sp.other, q);
        const double e = double(std::sqrt(((LD)d.x * d.x + (LD)d.y * d.y) + (LD)d.z * d.z) - sp.rest);
        const double s = double((LD)e * (e > 0.0 ? p.ClothK0 : p.ClothK1));
        const TDbl3D f = Scaled(Unit(d), s);
        g = {double((LD)g.x + f.x), double((LD)g.y + f.y), double((LD)g.z + f.z)};
    }
    const LD scale = -0.008, mass = 0.001L, gravity = 0.4L;
    g = {double((LD)n.x * p.ClothP * scale + g.x), double((LD)n.y * p.ClothP * scale + g.y),
         double((LD)n.z * p.ClothP * scale + g.z)};
    TDbl3D a{double(g.x / mass), double(g.y / mass), double(g.z / mass - gravity)};
    const bool limit = Length(a) > 0.48;
    if (limit) a = Scaled(Unit(a), 0.48);
    if (limited) *limited = limit;
    return Difference(a, Scaled(vel, p.ClothC));
}

} // namespace ref
