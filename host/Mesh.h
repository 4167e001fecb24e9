// Host stand-in: builds the mass-spring mesh of a surface grid the way a host
// does, numbered as the write-back reads it, and the surface record itself.
#pragma once

#include <memory>
#include <vector>

#include "tombrel.h"

namespace host {

// Which side the triangle normals of a closed surface face (for a plane:
// Outward is +z). A positive ClothP pushes against the normals.
enum class Winding { Outward, Inward };

// The start position of grid cell (I, J): a unit sphere (row 0 the +z pole),
// a torus of radii 1 and 0.4, a unit cylinder from z = -1 to 1, or the
// square [-1, 1]^2 in the plane z = 0.
TDbl3D GridPosition(TCSType Kind, int32_t NI, int32_t NJ, int32_t I, int32_t J);

// The mass point that stands for cell (I, J), seams and poles held once.
int32_t GridPoint(TCSType Kind, int32_t NI, int32_t NJ, int32_t I, int32_t J);

// Number of distinct mass points of a grid.
int32_t GridPointCount(TCSType Kind, int32_t NI, int32_t NJ);

// The host's records of one mesh: mass points with springs to their grid
// neighbours (listed on both ends, rest lengths from the start positions),
// triangles of the grid's quads (degenerate ones at the poles left out) and
// each point's Faces (ascending). Owns every block it hands to the plug-in.
class Mesh {
public:
    // Closed kinds need NI >= 2 (and a torus NJ >= 2).
    Mesh(TCSType Kind, int32_t NI, int32_t NJ, Winding W = Winding::Outward);
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    TCSType Kind;
    int32_t NI, NJ;
    TPDArray Points = nullptr; // the host's array variables, passed by address
    TNArray Triangles = nullptr;

    int32_t PointCount() const;
    int32_t TriangleCount() const;
    int32_t SpringCount() const; // springs listed, both ends counted

private:
    std::vector<TPDLink> links_;
};

// A surface record with room for NI columns; every byte starts as Fill.
class Surface {
public:
    Surface(TCSType Kind, int32_t NI, int32_t NJ, unsigned char Fill = 0);
    TCSSurface* get() { return reinterpret_cast<TCSSurface*>(bytes_.data()); }
    TCSSurface& operator*() { return *get(); }
    TCSSurface* operator->() { return get(); }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace host
