// Benchmarks of the step and the write-back through the loaded library, and
// the floor: the least arithmetic one spring evaluation needs with the exact
// rounding. Every cost is given per unit of work, so that sizes compare:
//   per_point   time per free point and step;
//   per_spring  time per spring evaluation (springs x 1, 2 or 4 evaluations);
//   per_cell    time per grid cell written back.
// At the end the run prints each step's per_spring cost over the floor's.
// The Within benchmarks time pieces of a step on the largest sphere, per point,
// to show where a step's time goes beyond its springs. The Load benchmarks
// read a large settings file and give the load's peak memory over its size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/Loader.h"
#include "host/Mesh.h"
#include "plugin/Accel.h"

namespace {

struct Grid {
    const char* name;
    TCSType kind;
    int32_t NI, NJ;
};

const Grid Grids[] = {
    {"sphere_17x9", cstSphere, 17, 9},
    {"sphere_65x33", cstSphere, 65, 33},
    {"sphere_257x129", cstSphere, 257, 129},
    {"plane_257x257", cstPlane, 257, 257},
};

struct Method {
    const char* name;
    int32_t ClothMethod;
    int evaluations; // of the force model per free point
};

const Method Methods[] = {{"euler", 0, 1}, {"heun", 1, 2}, {"rk4", 2, 4}};

// The built-in defaults with the method.
TClothParam Defaults(int32_t ClothMethod) {
    TClothParam p;
    ParamDefault(p);
    p.ClothMethod = ClothMethod;
    return p;
}

void FreeWork(const host::Mesh& m, double& points, double& springs) {
    points = springs = 0;
    for (int32_t k = 0; k < m.PointCount(); ++k)
        if (m.Points[k].Fixed == 0) {
            points += 1;
            springs += std::max(m.Points[k].LinkCount, 0);
        }
}

const auto PerUnit = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

// One step of the whole mesh. The mesh moves on from step to step; under
// the limited acceleration it stays finite and the work per step is fixed.
void BM_Step(benchmark::State& state, Grid g, Method mt) {
    host::Mesh m(g.kind, g.NI, g.NJ);
    const TClothParam p = Defaults(mt.ClothMethod);
    double points, springs;
    FreeWork(m, points, springs);
    for (auto _ : state) {
        host::Built().PluginExecQM72(nullptr, &m.Points, &m.Triangles, &p);
        benchmark::ClobberMemory();
    }
    state.counters["per_point"] = benchmark::Counter(points, PerUnit);
    state.counters["per_spring"] = benchmark::Counter(springs * mt.evaluations, PerUnit);
}

// The write-back of every point into the surface's grid.
void BM_WriteBack(benchmark::State& state, Grid g) {
    host::Mesh m(g.kind, g.NI, g.NJ);
    host::Surface s(g.kind, g.NI, g.NJ);
    for (auto _ : state) {
        host::Built().PluginExecQM73(s.get(), &m.Points);
        benchmark::ClobberMemory();
    }
    state.counters["per_cell"] = benchmark::Counter(double(g.NI) * g.NJ, PerUnit);
}

// The floor: the spring loop of one evaluation of every point of the largest
// sphere, with nothing but the arithmetic the exact rounding needs per spring:
//   D = Other - Q                  3 subtractions, each rounded to double
//   q = (Dx*Dx + Dy*Dy) + Dz*Dz    3 multiplies, 2 adds, extended
//   r = sqrt(q)                    the one root: extension and length alike
//   e = r - RestLen, s = e * k     2 operations, each rounded
//   u = D / double(r)              3 divisions, each rounded
//   G = G + u * s                  3 multiplies, 3 adds, each rounded
// It leaves out only what no spring of a sound mesh needs (the zero-length
// case). The point's own position stands for the stage position, and its
// force sum goes to NewPos.
void FloorPass(const TPDArray P, int32_t n, const double K[2]) {
    for (int32_t k = 0; k < n; ++k) {
        const TDbl3D Q = P[k].Pos;
        double gx = 0, gy = 0, gz = 0;
        const TPDLink* L = P[k].Links;
        for (int32_t i = 0; i < P[k].LinkCount; ++i) {
            const TDbl3D& O = P[L[i].Index].Pos;
            const double dx = double(O.x - (long double)Q.x), dy = double(O.y - (long double)Q.y),
                         dz = double(O.z - (long double)Q.z);
            long double q = (long double)dx * dx + (long double)dy * dy;
            q = q + (long double)dz * dz;
            const long double r = Sqrt(q);
            const double e = double(r - L[i].RestLen);
            const double s = double(e * (long double)K[e > 0.0]);
            const double len = double(r);
            if (len > 0.0) {
                const double ux = double(dx / (long double)len), uy = double(dy / (long double)len),
                             uz = double(dz / (long double)len);
                gx = double(gx + (long double)double(ux * (long double)s));
                gy = double(gy + (long double)double(uy * (long double)s));
                gz = double(gz + (long double)double(uz * (long double)s));
            }
        }
        P[k].NewPos = {gx, gy, gz};
    }
}

void BM_Floor(benchmark::State& state) {
    const Grid g = Grids[2];
    host::Mesh m(g.kind, g.NI, g.NJ);
    const TPDArray P = m.Points;
    const int32_t n = m.PointCount();
    TClothParam p = Defaults(2);
    p.ClothK1 = 4.0; // unlike ClothK0, so that a wrong pick shows
    // The stiffness by the sign of the extension, without a branch: the sign
    // is as good as random, and a mispredicted branch costs more than a spring.
    const double K[2] = {p.ClothK1, p.ClothK0}; // [e > 0.0]
    double points, springs;
    FreeWork(m, points, springs);

    // The floor computes the step's spring forces exactly, bit for bit.
    FloorPass(P, n, K);
    for (int32_t k = 0; k < n; ++k) {
        const TDbl3D G = SpringForces(P, P[k], p, [&Q = P[k].Pos]() -> const TDbl3D& { return Q; });
        if (std::memcmp(&G, &P[k].NewPos, sizeof G) != 0) {
            state.SkipWithError("the floor's spring forces differ from the step's");
            return;
        }
    }

    for (auto _ : state) {
        FloorPass(P, n, K);
        benchmark::ClobberMemory();
    }
    state.counters["per_spring"] = benchmark::Counter(springs, PerUnit);
}

// Pieces of a step, per point of the largest sphere: the triangle normals
// (two triangles per point), the vertex normal, and the spring forces of one
// evaluation at the point's position, as the step computes them.
void BM_TriangleNormals(benchmark::State& state) {
    host::Mesh m(cstSphere, 257, 129);
    for (auto _ : state) {
        PNArCalc(m.Points, m.Triangles);
        benchmark::ClobberMemory();
    }
    state.counters["per_point"] = benchmark::Counter(m.PointCount(), PerUnit);
}

void BM_VertexNormals(benchmark::State& state) {
    host::Mesh m(cstSphere, 257, 129);
    PNArCalc(m.Points, m.Triangles);
    for (auto _ : state) {
        for (int32_t k = 0; k < m.PointCount(); ++k) m.Points[k].NewPos = PDNormal(m.Points[k], m.Triangles);
        benchmark::ClobberMemory();
    }
    state.counters["per_point"] = benchmark::Counter(m.PointCount(), PerUnit);
}

void BM_Springs(benchmark::State& state) {
    host::Mesh m(cstSphere, 257, 129);
    const TClothParam p = Defaults(2);
    double points, springs;
    FreeWork(m, points, springs);
    for (auto _ : state) {
        for (int32_t k = 0; k < m.PointCount(); ++k) {
            const TDbl3D& Q = m.Points[k].Pos;
            m.Points[k].NewPos = SpringForces(m.Points, m.Points[k], p, [&Q]() -> const TDbl3D& { return Q; });
        }
        benchmark::ClobberMemory();
    }
    state.counters["per_point"] = benchmark::Counter(points, PerUnit);
    state.counters["per_spring"] = benchmark::Counter(springs, PerUnit);
}

// The settings files of the Load benchmarks: about Bytes long, ending in
// ClothP=2 and ClothC=3 after a body of
//  - Keys: the shortest key lines, "K=1";
//  - Cjk: comment lines of characters that take 3 bytes in UTF-8;
//  - Value: one huge value, of ClothK1.
enum class LoadBody { Keys, Cjk, Value };

std::string SettingsText(size_t Bytes, LoadBody Body, bool Utf16) {
    std::u16string text = u"[Setup]\n";
    const size_t units = Utf16 ? Bytes / 2 : Bytes;
    switch (Body) {
    case LoadBody::Keys:
        while (text.size() < units) text += u"K=1\n";
        break;
    case LoadBody::Cjk:
        while (text.size() < units) text += u";\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D\u4E03\u516B\n";
        break;
    case LoadBody::Value: text += u"ClothK1=0." + std::u16string(units, u'1') + u"\n"; break;
    }
    text += u"ClothP=2\nClothC=3\n";
    std::string bytes;
    if (Utf16) {
        bytes = "\xFF\xFE";
        for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
    } else {
        for (char16_t c : text) bytes += char(c); // ASCII bodies only
    }
    return bytes;
}

// A kB figure of /proc/self/status ("VmRSS", "VmHWM").
long StatusKiB(const char* Field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, std::strlen(Field), Field) == 0) return std::atol(line.c_str() + std::strlen(Field) + 1);
    return -1;
}

