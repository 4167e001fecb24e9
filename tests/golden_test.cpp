// Pinned results of whole runs of the step, through the loaded library's
// PluginExecQM72: every byte of the points' state and of the triangles after
// every step, folded into one hash per run. Any change of a single bit in any
// rounding of the step shows here, on both targets alike.
//
// The table of hashes is the reference: when a deliberate change of the
// arithmetic moves them, the test prints the new table in source form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/Loader.h"
#include "host/Mesh.h"

namespace {

// FNV-1a, 64 bits.
struct Hash {
    uint64_t h = 0xCBF29CE484222325u;
    void Add(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 0x100000001B3u;
    }
};

// A small deterministic generator (splitmix64): the same start state on both
// targets, built from integers only.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // A multiple of Step in [-Range, Range] * Step: exact in any double.
    double Offset(int Range, double Step) { return double(int(Next() % uint64_t(2 * Range + 1)) - Range) * Step; }
};

// Rounds to a multiple of 2^-20, so that a last-bit difference between the
// targets' sin and cos never reaches the start state.
double Coarse(double v) { return std::nearbyint(std::ldexp(v, 20)) / 1048576.0; }

struct Case {
    const char* name;
    TCSType kind;
    int32_t NI, NJ;
    host::Winding winding;
    TClothParam param;   // ClothT0 is not read by the step
    double restScale[3]; // spring i's rest length is its start length times restScale[i % 3]
    int posJitter;       // start positions move by up to posJitter / 1024
    int velJitter;       // start velocities up to velJitter / 64
    int pinEvery;        // every pinEvery-th point is pinned (0: none), alternately by 1 and 255
    int steps;
};

using W = host::Winding;

// Settings: ClothP, ClothK0, ClothK1, ClothC, ClothT0, ClothMethod.
const Case Runs[] = {
    // The defaults: pressure, equal stiffness, every acceleration over the limit.
    {"sphere 9x5 rk4 defaults", cstSphere, 9, 5, W::Outward, {0.5, 5, 5, 1, 500, 2}, {1, 1, 1}, 0, 0, 0, 24},
    // Springs stretched and compressed, K0 != K1, negative pressure, pins.
    {"sphere 17x9 rk4", cstSphere, 17, 9, W::Outward, {-0.75, 7, 2.5, 0.3, 0, 2}, {0.9, 1.125, 1}, 3, 2, 7, 12},
    {"sphere 17x9 heun", cstSphere, 17, 9, W::Outward, {-0.75, 7, 2.5, 0.3, 0, 1}, {0.9, 1.125, 1}, 3, 2, 7, 12},
    {"sphere 17x9 euler", cstSphere, 17, 9, W::Outward, {-0.75, 7, 2.5, 0.3, 0, 0}, {0.9, 1.125, 1}, 3, 2, 7, 12},
    {"sphere 17x9 method 3", cstSphere, 17, 9, W::Outward, {-0.75, 7, 2.5, 0.3, 0, 3}, {0.9, 1.125, 1}, 3, 2, 7, 12},
    {"sphere 17x9 method -1", cstSphere, 17, 9, W::Outward, {-0.75, 7, 2.5, 0.3, 0, -1}, {0.9, 1.125, 1}, 3, 2, 7, 2},
    {"sphere 65x33 rk4", cstSphere, 65, 33, W::Outward, {0.5, 5, 5, 1, 500, 2}, {1, 1.03125, 0.96875}, 1, 1, 0, 4},
    {"sphere 33x17 rk4 inward", cstSphere, 33, 17, W::Inward, {1.5, 3, 9, 0, 0, 2}, {1.0625, 0.75, 1}, 5, 0, 11, 6},
    // Soft springs and weak pressure: accelerations on both sides of the limit.
    {"plane 9x9 rk4 soft", cstPlane, 9, 9, W::Outward, {0.02, 2e-5, 1e-5, 0.05, 0, 2}, {0.5, 1.5, 1}, 40, 3, 10, 16},
    {"plane 9x9 heun soft", cstPlane, 9, 9, W::Outward, {0.02, 2e-5, 1e-5, 0.05, 0, 1}, {0.5, 1.5, 1}, 40, 3, 10, 16},
    {"plane 9x9 euler soft", cstPlane, 9, 9, W::Outward, {0.02, 2e-5, 1e-5, 0.05, 0, 0}, {0.5, 1.5, 1}, 40, 3, 10, 16},
    {"plane 16x5 rk4", cstPlane, 16, 5, W::Inward, {-0.3, 4, 4, 2, 0, 2}, {0.8, 1.2, 1}, 8, 1, 4, 10},
    {"torus 13x7 rk4", cstTorus, 13, 7, W::Outward, {0.5, 5, 1, 1, 0, 2}, {1.25, 0.875, 1}, 2, 1, 9, 10},
    {"torus 13x7 heun inward", cstTorus, 13, 7, W::Inward, {0.5, 5, 1, 1, 0, 1}, {1.25, 0.875, 1}, 2, 1, 9, 10},
    {"cylinder 9x6 rk4", cstCylinder, 9, 6, W::Outward, {0.25, 1, 6, 0.5, 0, 2}, {1, 0.95, 1.05}, 6, 2, 5, 10},
    {"cylinder 9x6 euler", cstCylinder, 9, 6, W::Outward, {0.25, 1, 6, 0.5, 0, 1000}, {1, 0.95, 1.05}, 6, 2, 5, 10},
};

