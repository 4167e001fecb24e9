// Stand-in for the run-time library's SysUtils: string conversion and the
// number format of the user's locale.
#pragma once

#include <cstddef>
#include <string>

// Count UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* Text, size_t Count);

// The UTF-16 text at Str up to its first 16-bit zero, as UTF-8; "" for null.
std::string StrPas(const char16_t* Str);

// The decimal separator of the user's locale, fixed when the library is
// loaded: the radix character of the first of LC_ALL, LC_NUMERIC and LANG that
// is set and not empty, "." when none is or that locale cannot be opened.
const std::string& DecimalSeparator();
