// Stand-in for the run-time library's SysUtils: string conversion and the
// number format of the user's locale.
#pragma once

#include <cstddef>
#include <string>

// The UTF-8 form of Count UTF-16 code units, unit i being Unit(i): returns
// the bytes it takes and writes them to Out unless Out is null, so that a
// first pass can size the buffer exactly. An unpaired surrogate becomes U+FFFD.
template <class UnitAt> size_t Utf16ToUtf8(size_t Count, UnitAt Unit, char* Out) {
    const auto high = [](char32_t U) { return U >= 0xD800 && U <= 0xDBFF; };
    const auto low = [](char32_t U) { return U >= 0xDC00 && U <= 0xDFFF; };
    size_t n = 0;
    const auto put = [&](unsigned Byte) {
        if (Out != nullptr) Out[n] = char(Byte);
        ++n;
    };
    for (size_t i = 0; i < Count; ++i) {
        char32_t c = Unit(i);
        if (high(c) && i + 1 < Count && low(Unit(i + 1)))
            c = 0x10000 + ((c - 0xD800) << 10) + (Unit(++i) - 0xDC00);
        else if (high(c) || low(c))
            c = 0xFFFD;
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | c >> 6);
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | c >> 12);
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | c >> 18);
            put(0x80 | (c >> 12 & 0x3F));
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return n;
}

// The UTF-16 text at Str up to its first 16-bit zero, as UTF-8; "" for null.
std::string StrPas(const char16_t* Str);

// The decimal separator of the user's locale: the radix character of the
// first of LC_ALL, LC_NUMERIC and LANG that is set and not empty when the
// library is loaded, "." when none is or that locale is missing. When memory
// was too short then to tell, calls look that locale up again until one can,
// throwing std::bad_alloc until then; for good when the locale exists but
// glibc may have kept the failure.
std::string DecimalSeparator();