// Degenerate states the arithmetic must carry through unchanged: a point on
// top of its neighbour (a spring of length zero), a spring at exactly its rest
// length, negative rest lengths, and a NaN position.
enum Defect { None, Stacked, NaNPoint };

struct Special {
    const char* name;
    Defect defect;
    int method;
};

const Special Specials[] = {
    {"stacked rk4", Stacked, 2}, {"stacked heun", Stacked, 1}, {"stacked euler", Stacked, 0},
    {"nan rk4", NaNPoint, 2},    {"nan heun", NaNPoint, 1},    {"nan euler", NaNPoint, 0},
};

// The hashes of every run, in table order: Runs, then Specials.
const uint64_t Pinned[] = {
    0xC8584DC82FA59250u, // sphere 9x5 rk4 defaults
    0x018EF7F241F870F4u, // sphere 17x9 rk4
    0x0A37A8D313CC912Eu, // sphere 17x9 heun
    0xF1AEF906B21FEE28u, // sphere 17x9 euler
    0xF1AEF906B21FEE28u, // sphere 17x9 method 3
    0xC1036B83C87E60B6u, // sphere 17x9 method -1
    0x86B05BD938DF4F38u, // sphere 65x33 rk4
    0x4E20DBF8CF756398u, // sphere 33x17 rk4 inward
    0xF76AF42AE8494FFAu, // plane 9x9 rk4 soft
    0x13ECA473F5C5398Du, // plane 9x9 heun soft
    0x3E83789FB4F8B9C6u, // plane 9x9 euler soft
    0xA63276C3407C5C60u, // plane 16x5 rk4
    0x7F0679289784ADE5u, // torus 13x7 rk4
    0xDAD09A25C31602B4u, // torus 13x7 heun inward
    0xFA952533B6AE9B90u, // cylinder 9x6 rk4
    0x16747CC3B6A9A617u, // cylinder 9x6 euler
    0x31EDF2DF77ECF9ABu, // stacked rk4
    0x2F27E70B3D37904Du, // stacked heun
    0x17D3DB6B64D87E3Du, // stacked euler
    0xEC8DA8861EB3F532u, // nan rk4
    0xA649AE2DF4A214BBu, // nan heun
    0x315D81633ED24982u, // nan euler
};

