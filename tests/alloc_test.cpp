// The loaded library allocates nothing in a step, in the write-back or in the
// identification calls; a load that runs out of memory fails cleanly, and so
// does opening the library; a long text asks for its buffer at once.
// This program defines malloc & co over glibc's own entry points and exports
// them (-rdynamic), so every heap allocation of the process, also those of the
// dlopen'ed library and of operator new, passes through here: each is
// counted, and a test may make one of them fail.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "host/Loader.h"
#include "host/Mesh.h"
#include "tests/Child.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// Written from malloc itself, also before main and on any thread.
volatile long Allocations = 0;

// The allocation that fails, by its count; 0: none.
volatile long FailAt = 0;

// The first of the allocations that all fail, as when memory stays
// exhausted; 0: none.
volatile long FailFrom = 0;

// Blocks allocated and not freed.
volatile long Live = 0;

// The allocations of 64 KiB or more, by size, while Recording; one of
// RefusedSize bytes (unless 0) fails.
struct LargeAllocation {
    size_t size;
    bool refused;
    bool operator==(const LargeAllocation& o) const { return size == o.size && refused == o.refused; }
    friend std::ostream& operator<<(std::ostream& os, const LargeAllocation& a) {
        return os << a.size << (a.refused ? " refused" : "");
    }
};
volatile bool Recording = false;
LargeAllocation Large[16];
volatile int LargeCount = 0;
volatile size_t RefusedSize = 0;

// Counts one allocation of Size bytes; false when it is one to fail.
bool Allowed(size_t Size) {
    const long n = __atomic_add_fetch(&Allocations, 1, __ATOMIC_RELAXED);
    const bool allowed = n != FailAt && (FailFrom == 0 || n < FailFrom) && (RefusedSize == 0 || Size != RefusedSize);
    if (Recording && Size >= 64 * 1024 && LargeCount < 16) Large[LargeCount++] = {Size, !allowed};
    if (!allowed) errno = ENOMEM;
    return allowed;
}

void* Held(void* P) {
    if (P != nullptr) __atomic_add_fetch(&Live, 1, __ATOMIC_RELAXED);
    return P;
}

// Allocations made while F runs.
template <class F> long Counted(F f) {
    const long before = Allocations;
    f();
    return Allocations - before;
}

} // namespace

extern "C" {
void* malloc(size_t n) { return Allowed(n) ? Held(__libc_malloc(n)) : nullptr; }
void* calloc(size_t n, size_t size) { return Allowed(n * size) ? Held(__libc_calloc(n, size)) : nullptr; }
void* memalign(size_t alignment, size_t n) { return Allowed(n) ? Held(__libc_memalign(alignment, n)) : nullptr; }
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** p, size_t alignment, size_t n) {
    *p = memalign(alignment, n);
    return *p != nullptr ? 0 : ENOMEM;
}
void* realloc(void* p, size_t n) {
    if (!Allowed(n)) return nullptr;
    void* q = __libc_realloc(p, n);
    if (p == nullptr) Held(q);
    if (p != nullptr && n == 0 && q == nullptr) __atomic_sub_fetch(&Live, 1, __ATOMIC_RELAXED); // freed
    return q;
}
void free(void* p) {
    if (p != nullptr) __atomic_sub_fetch(&Live, 1, __ATOMIC_RELAXED);
    __libc_free(p);
}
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

