// The loaded library allocates nothing in a step, in the write-back or in the
// identification calls. This program defines malloc & co over glibc's own
// entry points and exports them (-rdynamic), so every heap allocation of the
// process, also those of the dlopen'ed library and of operator new, passes
// through here and is counted.
#include <gtest/gtest.h>

#include <cstddef>

#include "host/Loader.h"
#include "host/Mesh.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Written from malloc itself, also before main and on any thread.
volatile long Allocations = 0;

// Allocations made while F runs.
template <class F> long Counted(F f) {
    const long before = Allocations;
    f();
    return Allocations - before;
}

} // namespace

extern "C" {
void* malloc(size_t n) {
    __atomic_add_fetch(&Allocations, 1, __ATOMIC_RELAXED);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    __atomic_add_fetch(&Allocations, 1, __ATOMIC_RELAXED);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    __atomic_add_fetch(&Allocations, 1, __ATOMIC_RELAXED);
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    __atomic_add_fetch(&Allocations, 1, __ATOMIC_RELAXED);
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
}

// The counter sees the library's allocations too: a load copies its path (too
// long for a string's own buffer) and builds the reader.
TEST(NoAllocation, TheCounterSeesTheLibrarysAllocations) {
    const TWideChar* path = u"/no/such/directory/settings.ini";
    TClothParam param;
    host::Built();
    EXPECT_GT(Counted([&] { host::Built().PluginExecQM71(&path, nullptr, nullptr, nullptr, &param); }), 0);
}

TEST(NoAllocation, StepOfEachMethod) {
    for (int32_t method : {0, 1, 2}) {
        host::Mesh mesh(cstSphere, 5, 4);
        const TClothParam param{0.5, 5.0, 5.0, 1.0, 500, method};
        host::Built(); // loading allocates, a step must not
        EXPECT_EQ(Counted([&] { host::Built().PluginExecQM72(nullptr, &mesh.Points, &mesh.Triangles, &param); }), 0)
            << "ClothMethod " << method;
    }
}

TEST(NoAllocation, WriteBackOfEachKind) {
    for (TCSType kind : {cstSphere, cstTorus, cstPlane, cstCylinder}) {
        host::Mesh mesh(kind, 4, 3);
        host::Surface surface(kind, 4, 3);
        host::Built();
        EXPECT_EQ(Counted([&] { host::Built().PluginExecQM73(surface.get(), &mesh.Points); }), 0) << int(kind);
    }
}

TEST(NoAllocation, Identification) {
    const TWideChar* texts[4];
    int32_t zero;
    double date;
    host::Built();
    EXPECT_EQ(Counted([&] { host::Built().PluginNameQM7(); }), 0);
    EXPECT_EQ(Counted([&] { host::Built().PluginRgstQM7(&texts[0], &texts[1], &texts[2], &texts[3], &zero, &date); }),
              0);
}
