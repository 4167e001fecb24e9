// The exports of the loaded library: names, identification data, and the
// stack bytes each removes (stdcall on i386).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/Loader.h"
#include "host/Mesh.h"
#include "tests/Bits.h"

// Each of the five plug-in names must resolve through Symbol. The test also checks that the two
// other names, PD2ArUpdate and KP, give null.
TEST(Boundary, ExportsResolveUnderPlainNames) {
    for (const char* name : {"PluginNameQM7", "PluginRgstQM7", "PluginExecQM71", "PluginExecQM72", "PluginExecQM73"})
        EXPECT_NE(host::Built().Symbol(name), nullptr) << name;
    EXPECT_EQ(host::Built().Symbol("PD2ArUpdate"), nullptr);
    EXPECT_EQ(host::Built().Symbol("KP"), nullptr);
}

// Both calls must return the same pointer, so the name is one constant buffer. a[10] being 0
// checks that the terminator follows directly after the ten code units of the text.
TEST(Boundary, NameIsOneConstantText) {
    const TWideChar* a = host::Built().PluginNameQM7();
    const TWideChar* b = host::Built().PluginNameQM7();
    EXPECT_EQ(a, b);
    EXPECT_EQ(host::WideText(a), u"Tombrel,52");
    EXPECT_EQ(a[10], 0);
}

TEST(Boundary, RegisterHandsOutConstantsAndTheDate) {
    const TWideChar* t[4] = {};
    // The outputs are seeded with -12345 and a NaN, so a call that leaves them unwritten fails the
    // checks that follow.
    int32_t zero = -12345;
    double date = std::nan("7");
    const int32_t result = host::Built().PluginRgstQM7(&t[0], &t[1], &t[2], &t[3], &zero, &date);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host::WideText(t[0]), u"JB7");
    EXPECT_EQ(host::WideText(t[1]), u"-TMBR");
    // The third text only has to be present and non-empty; its content is not fixed here.
    ASSERT_NE(t[2], nullptr);
    EXPECT_FALSE(host::WideText(t[2]).empty());
    EXPECT_EQ(host::WideText(t[3]), u"PG_Tombrel");
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(Bits(date), 0x40E4055300DA740Eu); // 2012-04-03 14:15:09.000

    // The same addresses on every call.
    const TWideChar* u[4] = {};
    // Resetting zero to 77 shows that the second call writes 0 again instead of leaving the value
    // it found.
    zero = 77;
    host::Built().PluginRgstQM7(&u[0], &u[1], &u[2], &u[3], &zero, &date);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i], u[i]);
    EXPECT_EQ(zero, 0);
}

#if defined(__i386__)
// Used below to call fn with the n words of args on a stack offset by skew, returning the bytes
// the callee removed; each expectation is 4 times the argument count, e.g. 6 words give 24.
extern "C" int32_t StackBytesRemoved(void* fn, const uint32_t* args, int32_t n, int32_t skew);

// Each export removes exactly its argument bytes, and works from a stack that
// is only 4-byte aligned, as a stdcall host may leave it.
TEST(Boundary, EachExportRemovesItsArgumentBytes) {
    const TWideChar* texts[4];
    int32_t zero;
    double date;
    const uint32_t rgst[6] = {uint32_t(&texts[0]), uint32_t(&texts[1]), uint32_t(&texts[2]),
                              uint32_t(&texts[3]), uint32_t(&zero),     uint32_t(&date)};
    const std::u16string path = u"/nonexistent/tombrel.ini";
    const TWideChar* pathText = path.c_str();
    TClothParam loaded;
    // The path names no file. The middle three words are filler, and the ClothT0 of 500 checked
    // later is the value the record gets without a file.
    const uint32_t load[5] = {uint32_t(&pathText), 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, uint32_t(&loaded)};
    host::Mesh mesh(cstSphere, 9, 5);
    host::Surface surface(cstSphere, 9, 5);
    TClothParam param{0.5, 5.0, 5.0, 1.0, 500, 0};
    const uint32_t step[4] = {0xDEADBEEF, uint32_t(&mesh.Points), uint32_t(&mesh.Triangles), uint32_t(&param)};
    const uint32_t back[2] = {uint32_t(surface.get()), uint32_t(&mesh.Points)};

    // Skews 0, 4, 8 and 12 put the stack at every 4-byte offset within 16 bytes.
    for (int32_t skew : {0, 4, 8, 12}) {
        SCOPED_TRACE(skew);
        EXPECT_EQ(StackBytesRemoved(host::Built().Symbol("PluginNameQM7"), nullptr, 0, skew), 0);
        EXPECT_EQ(StackBytesRemoved(host::Built().Symbol("PluginRgstQM7"), rgst, 6, skew), 24);
        EXPECT_EQ(StackBytesRemoved(host::Built().Symbol("PluginExecQM71"), load, 5, skew), 20);
        EXPECT_EQ(loaded.ClothT0, 500);
        // Every ClothMethod value 0, 1 and 2 is stepped, so each method must remove the same 16
        // bytes.
        for (int32_t method : {0, 1, 2}) {
            param.ClothMethod = method;
            EXPECT_EQ(StackBytesRemoved(host::Built().Symbol("PluginExecQM72"), step, 4, skew), 16);
        }
        EXPECT_EQ(StackBytesRemoved(host::Built().Symbol("PluginExecQM73"), back, 2, skew), 8);
    }
}
#endif
