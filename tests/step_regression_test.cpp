// A regression table: twenty steps of each method on a stirred mesh of each
// surface kind, with a few points' state pinned bit for bit. Both targets
// must give these bits. After a deliberate change of the force model or an
// integrator, the failure message prints the new table in source form.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/scene.h"

namespace {

// One pinned result: the surface kind and ClothMethod that were stepped, the index of the point
// that was read, and that point's Pos and Vel after Steps steps. Rows are compared field by field,
// so kind, method and point must match as well as the bits.
struct Row {
    TCSType kind;
    int32_t method, point;
    TDbl3D Pos, Vel;
};

// Wraps Dbl so that each table entry stays short. Source prints every component as the hex of Bits
// inside X(...), so a reprinted table reads back as the same doubles.
double X(uint64_t u) { return Dbl(u); }

// clang-format off
const std::vector<Row> Pinned = {
    {cstSphere, 0, 1,
     {X(0x3FE67717F0400BC8u), X(0x3F7716D608F072E1u), X(0x3FE6E865275E7520u)},
     {X(0xBF94A5A9A11C6A2Au), X(0xBF7C6E8724EF4058u), X(0xBFA09502596D72C1u)}},
    {cstSphere, 0, 11,
     {X(0xBFE05B2D3E90DC41u), X(0xBFEBDAE8EA73B811u), X(0x3F7E37045B8FBA46u)},
     {X(0x3FB895E180477572u), X(0x3F9E78CAAEF0452Eu), X(0xBFA4D0C6C19DA85Cu)}},
    {cstSphere, 0, 19,
     {X(0x3F93F960004168CEu), X(0x3F8CFC1E39EB96AEu), X(0xBFF005DCC9C712BCu)},
     {X(0xBF83726AA4AF5BD5u), X(0xBFA766C4DAFF499Fu), X(0x3FA4D0494BD4C068u)}},
    {cstSphere, 1, 1,
     {X(0x3FE6778214260D5Fu), X(0x3F772914F094B40Cu), X(0x3FE6E943291F058Du)},
     {X(0xBF94A4B96D6657EFu), X(0xBF7C6CFFA6C6AFC3u), X(0xBFA09544464E51F2u)}},
    {cstSphere, 1, 11,
     {X(0xBFE05B87400FCD5Bu), X(0xBFEBDB81303E05C6u), X(0x3F7E87496133D110u)},
     {X(0x3FB891E4910494C9u), X(0x3F9E83476E679148u), X(0xBFA4D0A13B6D1A3Du)}},
    {cstSphere, 1, 19,
     {X(0x3F93FF7A7491A2BFu), X(0x3F8D1231AB775538u), X(0xBFF005F969BF6632u)},
     {X(0xBF837C5EB23BCD4Bu), X(0xBFA75EA43F1CAE98u), X(0x3FA4CF8E58966D66u)}},
    {cstSphere, 2, 1,
     {X(0x3FE6778213902625u), X(0x3F77291779BAA7FCu), X(0x3FE6E943288F298Fu)},
     {X(0xBF94A4C07735722Du), X(0xBF7C6CE758863478u), X(0xBFA0954317F7403Eu)}},
    {cstSphere, 2, 11,
     {X(0xBFE05B87702CEF95u), X(0xBFEBDB81112E2183u), X(0x3F7E8748E09AC3CAu)},
     {X(0x3FB891E70A12FF0Fu), X(0x3F9E8348C1449D32u), X(0xBFA4D09F25609D5Bu)}},
    {cstSphere, 2, 19,
     {X(0x3F93FF7D4D94EBCAu), X(0x3F8D1247DBBFB48Bu), X(0xBFF005F97D370F28u)},
     {X(0xBF837C333754A748u), X(0xBFA75E93CC360B48u), X(0x3FA4CF866C9C8BF7u)}},
    {cstTorus, 0, 1,
     {X(0x3FE63F69DD82E34Fu), X(0x3FF376584ABF257Du), X(0x3F8406747299B8F8u)},
     {X(0xBF8D38275F742835u), X(0xBFA3CFF4023F776Du), X(0xBF8AE7C6265F20A5u)}},
    {cstTorus, 0, 13,
     {X(0x3FD45CFF37A043FAu), X(0x3FE0C85C7EFD15A3u), X(0xBF59BE07B88B8D32u)},
     {X(0x3FB006C095B54E71u), X(0x3FB09804DB596475u), X(0xBF9EA73CF277A592u)}},
    {cstTorus, 0, 23,
     {X(0x3FDF749EA748B344u), X(0xBFEC01D1594EBB5Cu), X(0xBFD9B16604B305C2u)},
     {X(0xBFA8F88A0DDBC124u), X(0x3F9A90A4BE798D8Cu), X(0xBF846F9114BFA466u)}},
    {cstTorus, 1, 1,
     {X(0x3FE63FB4660F3809u), X(0x3FF376BDB206B7CAu), X(0x3F8424DAAC3DFEA4u)},
     {X(0xBF8D3AADB099D941u), X(0xBFA3D032FF97F252u), X(0xBF8AE4864720B749u)}},
    {cstTorus, 1, 13,
     {X(0x3FD45CD97D936969u), X(0x3FE0C7A61B678D9Fu), X(0xBF5885C15E1DCE46u)},
     {X(0x3FB0035F4B6E6928u), X(0x3FB0981DCAC093A6u), X(0xBF9EA90166A56DA1u)}},
    {cstTorus, 1, 23,
     {X(0x3FDF75047A547108u), X(0xBFEC01BE522440B4u), X(0xBFD9B1CC246442DDu)},
     {X(0xBFA8F22E84A0E0A5u), X(0x3F9A8B9BBBFDEC02u), X(0xBF84649EA8D33384u)}},
    {cstTorus, 2, 1,
     {X(0x3FE63FB461261BA5u), X(0x3FF376BDB75D586Fu), X(0x3F8424D6E39A7E6Bu)},
     {X(0xBF8D3ABD62EED69Eu), X(0xBFA3D02DBA9D776Au), X(0xBF8AE4A0AC604917u)}},
    {cstTorus, 2, 13,
     {X(0x3FD45CD90C9B3FA7u), X(0x3FE0C7A61BBAABCBu), X(0xBF5885D508F1422Eu)},
     {X(0x3FB0035EEA945302u), X(0x3FB0981E367F3D75u), X(0xBF9EA90292D14386u)}},
    {cstTorus, 2, 23,
     {X(0x3FDF7504F1C14DB9u), X(0xBFEC01BE68F8AD50u), X(0xBFD9B1CC2FC0AC57u)},
     {X(0xBFA8F2282729FD57u), X(0x3F9A8B9FEA7FE535u), X(0xBF8464ADDFDE76CAu)}},
    {cstPlane, 0, 1,
     {X(0xBFD5960EE66088D9u), X(0xBFEFCDD075B28B9Eu), X(0x3F8165D0A7E0FBBFu)},
     {X(0x3F539574DD0B2209u), X(0x3F6522A646805F64u), X(0xBFA3265E03DF104Cu)}},
    {cstPlane, 0, 9,
     {X(0xBFD6535E25BAEC6Bu), X(0x3FD4659ADF1C871Au), X(0xBF834350C9442233u)},
     {X(0xBFB1FC8D9FD41931u), X(0xBF9746D58FB6B8B6u), X(0xBFB0C0C625602ABDu)}},
    {cstPlane, 0, 15,
     {X(0x3FF00F371AEADFD5u), X(0x3FF02FE04EB5CA4Du), X(0xBF878A1DD87970B8u)},
     {X(0x3FA1952495E05FB8u), X(0x3FAB9897F293D84Eu), X(0xBFA3069A7AB2585Fu)}},
    {cstPlane, 1, 1,
     {X(0xBFD5961B25C23DC2u), X(0xBFEFCDDDE8B5AB8Cu), X(0x3F81A3F2AC0D3212u)},
     {X(0x3F539E5123182B18u), X(0x3F6524BFBD158D69u), X(0xBFA32659CFF42332u)}},
    {cstPlane, 1, 9,
     {X(0xBFD653B895F5B753u), X(0x3FD465536E844666u), X(0xBF83077B6C999E48u)},
     {X(0xBFB1F8B9F31C9B96u), X(0xBF97407B262F71CAu), X(0xBFB0C002EFCAAE48u)}},
    {cstPlane, 1, 15,
     {X(0x3FF00F44B1838F42u), X(0x3FF02FEE981CB419u), X(0xBF874C2FFE8071F4u)},
     {X(0x3FA191D12B3720F0u), X(0x3FAB9420194DD9FBu), X(0xBFA305F2BF6DB21Bu)}},
    {cstPlane, 2, 1,
     {X(0xBFD5961B27325F4Cu), X(0xBFEFCDDDEA5FCBFAu), X(0x3F81A3F2A4DFBF3Bu)},
     {X(0x3F539E3865D745FEu), X(0x3F6524AA7D1E5F6Bu), X(0xBFA32659E935658Cu)}},
    {cstPlane, 2, 9,
     {X(0xBFD653B83A323811u), X(0x3FD465538ED87DE9u), X(0xBF8307796A7D80F6u)},
     {X(0xBFB1F8BC050AC466u), X(0xBF9740814C5651ACu), X(0xBFB0C003DB46FEDCu)}},
    {cstPlane, 2, 15,
     {X(0x3FF00F44A82D9B12u), X(0x3FF02FEE89E61492u), X(0xBF874C2F16B32974u)},
     {X(0x3FA191D33AD0716Bu), X(0x3FAB9421E115712Bu), X(0xBFA305F374777FF4u)}},
    {cstCylinder, 0, 1,
     {X(0x3FDFB7C97D6B4B54u), X(0x3FEBD82466481EFCu), X(0xBFEFB2E0C6A55FEEu)},
     {X(0xBF7F20DE18090FC0u), X(0xBFA24CBB7B7C106Eu), X(0xBF949722DD41B7B8u)}},
    {cstCylinder, 0, 9,
     {X(0xBFF038D10A9CBDDDu), X(0xBF8DA475E019F357u), X(0xBF813BF321CFEBF6u)},
     {X(0xBFA44BDAB31DF16Cu), X(0xBF943366E43905C6u), X(0xBFA7DBDDE2AEB359u)}},
    {cstCylinder, 0, 17,
     {X(0x3FDF55192CBC3776u), X(0xBFEB749DA0B1D5FCu), X(0x3FF01632CE42A325u)},
     {X(0x3F883783C56D6027u), X(0xBF95DD34DA131E8Du), X(0xBF843B764A858163u)}},
    {cstCylinder, 1, 1,
     {X(0x3FDFB818ED7DC64Fu), X(0x3FEBD8DFCADFB86Eu), X(0xBFEFB242E5C9061Bu)},
     {X(0xBF7F23546B1CB65Cu), X(0xBFA24CC86B0A8EACu), X(0xBF9496DCEF27853Bu)}},
    {cstCylinder, 1, 9,
     {X(0xBFF0393A2DC76763u), X(0xBF8DB1080657DF16u), X(0xBF81185A47192C58u)},
     {X(0xBFA449F6720BCDBBu), X(0xBF9429BBEB367E0Au), X(0xBFA7D7A9D4B7D482u)}},
    {cstCylinder, 1, 17,
     {X(0x3FDF557133DFB369u), X(0xBFEB7567312A322Au), X(0x3FF01681A63DE2B6u)},
     {X(0x3F883CCB47BFB455u), X(0xBF95DA545CAAAB66u), X(0xBF84359DD8B250BFu)}},
    {cstCylinder, 2, 1,
     {X(0x3FDFB818DC871D35u), X(0x3FEBD8DFCFD362F5u), X(0xBFEFB242E9943282u)},
     {X(0xBF7F23811C25615Du), X(0xBFA24CC60DC85327u), X(0xBF9496DFCCA08B37u)}},
    {cstCylinder, 2, 9,
     {X(0xBFF0393A276C3F9Cu), X(0xBF8DB103201B244Bu), X(0xBF811854728C2780u)},
     {X(0xBFA449F4087B07E9u), X(0xBF9429C781916293u), X(0xBFA7D7A916C87B60u)}},
    {cstCylinder, 2, 17,
     {X(0x3FDF557138893448u), X(0xBFEB75672CA32DC1u), X(0x3FF01681A8BC71DCu)},
     {X(0x3F883CB22457670Bu), X(0xBF95DA596A8B06CFu), X(0xBF8435A45C762DB0u)}},
};
// clang-format on

const struct {
    // Picks the mesh that each kind is stirred on. The order of this array fixes the order of the
    // rows in Pinned.
    TCSType kind;
    // Changing NI or NJ changes the point count n, and so the indices that are read, as well as
    // every value.
    int32_t NI, NJ;
} Grids[] = {{cstSphere, 7, 5}, {cstTorus, 7, 5}, {cstPlane, 4, 4}, {cstCylinder, 7, 3}};

// Every pinned value depends on this count. Changing it makes the whole table fail and be
// reprinted.
constexpr int Steps = 20;

// Spells a kind as its enumerator so that a printed row compiles as source. Any value other than
// the first three prints as cstCylinder.
const char* KindName(TCSType k) {
    switch (k) {
    case cstSphere: return "cstSphere";
    case cstTorus: return "cstTorus";
    case cstPlane: return "cstPlane";
    default: return "cstCylinder";
    }
}

// Writes one Row as text in the layout of Pinned: four spaces, then kind, method and point, then
// Pos and Vel, each on its own line indented five spaces, with a trailing comma.
std::string Source(const Row& r) {
    auto v = [](const TDbl3D& d) {
        // The formatted text is 72 characters plus the terminator: three 16-digit hex fields and
        // their X(0x...u), wrappers. That fits in 96.
        char s[96];
        // %016llX pads with zeros to 16 upper-case digits, the table's own spelling, so a
        // reprinted table differs from the old one only where the bits changed.
        std::snprintf(s, sizeof s, "{X(0x%016llXu), X(0x%016llXu), X(0x%016llXu)}", (unsigned long long)Bits(d.x),
                      (unsigned long long)Bits(d.y), (unsigned long long)Bits(d.z));
        return std::string(s);
    };
    return std::string("    {") + KindName(r.kind) + ", " + std::to_string(r.method) + ", " + std::to_string(r.point) +
           ",\n     " + v(r.Pos) + ",\n     " + v(r.Vel) + "},\n";
}

} // namespace

