// The example host run: loads the library through its exports, prints its
// identification and writes a sphere's start positions into a surface grid.
#include <cstdio>
#include <string>

#include "host/Loader.h"
#include "host/Mesh.h"

namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : TOMBREL_LIBRARY_PATH;
    host::Library lib(path);

    std::printf("loaded %s\n", path.c_str());
    std::printf("name: %s\n", Narrow(host::WideText(lib.PluginNameQM7())).c_str());
    const TWideChar* t[4];
    int32_t zero;
    double date;
    lib.PluginRgstQM7(&t[0], &t[1], &t[2], &t[3], &zero, &date);
    std::printf("ident: %s | %s | %s | %s | %d | %.8f\n", Narrow(host::WideText(t[0])).c_str(),
                Narrow(host::WideText(t[1])).c_str(), Narrow(host::WideText(t[2])).c_str(),
                Narrow(host::WideText(t[3])).c_str(), zero, date);

    host::Mesh mesh(cstSphere, 17, 9);
    host::Surface surface(cstSphere, 17, 9);
    lib.PluginExecQM73(surface.get(), &mesh.Points);
    std::printf("sphere 17x9: %d points, %d triangles written back; CP[4][4] = (%.6f, %.6f, %.6f)\n",
                mesh.PointCount(), mesh.TriangleCount(), surface->CP[4][4].x, surface->CP[4][4].y,
                surface->CP[4][4].z);
    return 0;
}
