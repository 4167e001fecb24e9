// The loaded library allocates nothing in a step, in the write-back or in the
// identification calls, and a load that runs out of memory fails cleanly.
// This program defines malloc & co over glibc's own entry points and exports
// them (-rdynamic), so every heap allocation of the process, also those of the
// dlopen'ed library and of operator new, passes through here: each is
// counted, and a test may make one of them fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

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

// The allocation that fails, by its count; 0: none.
volatile long FailAt = 0;

// Counts one allocation; false when it is the one to fail.
bool Allowed() {
    if (__atomic_add_fetch(&Allocations, 1, __ATOMIC_RELAXED) != FailAt) return true;
    errno = ENOMEM;
    return false;
}

// Allocations made while F runs.
template <class F> long Counted(F f) {
    const long before = Allocations;
    f();
    return Allocations - before;
}

} // namespace

extern "C" {
void* malloc(size_t n) { return Allowed() ? __libc_malloc(n) : nullptr; }
void* calloc(size_t n, size_t size) { return Allowed() ? __libc_calloc(n, size) : nullptr; }
void* realloc(void* p, size_t n) { return Allowed() ? __libc_realloc(p, n) : nullptr; }
void* memalign(size_t alignment, size_t n) { return Allowed() ? __libc_memalign(alignment, n) : nullptr; }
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

// A load that runs out of memory at any one of its allocations (the path's
// copy, the first read, the whole file, the decoded text, a long value) fails
// as every failed load does: std::system_error ENOMEM, exactly the defaults.
TEST(OutOfMemory, ALoadFailsCleanlyAtEachOfItsAllocations) {
    // UTF-16 past the first read, with a value of 70,000 digits read after
    // ClothP has taken the file's value.
    std::string text = "[Setup]\nClothP=2\nClothK1=0." + std::string(70000, '1') + "\n";
    std::string bytes = "\xFF\xFE";
    for (char c : text) bytes += {c, '\0'};
    std::string path = (std::filesystem::temp_directory_path() / "tombrel-settings-with-a-long-name-XXXXXX").string();
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    const std::unique_ptr<const char, int (*)(const char*)> remove(path.c_str(), unlink);
    ASSERT_TRUE(written);
    const std::u16string wide(path.begin(), path.end());
    const TWideChar* widePath = wide.c_str();
    host::Built();

    long failing = 1;
    for (;; ++failing) {
        TClothParam param{-1.0, -1.0, -1.0, -1.0, -1, -1};
        int err = 0;
        FailAt = Allocations + failing;
        try {
            host::Built().PluginExecQM71(&widePath, nullptr, nullptr, nullptr, &param);
        } catch (const std::system_error& e) {
            err = e.code().value();
        }
        const bool failed = Allocations >= FailAt;
        FailAt = 0;
        char fields[160];
        std::snprintf(fields, sizeof fields, "%g %g %g %g %d %d", param.ClothP, param.ClothK0, param.ClothK1,
                      param.ClothC, param.ClothT0, param.ClothMethod);
        if (!failed) {
            EXPECT_EQ(err, 0);
            EXPECT_STREQ(fields, "2 5 0.111111 1 500 0");
            break;
        }
        EXPECT_EQ(err, ENOMEM) << "allocation " << failing;
        EXPECT_STREQ(fields, "0.5 5 5 1 500 0") << "allocation " << failing;
        ASSERT_LT(failing, 100);
    }
    EXPECT_GE(failing, 5) << "allocations of a load";
}