TEST(StepRegression, TwentyStepsOfEveryMethodOnEveryKind) {
    std::vector<Row> actual;
    // The loops nest as kind, then method, then point, the same order as Pinned. Changing the
    // nesting makes rows mismatch even where the bits agree.
    for (const auto& g : Grids)
        for (int32_t m : {0, 1, 2}) {
            // Each method gets its own freshly stirred scene, so no row depends on the steps taken
            // by another method.
            Scene s = Stirred(g.kind, g.NI, g.NJ);
            // The same parameters from StirredParam(m) are passed at each of the Steps steps.
            for (int i = 0; i < Steps; ++i) s.Step(StirredParam(m));
            const int32_t n = s.Count();
            // The middle index has its low bit set. The plane's 16 points give 1, 16/2|1 = 9 and
            // 15, as in its rows, and the sphere's rows (1, 11, 19) come from n = 20.
            for (int32_t k : {1, (n / 2) | 1, n - 1}) // free points
                actual.push_back({g.kind, m, k, s.Points[k].Pos, s.Points[k].Vel});
        }

    // A table of another length fails without any row being looked at. Otherwise the loop stops at
    // the first row that differs.
    bool same = Pinned.size() == actual.size();
    for (size_t i = 0; same && i < actual.size(); ++i) {
        const Row &a = actual[i], &p = Pinned[i];
        same = a.kind == p.kind && a.method == p.method && a.point == p.point && SameBits(a.Pos, p.Pos) &&
               SameBits(a.Vel, p.Vel);
    }
    if (!same) {
        std::string table;
        for (const Row& r : actual) table += Source(r);
        ADD_FAILURE() << "the table now reads:\n" << table;
    }
}