// Start state: coarse positions with jitter, rest lengths off the start
// lengths, velocities, pins (the first step commits a pinned point's NewVel,
// so that is set too).
void Prepare(host::Mesh& m, const Case& r, Rng& g) {
    const int32_t n = m.PointCount();
    for (int32_t k = 0; k < n; ++k) {
        TPDRec& p = m.Points[k];
        p.Pos = {Coarse(p.Pos.x) + g.Offset(r.posJitter, 1.0 / 1024),
                 Coarse(p.Pos.y) + g.Offset(r.posJitter, 1.0 / 1024),
                 Coarse(p.Pos.z) + g.Offset(r.posJitter, 1.0 / 1024)};
        p.Vel = {g.Offset(r.velJitter, 1.0 / 64), g.Offset(r.velJitter, 1.0 / 64), g.Offset(r.velJitter, 1.0 / 64)};
        if (r.pinEvery > 0 && k % r.pinEvery == r.pinEvery - 1) {
            p.Fixed = (k / r.pinEvery) % 2 ? 255 : 1;
            p.NewVel = {g.Offset(8, 1.0 / 32), 0.0, -0.0};
        }
    }
    int i = 0;
    for (int32_t k = 0; k < n; ++k) {
        TPDRec& p = m.Points[k];
        for (int32_t s = 0; s < p.LinkCount; ++s, ++i) {
            const TDbl3D& a = p.Pos;
            const TDbl3D& b = m.Points[p.Links[s].Index].Pos;
            const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
            p.Links[s].RestLen = std::sqrt(dx * dx + dy * dy + dz * dz) * r.restScale[i % 3];
        }
    }
}

void Spoil(host::Mesh& m, Defect d) {
    TPDRec* P = m.Points;
    switch (d) {
    case Stacked:
        // Point 1 on point 0; point 2's springs at rest, one below zero.
        P[1].Pos = P[0].Pos;
        P[1].Vel = {0, 0, 0};
        for (int32_t s = 0; s < P[2].LinkCount; ++s) {
            const TDbl3D& b = P[P[2].Links[s].Index].Pos;
            const double dx = b.x - P[2].Pos.x, dy = b.y - P[2].Pos.y, dz = b.z - P[2].Pos.z;
            P[2].Links[s].RestLen = s == 0 ? -0.25 : std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        break;
    case NaNPoint: P[12].Pos.y = std::numeric_limits<double>::quiet_NaN(); break;
    case None: break;
    }
}

uint64_t RunAndHash(host::Mesh& m, const TClothParam& param, int steps) {
    Hash h;
    for (int s = 0; s < steps; ++s) {
        TClothParam p = param; // the step only reads it
        host::Built().PluginExecQM72(nullptr, &m.Points, &m.Triangles, &p);
        for (int32_t k = 0; k < m.PointCount(); ++k) {
            const TPDRec& q = m.Points[k];
            h.Add(&q, offsetof(TPDRec, Fixed) + 1); // Pos, NewPos, Vel, NewVel, Fixed
            h.Add(&q.LinkCount, sizeof q.LinkCount);
        }
        h.Add(m.Triangles, sizeof(TNRec) * size_t(m.TriangleCount()));
    }
    return h.h;
}

} // namespace

TEST(Golden, StepResultsArePinnedBitForBit) {
    std::vector<std::string> names;
    std::vector<uint64_t> got;
    for (const Case& r : Runs) {
        host::Mesh m(r.kind, r.NI, r.NJ, r.winding);
        Rng g{uint64_t(r.NI) * 1000 + uint64_t(r.NJ)};
        Prepare(m, r, g);
        names.push_back(r.name);
        got.push_back(RunAndHash(m, r.param, r.steps));
    }
    // The specials on a small plane under the defaults, with some stretch.
    for (const Special& s : Specials) {
        const Case r{s.name, cstPlane, 5, 5, W::Outward, {0.5, 5, 3, 1, 500, s.method}, {0.9, 1.1, 1}, 4, 1, 0, 6};
        host::Mesh m(r.kind, r.NI, r.NJ, r.winding);
        Rng g{77};
        Prepare(m, r, g);
        Spoil(m, s.defect);
        names.push_back(s.name);
        got.push_back(RunAndHash(m, r.param, r.steps));
    }

    bool same = got.size() == std::size(Pinned);
    for (size_t i = 0; same && i < got.size(); ++i) same = got[i] == Pinned[i];
    if (!same) {
        std::string table = "const uint64_t Pinned[] = {\n";
        for (size_t i = 0; i < got.size(); ++i) {
            char line[128];
            const bool moved = i >= std::size(Pinned) || got[i] != Pinned[i];
            std::snprintf(line, sizeof line, "    0x%016llXu, // %s%s\n", (unsigned long long)got[i], names[i].c_str(),
                          moved ? " (moved)" : "");
            table += line;
        }
        table += "};\n";
        ADD_FAILURE() << "the step's results moved; the actual hashes:\n" << table;
    }
}