// One load of a 100 MB settings file. peak_per_byte: the most memory that a
// load held at once beyond what the process held before it (resident, the
// peak reset before each load), over the file's size.
void BM_Load(benchmark::State& state, LoadBody Body, bool Utf16) {
    char path[] = "/tmp/tombrel-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    size_t size;
    {
        const std::string bytes = SettingsText(100u << 20, Body, Utf16);
        size = bytes.size();
        std::ofstream(path, std::ios::binary) << bytes;
    }
    const std::u16string wide(path, path + std::strlen(path));
    const TWideChar* text = wide.c_str();
    TClothParam p;
    long peak = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const long before = StatusKiB("VmRSS:");
        host::Built().PluginExecQM71(&text, nullptr, nullptr, nullptr, &p);
        peak = std::max(peak, StatusKiB("VmHWM:") - before);
    }
    unlink(path);
    if (p.ClothP != 2.0 || p.ClothC != 3.0) state.SkipWithError("the file's keys were not read");
    state.counters["peak_per_byte"] = double(peak) * 1024 / double(size);
    state.counters["per_byte"] = benchmark::Counter(double(size), PerUnit);
}

// The console report, then each step's per_spring cost over the floor's
// (the least of each run or median, when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const auto c = r.counters.find("per_spring");
            const bool use = r.run_type == Run::RT_Iteration || r.aggregate_name == "median";
            if (!use || r.error_occurred || c == r.counters.end()) continue;
            const std::string name = r.run_name.str();
            auto it = best_.find(name);
            if (it == best_.end()) {
                order_.push_back(name);
                best_[name] = c->second.value;
            } else
                it->second = std::min(it->second, c->second.value);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto floor = best_.find("Floor");
        if (floor == best_.end()) return;
        std::printf("\nper spring evaluation over the floor (%.2f ns):\n", floor->second * 1e9);
        std::sort(order_.begin(), order_.end()); // runs may come interleaved
        for (const std::string& name : order_)
            if (name != "Floor")
                std::printf("  %-32s %6.2f ns  %5.2fx\n", name.c_str(), best_[name] * 1e9, best_[name] / floor->second);
    }

private:
    std::map<std::string, double> best_;
    std::vector<std::string> order_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("Floor", BM_Floor)->Unit(benchmark::kMicrosecond);
    for (const Method& mt : Methods)
        for (const Grid& g : Grids)
            benchmark::RegisterBenchmark((std::string("Step/") + mt.name + "/" + g.name).c_str(), BM_Step, g, mt)
                ->Unit(benchmark::kMicrosecond);
    for (const Grid& g : Grids)
        benchmark::RegisterBenchmark((std::string("WriteBack/") + g.name).c_str(), BM_WriteBack, g)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Within/TriangleNormals", BM_TriangleNormals)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Within/VertexNormals", BM_VertexNormals)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Within/Springs", BM_Springs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Load/utf8_100MB", BM_Load, LoadBody::Keys, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Load/utf16_100MB", BM_Load, LoadBody::Keys, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Load/utf16_cjk_100MB", BM_Load, LoadBody::Cjk, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Load/one_value_100MB", BM_Load, LoadBody::Value, false)
        ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
