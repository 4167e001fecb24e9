// The exports under a host's floating-point modes other than the defaults:
// each returns with the x87 control word and MXCSR as it found them, and the
// date comes out the same under 53-bit precision.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <string>
#include <system_error>

#include "host/Loader.h"
#include "host/Mesh.h"
#include "tests/Bits.h"

namespace {

uint16_t X87Control() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void SetX87Control(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
uint32_t Mxcsr() {
    uint32_t csr;
    asm volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}
void SetMxcsr(uint32_t csr) { asm volatile("ldmxcsr %0" : : "m"(csr)); }

// x87 control words, every exception masked:
constexpr uint16_t X87Double = 0x027F;     // 53-bit precision, to nearest
constexpr uint16_t X87TowardZero = 0x0F7F; // 64-bit precision, toward zero

// MXCSR: every exception masked, rounding toward zero, flush-to-zero and
// denormals-are-zero. Its six low bits are exception flags, which the
// arithmetic raises: they are status, not modes.
constexpr uint32_t MxcsrOdd = 0xFFC0;
constexpr uint32_t MxcsrFlags = 0x3F;

// A settings file with no name in the file system: a memory file, which the
// library opens through /proc/self/fd.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& Bytes) : fd_(memfd_create("tombrel.ini", 0)) {
        if (fd_ < 0 || write(fd_, Bytes.data(), Bytes.size()) != ssize_t(Bytes.size()))
            throw std::system_error(errno, std::generic_category(), "memory file");
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::u16string Path() const {
        const std::string p = "/proc/self/fd/" + std::to_string(fd_);
        return std::u16string(p.begin(), p.end());
    }

private:
    int fd_;
};

// Restores the modes the test started with, also after a failed assertion.
class FpModes : public ::testing::Test {
protected:
    void TearDown() override {
        SetX87Control(x87_);
        SetMxcsr(mxcsr_);
    }

    static void Set(uint16_t X87, uint32_t Csr) {
        SetX87Control(X87);
        SetMxcsr(Csr);
    }

private:
    const uint16_t x87_ = X87Control();
    const uint32_t mxcsr_ = Mxcsr();
};

} // namespace

// The processor (here or under the emulator) keeps the modes and they change
// results, so that the tests below are not vacuous.
TEST_F(FpModes, TheModesTakeEffect) {
    volatile long double one = 1.0L, e60 = 0x1p-60L, e70 = 0x1p-70L;
    volatile double d1 = 1.0, d60 = 0x1p-60, least = DBL_MIN, half = 0.5;

    Set(X87Double, MxcsrOdd);
    EXPECT_EQ(X87Control(), X87Double);
    EXPECT_EQ(Mxcsr(), MxcsrOdd);
    EXPECT_EQ(one + e60, one);    // below a 53-bit ulp
    EXPECT_LT(d1 - d60, d1);      // toward zero, not back up to 1
    EXPECT_EQ(least * half, 0.0); // flushed, not subnormal

    Set(X87TowardZero, MxcsrOdd);
    EXPECT_EQ(X87Control(), X87TowardZero);
    EXPECT_GT(one + e60, one); // 64 bits again
    EXPECT_LT(one - e70, one); // toward zero
}

TEST_F(FpModes, EveryExportLeavesBothControlRegistersAsItFoundThem) {
    // The host's records, built under the default modes.
    host::Library& lib = host::Built();
    host::Mesh mesh(cstSphere, 9, 5);
    host::Surface surface(cstSphere, 9, 5);
    const MemoryFile ini("[Setup]\nClothP=2\nClothC=3\nClothT0=7\n");
    const std::u16string path = ini.Path();
    const TWideChar* pathText = path.c_str();

    for (uint16_t x87 : {X87Double, X87TowardZero}) {
        SCOPED_TRACE(testing::Message() << std::hex << "x87 control word 0x" << x87);
        // Runs one export under the modes and checks them afterwards.
        auto keeps = [&](const char* name, auto call) {
            Set(x87, MxcsrOdd);
            call();
            const uint16_t x87After = X87Control();
            const uint32_t mxcsrAfter = Mxcsr();
            EXPECT_EQ(x87After, x87) << name << std::hex << ": 0x" << x87After;
            EXPECT_EQ(mxcsrAfter & ~MxcsrFlags, MxcsrOdd) << name << std::hex << ": 0x" << mxcsrAfter;
        };
        keeps("PluginNameQM7", [&] { lib.PluginNameQM7(); });
        keeps("PluginRgstQM7", [&] {
            const TWideChar* t[4];
            int32_t zero;
            double date;
            lib.PluginRgstQM7(&t[0], &t[1], &t[2], &t[3], &zero, &date);
        });
        TClothParam param{};
        keeps("PluginExecQM71", [&] { lib.PluginExecQM71(&pathText, nullptr, nullptr, nullptr, &param); });
        EXPECT_EQ(param.ClothP, 2.0); // the file was read
        EXPECT_EQ(param.ClothT0, 7);
        for (int32_t method : {0, 1, 2}) {
            param.ClothMethod = method;
            keeps("PluginExecQM72", [&] { lib.PluginExecQM72(nullptr, &mesh.Points, &mesh.Triangles, &param); });
        }
        keeps("PluginExecQM73", [&] { lib.PluginExecQM73(surface.get(), &mesh.Points); });
    }
}

TEST_F(FpModes, DateIsTheSameUnder53BitPrecision) {
    const TWideChar* t[4];
    int32_t zero;
    double date = 0.0;
    Set(X87Double, Mxcsr());
    host::Built().PluginRgstQM7(&t[0], &t[1], &t[2], &t[3], &zero, &date);
    EXPECT_EQ(Bits(date), 0x40E4055300DA740Eu);
}
