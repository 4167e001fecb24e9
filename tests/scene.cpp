/*
 * Keeps one mesh in the host's own array format so step tests can edit, copy and renumber it.
 * Points, Triangles and each point's Faces are host dynamic arrays allocated and freed here, while
 * each point's Links points into its vector in links_. Step hands both arrays to PluginExecQM72 by
 * address.
 */
#include "tests/scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/HostArray.h"
#include "rtl/System.h"

// Prints the raw bits of each coordinate, so a failure shows a NaN's payload and the sign of a
// zero.
std::string Hex(const TDbl3D& v) {
    char s[80];
    std::snprintf(s, sizeof s, "{0x%016llX, 0x%016llX, 0x%016llX}", (unsigned long long)Bits(v.x),
                  (unsigned long long)Bits(v.y), (unsigned long long)Bits(v.z));
    return s;
}

Scene::Scene(int32_t points, int32_t triangles)
    : Points(host::DynArrayNew<TPDRec>(points)), Triangles(host::DynArrayNew<TNRec>(triangles)),
      links_(size_t(points)) {}

// q = p copies the source's Links and Faces pointers, and both are then replaced by this Scene's
// own copies. Faces is cleared first because SetFaces frees whatever it finds. Perm must name each
// slot once for every point to be filled.
Scene::Scene(TPDArray From, TNArray Tris, const std::vector<int32_t>& Perm)
    : Scene(DynArrayLength(From), DynArrayLength(Tris)) {
    auto to = [&](int32_t k) { return Perm.empty() ? k : Perm[size_t(k)]; };
    for (int32_t t = 0; t < DynArrayLength(Tris); ++t) {
        Triangles[t] = Tris[t];
        Triangles[t].V0 = to(Tris[t].V0);
        Triangles[t].V1 = to(Tris[t].V1);
        Triangles[t].V2 = to(Tris[t].V2);
    }
    for (int32_t k = 0; k < Count(); ++k) {
        const TPDRec& p = From[k];
        TPDRec& q = Points[to(k)];
        q = p;
        std::vector<TPDLink> L(p.Links, p.Links + (p.LinkCount > 0 ? p.LinkCount : 0));
        for (TPDLink& l : L) l.Index = to(l.Index);
        SetLinks(to(k), L);
        q.Faces = nullptr;
        SetFaces(to(k), std::vector<int32_t>(p.Faces, p.Faces + DynArrayLength(p.Faces)));
    }
}

// Each point's Faces lives apart from the Points array, so it is freed first; Links belong to
// links_.
Scene::~Scene() {
    for (int32_t k = 0; k < Count(); ++k) host::DynArrayFree(Points[k].Faces);
    host::DynArrayFree(Points);
    host::DynArrayFree(Triangles);
}

int32_t Scene::Count() const { return DynArrayLength(Points); }

// Links points into links_[k]'s storage, so a later call for k leaves any kept copy of the old
// pointer dangling.
void Scene::SetLinks(int32_t k, std::vector<TPDLink> L) {
    links_[size_t(k)] = std::move(L);
    Points[k].LinkCount = int32_t(links_[size_t(k)].size());
    Points[k].Links = links_[size_t(k)].empty() ? nullptr : links_[size_t(k)].data();
}

void Scene::SetFaces(int32_t k, const std::vector<int32_t>& F) {
    host::DynArrayFree(Points[k].Faces);
    Points[k].Faces = host::DynArrayNew<int32_t>(int32_t(F.size()));
    for (size_t i = 0; i < F.size(); ++i) Points[k].Faces[i] = F[i];
}

void Scene::Step(const TClothParam& P) {
    host::Built().PluginExecQM72(reinterpret_cast<void*>(uintptr_t(0xDEADBEEF)), &Points, &Triangles, &P);
}

namespace {

// Rounds to the nearest multiple of 2^-20: 1.5 × 2^-20 goes to 2 × 2^-20 under ties-to-even.
double OnGrid(double x) { return std::ldexp(std::nearbyint(std::ldexp(x, 20)), -20); }

} // namespace

Scene Stirred(TCSType Kind, int32_t NI, int32_t NJ) {
    const host::Mesh m(Kind, NI, NJ);
    Scene s(m);
    for (int32_t k = 0; k < s.Count(); ++k) {
        TPDRec& p = s.Points[k];
        // x moves by ((37k mod 11) − 5) × 0.004, so at most 0.02; y moves by at most 0.018 and z
        // by at most 0.01. Rest lengths are only rounded, so springs start stretched or
        // compressed.
        p.Pos = {OnGrid(p.Pos.x + ((k * 37) % 11 - 5) * 0.004), OnGrid(p.Pos.y + ((k * 53) % 7 - 3) * 0.006),
                 OnGrid(p.Pos.z + ((k * 29) % 5 - 2) * 0.005)};
        p.Vel = {((k * 13) % 9 - 4) * 0.02, ((k * 7) % 5 - 2) * -0.03, ((k * 11) % 7 - 3) * 0.01};
        if (k % 6 == 0) {
            // Points 0, 12, 24 and so on get 1; points 6, 18 and so on get 255.
            p.Fixed = k % 12 == 0 ? 1 : 255;
            p.NewVel = {0.125 * k, -0.5, 0.0};
        }
        for (int32_t i = 0; i < p.LinkCount; ++i) p.Links[i].RestLen = OnGrid(p.Links[i].RestLen);
    }
    return s;
}

TClothParam StirredParam(int32_t Method) { return TClothParam{0.06, 0.004, 0.0015, 0.4, 500, Method}; }
