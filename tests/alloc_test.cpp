// A step and a write-back allocate nothing: every allocation of the process
// while they run is counted, the loaded library's included (the program's own
// malloc takes the place of the C library's for every module).
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/Loader.h"
#include "host/Mesh.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
bool Counting = false;
int Allocations = 0;
} // namespace

extern "C" void* malloc(size_t n) {
    Allocations += Counting;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    Allocations += Counting;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    Allocations += Counting;
    return __libc_realloc(p, n);
}

TEST(Alloc, StepAndWriteBackAllocateNothing) {
    static host::Library lib(TOMBREL_LIBRARY_PATH);
    host::Mesh m(cstSphere, 33, 17);
    host::Surface s(cstSphere, 33, 17);
    m.Points[5].Fixed = 1;
    for (int32_t method : {0, 1, 2}) {
        const TClothParam p{0.5, 5.0, 4.0, 1.0, 500, method};
        Allocations = 0;
        Counting = true;
        lib.PluginExecQM72(nullptr, &m.Points, &m.Triangles, &p);
        lib.PluginExecQM73(s.get(), &m.Points);
        Counting = false;
        EXPECT_EQ(Allocations, 0) << "method " << method;
    }
    // The counter sees allocations at all.
    Counting = true;
    void* volatile probe = std::malloc(16);
    Counting = false;
    std::free(probe);
    EXPECT_EQ(Allocations, 1);
}
