// Host records of one mesh for the step tests, owned here so that a test can
// edit, copy or renumber them, and the step called through the loaded library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Loader.h"
#include "host/Mesh.h"
#include "rtl/System.h"
#include "tests/Bits.h"

std::string Hex(const TDbl3D& v); // "{0x..., 0x..., 0x...}"

class Scene {
public:
    Scene(int32_t points, int32_t triangles);
    // A copy of the records behind Points and Triangles in which point k
    // becomes point Perm[k] (identity when Perm is empty); every spring and
    // triangle index is renumbered, each point's lists keep their order.
    Scene(TPDArray Points, TNArray Triangles, const std::vector<int32_t>& Perm = {});
    explicit Scene(const host::Mesh& m) : Scene(m.Points, m.Triangles) {}
    Scene(const Scene& s) : Scene(s.Points, s.Triangles) {}
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    int32_t Count() const;
    void SetLinks(int32_t k, std::vector<TPDLink> L);
    void SetFaces(int32_t k, const std::vector<int32_t>& F);

    // One step through PluginExecQM72; its first argument never points anywhere.
    void Step(const TClothParam& P);

    TPDArray Points = nullptr; // the host's array variables, passed by address
    TNArray Triangles = nullptr;

private:
    std::vector<std::vector<TPDLink>> links_;
};

// A mesh of Kind with a non-trivial start: points moved off the grid (springs
// stretched and compressed), velocities, every sixth point pinned (Fixed 1 or
// 255) with a NewVel of the host's. Positions and rest lengths are put on a
// 2^-20 grid, so that the start does not hang on the math library's last bits.
Scene Stirred(TCSType Kind, int32_t NI, int32_t NJ);

// ClothP, ClothK0 != ClothK1 and ClothC small enough that some accelerations
// stay below the limit and springs, pressure and gravity all show.
TClothParam StirredParam(int32_t Method);
