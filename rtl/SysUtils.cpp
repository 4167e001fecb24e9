#include "rtl/SysUtils.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace {

// The run-time library's start-up reads the locale once; later changes to the
// environment or to the process's locale do not reach the plug-in.
std::string LocaleDecimalSeparator() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const locale_t loc = newlocale(LC_NUMERIC_MASK, value, locale_t(0));
        if (loc == locale_t(0)) return ".";
        std::string separator = nl_langinfo_l(RADIXCHAR, loc);
        freelocale(loc);
        return separator.empty() ? "." : separator;
    }
    return ".";
}

const std::string Separator = LocaleDecimalSeparator();

} // namespace

std::string StrPas(const char16_t* Str) {
    if (Str == nullptr) return std::string();
    size_t n = 0;
    while (Str[n] != 0) ++n;
    const auto unit = [Str](size_t i) { return Str[i]; };
    std::string out(Utf16ToUtf8(n, unit, nullptr), '\0');
    Utf16ToUtf8(n, unit, out.data());
    return out;
}

const std::string& DecimalSeparator() { return Separator; }