// A new directory in the temporary one, removed with all it holds; no path
// when it cannot be made.
struct TempDir {
    std::string path = (std::filesystem::temp_directory_path() / "tombrel-alloc-XXXXXX").string();
    TempDir() {
        if (mkdtemp(path.data()) == nullptr) path.clear();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// What a host sees of a load that ran short of memory.
struct Outcome {
    bool refused = false; // an allocation was refused
    int err = 0;          // the std::system_error's errno; 0: none; -1: another exception
    std::string fields;
    long leaked = 0; // blocks held after the load that were not before
};

// Loads Path, refusing its n-th allocation, or also every later one when
// memory stays exhausted.
Outcome LoadShortOfMemory(const TWideChar* Path, long n, bool StaysExhausted) {
    TClothParam param{-1.0, -1.0, -1.0, -1.0, -1, -1};
    Outcome o;
    const long live = Live;
    const long refused = Allocations + n;
    (StaysExhausted ? FailFrom : FailAt) = refused;
    try {
        host::Built().PluginExecQM71(&Path, nullptr, nullptr, nullptr, &param);
    } catch (const std::system_error& e) {
        o.err = e.code().value();
    } catch (...) {
        o.err = -1;
    }
    FailAt = FailFrom = 0;
    o.refused = Allocations >= refused;
    o.leaked = Live - live;
    char fields[160];
    std::snprintf(fields, sizeof fields, "%g %g %g %g %d %d", param.ClothP, param.ClothK0, param.ClothK1, param.ClothC,
                  param.ClothT0, param.ClothMethod);
    o.fields = fields;
    return o;
}

// A load that runs out of memory at any of its allocations (the path's copy,
// the reads' buffer, the decoded text, a long value, the error's message), or
// from any of them on, fails as every failed load does: a std::system_error,
// exactly the defaults, nothing leaked. The errno is ENOMEM, or the load's
// own when its error could still be made.
TEST(OutOfMemory, ALoadFailsCleanlyWhenMemoryRunsOut) {
    const TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::string& dir = temp.path;
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    // A value of 70,000 digits, read after ClothP has taken the file's value;
    // in UTF-16, past the first read.
    const std::string text = "[Setup]\nClothP=2\nClothK1=0." + std::string(70000, '1') + "\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : text) utf16 += {c, '\0'};
    ASSERT_EQ(mkfifo((dir + "/settings.fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string path;
        int err;            // of the load with memory enough
        const char* loaded; // fields then
        long allocations;   // at least, of such a load
    };
    const char* const defaults = "0.5 5 5 1 500 0";
    const Case cases[] = {
        {"small file", write("small.ini", "[Setup]\nClothP=2\nClothK1=0.1111111111111111111\n"), 0,
         "2 5 0.111111 1 500 0", 3},
        {"UTF-16 past the first read", write("long.ini", utf16), 0, "2 5 0.111111 1 500 0", 5},
        {"FIFO", dir + "/settings.fifo", ENXIO, defaults, 2},
    };
    host::Built();
    for (bool staysExhausted : {false, true}) {
        for (const Case& c : cases) {
            const std::u16string wide(c.path.begin(), c.path.end());
            const std::string what = std::string(c.name) + (staysExhausted ? ", from allocation " : ", allocation ");
            long n = 1;
            for (;; ++n) {
                const Outcome o = LoadShortOfMemory(wide.c_str(), n, staysExhausted);
                if (!o.refused) {
                    EXPECT_EQ(o.err, c.err) << what << n;
                    EXPECT_EQ(o.fields, c.loaded) << what << n;
                    break;
                }
                EXPECT_TRUE(o.err == ENOMEM || (o.err != 0 && o.err == c.err)) << what << n << ": " << o.err;
                EXPECT_EQ(o.fields, defaults) << what << n;
                EXPECT_EQ(o.leaked, 0) << what << n;
                ASSERT_LT(n, 100);
            }
            EXPECT_GT(n, c.allocations) << c.name << ": allocations of a load";
        }
    }
}

// Opening the library while memory runs short, at any one allocation or from
// any one on, then loading: the open succeeds or returns null and the process
// lives on. With memory back, a load reads the file with the separator of the
// locale named at the open, or fails as a load does; so does every later
// load, leaking nothing; and a load under exhausted memory fails as a load
// does. Each open is in a child of its own, of a copy that this process has
// not loaded.
TEST(OutOfMemory, OpeningTheLibraryNeverEndsTheProcess) {
    const TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::string& dir = temp.path;
    const bool comma = MakeCommaLocale(dir) && std::filesystem::exists(dir + "/de_DE.UTF-8/LC_NUMERIC");
    if (!comma) std::printf("localedef is not installed: no comma locale to test\n");
    const std::string library = dir + "/libTombrel.so";
    std::filesystem::copy_file(TOMBREL_LIBRARY_PATH, library);
    const std::string file = dir + "/settings.ini";
    std::ofstream(file, std::ios::binary) << "[Setup]\nClothP=2,5\nClothK0=2.5\n";
    const std::u16string wide(file.begin(), file.end());

    // A load's outcome: "loaded" or the system_error's errno, the fields, and
    // whether blocks were left that were not before.
    const auto load = [&](TPluginExecQM71 Exec, bool Exhausted) {
        const TWideChar* path = wide.c_str();
        TClothParam param{-1.0, -1.0, -1.0, -1.0, -1, -1};
        const long live = Live;
        if (Exhausted) FailFrom = Allocations + 1;
        std::string result = "loaded";
        try {
            Exec(&path, nullptr, nullptr, nullptr, &param);
        } catch (const std::system_error& e) {
            result = std::to_string(e.code().value());
        }
        FailFrom = 0;
        char fields[160];
        std::snprintf(fields, sizeof fields, " %g %g %g %g %d %d%s", param.ClothP, param.ClothK0, param.ClothK1,
                      param.ClothC, param.ClothT0, param.ClothMethod, Live != live ? " leaked" : "");
        return result + fields;
    };
    const std::string failed = "12 0.5 5 5 1 500 0";
    struct Case {
        const char* locale;
        std::string loaded; // a load that reads the file
    };
    std::vector<Case> cases = {{"C", "loaded 0.5 2.5 5 1 500 0"}};
    if (comma) cases.push_back({"de_DE.UTF-8", "loaded 2.5 5 5 1 500 0"});
    for (const Case& c : cases) {
        for (bool staysExhausted : {false, true}) {
            const std::string what = c.locale + std::string(staysExhausted ? ", from allocation " : ", allocation ");
            long n = 1;
            for (;; ++n) {
                const std::string out = InChild([&]() -> std::string {
                    setenv("LOCPATH", dir.c_str(), 1);
                    setenv("LC_ALL", c.locale, 1);
                    const long refused = Allocations + n;
                    (staysExhausted ? FailFrom : FailAt) = refused;
                    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
                    FailAt = FailFrom = 0;
                    if (Allocations < refused) return "whole";
                    if (handle == nullptr) return "null";
                    const auto exec = reinterpret_cast<TPluginExecQM71>(dlsym(handle, "PluginExecQM71"));
                    // The first load may look up the locale that the open
                    // could not; glibc keeps what that loads.
                    const std::string first = load(exec, false);
                    return first.substr(0, first.find(" leaked")) + "\n" + load(exec, false) + "\n" + load(exec, true);
                });
                if (out == "whole") break;
                if (out == "null") continue;
                const std::string outcome = out.substr(0, out.find('\n'));
                EXPECT_TRUE(outcome == c.loaded || outcome == failed) << what << n << ": " << out;
                EXPECT_EQ(out, outcome + "\n" + outcome + "\n" + failed) << what << n;
                ASSERT_LT(n, 2000);
            }
            EXPECT_GT(n, 1) << what << ": no allocation while opening";
        }
    }
}

// Past its first read of 64 KiB, a load asks for the whole file in one
// allocation: it takes address space only, and needs one free range of that
// size where growing a buffer by realloc needs a second. Only when that one
// is refused does the buffer grow in steps, from 64 MiB. The file is larger than that step but
// cheap: 1 MiB of text, then a hole whose zeros end the text.
TEST(LargeAllocations, APastTheFirstReadAsksForTheWholeFileAtOnce) {
    const TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::string& dir = temp.path;
    std::string text = "[Setup]\nClothP=2\n";
    while (text.size() < (1 << 20)) text += "; a comment line of the settings file\n";
    const std::string file = dir + "/large.ini";
    std::ofstream(file, std::ios::binary) << text << "ClothC=3\n";
    const size_t size = 96 << 20;
    if (truncate(file.c_str(), off_t(size)) != 0) GTEST_SKIP() << "the temporary directory's files cannot be 96 MiB";
    const std::u16string wide(file.begin(), file.end());
    const TWideChar* path = wide.c_str();

    const size_t chunk = 64 << 10, step = 64 << 20;
    struct Case {
        const char* name;
        size_t refused;
        std::vector<LargeAllocation> asked;
    };
    const Case cases[] = {
        {"memory enough", 0, {{chunk, false}, {size, false}}},
        {"the whole file refused", size, {{chunk, false}, {size, true}, {step, false}}},
    };
    host::Built();
    for (const Case& c : cases) {
        TClothParam param{};
        LargeCount = 0;
        RefusedSize = c.refused;
        Recording = true;
        try {
            host::Built().PluginExecQM71(&path, nullptr, nullptr, nullptr, &param);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        Recording = false;
        RefusedSize = 0;
        EXPECT_EQ(std::vector<LargeAllocation>(Large, Large + LargeCount), c.asked) << c.name;
        EXPECT_EQ(param.ClothP, 2.0) << c.name;
        EXPECT_EQ(param.ClothC, 3.0) << c.name;
    }
}
