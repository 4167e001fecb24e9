#include "rtl/SysUtils.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace {

void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | C >> 6);
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += char(0xE0 | C >> 12);
        Out += char(0x80 | (C >> 6 & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | C >> 18);
        Out += char(0x80 | (C >> 12 & 0x3F));
        Out += char(0x80 | (C >> 6 & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

bool IsHighSurrogate(char16_t U) { return U >= 0xD800 && U <= 0xDBFF; }
bool IsLowSurrogate(char16_t U) { return U >= 0xDC00 && U <= 0xDFFF; }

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

std::string Utf16ToUtf8(const char16_t* Text, size_t Count) {
    std::string out;
    out.reserve(Count);
    for (size_t i = 0; i < Count; ++i) {
        const char16_t u = Text[i];
        if (IsHighSurrogate(u) && i + 1 < Count && IsLowSurrogate(Text[i + 1])) {
            AppendUtf8(out, 0x10000 + (char32_t(u - 0xD800) << 10) + (Text[++i] - 0xDC00));
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string StrPas(const char16_t* Str) {
    if (Str == nullptr) return std::string();
    size_t n = 0;
    while (Str[n] != 0) ++n;
    return Utf16ToUtf8(Str, n);
}

const std::string& DecimalSeparator() { return Separator; }
