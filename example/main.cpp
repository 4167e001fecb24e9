// The example host run: loads the library through its exports, builds a
// closed sphere, loads the settings file shipped beside this program, runs
// the steps and prints how the sphere inflates. --obj writes the final
// surface grid as a Wavefront OBJ file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/Loader.h"
#include "host/Mesh.h"

namespace {

struct Options {
    std::string library = TOMBREL_LIBRARY_PATH;
    std::string ini = TOMBREL_EXAMPLE_INI;
    std::string obj;
    int32_t NI = 17, NJ = 9;
    int steps = 300;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: tombrel_example [--grid NIxNJ] [--steps N] [--ini FILE] [--obj FILE]\n"
                         "                       [--library FILE]\n"
                         "  --grid   sphere grid points along I and J (default 17x9; NI from 3, NJ 3 to 257)\n"
                         "  --steps  steps of 0.005 to run (default 300)\n"
                         "  --ini    settings file (default: the example's tombrel.ini)\n"
                         "  --obj    write the final surface grid as a Wavefront OBJ file\n");
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Usage();
        const char* v = argv[++i];
        if (a == "--grid") {
            if (std::sscanf(v, "%dx%d", &o.NI, &o.NJ) != 2) Usage();
        } else if (a == "--steps") {
            if (std::sscanf(v, "%d", &o.steps) != 1) Usage();
        } else if (a == "--ini") {
            o.ini = v;
        } else if (a == "--obj") {
            o.obj = v;
        } else if (a == "--library") {
            o.library = v;
        } else {
            Usage();
        }
    }
    if (o.NI < 3 || o.NJ < 3 || o.NJ > TOMBREL_CS_ROWS || o.steps < 0) Usage();
    return o;
}

// UTF-8 to UTF-16, the form in which the plug-in takes the settings path.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t u = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more && i + k < s.size(); ++k) u = (u << 6) | (s[i + k] & 0x3F);
        i += 1 + more;
        if (u >= 0x10000) {
            out += char16_t(0xD800 + ((u - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            out += char16_t(u);
        }
    }
    return out;
}

// The volume enclosed by the triangles: a sum of signed tetrahedra from the
// origin, negated because the triangles are wound inward.
double Volume(const host::Mesh& m) {
    double v = 0.0;
    for (int32_t t = 0; t < m.TriangleCount(); ++t) {
        const TDbl3D& a = m.Points[m.Triangles[t].V0].Pos;
        const TDbl3D& b = m.Points[m.Triangles[t].V1].Pos;
        const TDbl3D& c = m.Points[m.Triangles[t].V2].Pos;
        v += a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x);
    }
    return -v / 6.0;
}

// The mean distance of the points from their centroid.
double MeanRadius(const host::Mesh& m) {
    const int32_t n = m.PointCount();
    TDbl3D c{0.0, 0.0, 0.0};
    for (int32_t k = 0; k < n; ++k) {
        c.x += m.Points[k].Pos.x / n;
        c.y += m.Points[k].Pos.y / n;
        c.z += m.Points[k].Pos.z / n;
    }
    double r = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const TDbl3D& p = m.Points[k].Pos;
        r += std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z));
    }
    return r / n;
}

// Every grid cell as a vertex and every grid quad as a face, wound
// counter-clockwise as seen from outside (the sphere's J runs downwards).
bool WriteObj(const std::string& path, TCSSurface& s) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "# Tombrel example: sphere %dx%d\n", s.NI, s.NJ);
    for (int32_t J = 0; J < s.NJ; ++J)
        for (int32_t I = 0; I < s.NI; ++I)
            std::fprintf(f, "v %.17g %.17g %.17g\n", s.CP[I][J].x, s.CP[I][J].y, s.CP[I][J].z);
    auto v = [&](int32_t I, int32_t J) { return J * s.NI + I + 1; };
    for (int32_t J = 0; J + 1 < s.NJ; ++J)
        for (int32_t I = 0; I + 1 < s.NI; ++I)
            std::fprintf(f, "f %d %d %d %d\n", v(I, J), v(I, J + 1), v(I + 1, J + 1), v(I + 1, J));
    return std::fclose(f) == 0;
}

int Run(const Options& o) {
    host::Library lib(o.library);
    const std::u16string name = host::WideText(lib.PluginNameQM7());
    std::printf("%s: %s\n", o.library.c_str(), std::string(name.begin(), name.end()).c_str());

    // A positive ClothP pushes each point against its vertex normal, so the
    // triangles are wound inward (clockwise as seen from outside): the push
    // is outward and the sphere inflates until its stretched springs hold it.
    host::Mesh mesh(cstSphere, o.NI, o.NJ, host::Winding::Inward);

    TClothParam param{};
    const std::u16string ini = Utf16(o.ini);
    const TWideChar* path = ini.c_str();
    lib.PluginExecQM71(&path, nullptr, nullptr, nullptr, &param);
    std::printf("settings %s: ClothP %g, ClothK0 %g, ClothK1 %g, ClothC %g, ClothMethod %d\n", o.ini.c_str(),
                param.ClothP, param.ClothK0, param.ClothK1, param.ClothC, param.ClothMethod);

    std::printf("sphere %dx%d: %d points, %d triangles\n\n%6s %10s %12s\n", o.NI, o.NJ, mesh.PointCount(),
                mesh.TriangleCount(), "step", "volume", "mean radius");
    const int every = o.steps >= 10 ? o.steps / 10 : 1;
    for (int step = 0;; ++step) {
        if (step % every == 0 || step == o.steps)
            std::printf("%6d %10.6f %12.6f\n", step, Volume(mesh), MeanRadius(mesh));
        if (step == o.steps) break;
        lib.PluginExecQM72(nullptr, &mesh.Points, &mesh.Triangles, &param);
    }

    host::Surface surface(cstSphere, o.NI, o.NJ);
    lib.PluginExecQM73(surface.get(), &mesh.Points);
    if (!o.obj.empty()) {
        if (!WriteObj(o.obj, *surface)) {
            std::perror(o.obj.c_str());
            return 1;
        }
        std::printf("\nwrote %s\n", o.obj.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tombrel_example: %s\n", e.what());
        return 1;
    }
}
