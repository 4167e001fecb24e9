#include "rtl/SysUtils.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace {

// The locale named in the environment: the first of LC_ALL, LC_NUMERIC and
// LANG that is set and not empty; null when none is.
const char* LocaleName() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return nullptr;
}

// The radix character of the locale Name; nullopt when the look-up fails,
// errno telling why.
std::optional<std::string> Radix(const char* Name) {
    const locale_t loc = newlocale(LC_NUMERIC_MASK, Name, locale_t(0));
    if (loc == locale_t(0)) return std::nullopt;
    const struct Free {
        locale_t L;
        ~Free() { freelocale(L); }
    } free{loc};
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    return std::string(*radix != '\0' ? radix : ".");
}

// Whether the locale Name, whose numeric look-up failed, is missing: when
// another of its categories cannot be found either, not for want of memory,
// and memory is to be had after all.
bool IsMissing(const char* Name) {
    errno = 0;
    const locale_t loc = newlocale(LC_CTYPE_MASK, Name, locale_t(0));
    if (loc != locale_t(0)) {
        freelocale(loc);
        return false;
    }
    if (errno == ENOMEM) return false;
    void* probe = std::malloc(1);
    std::free(probe);
    return probe != nullptr;
}

// Set when the locale exists but its numeric look-up failed for short memory
// in a way that glibc may keep: it then fails every later look-up at once.
std::atomic<bool> Unreadable{false};

// The separator of the locale Name: its radix character, "." when it is
// missing; nullopt when memory is too short to tell. Short memory makes glibc
// fail with ENOMEM or, at times, ENOENT, and some such failures it keeps, as
// it keeps a missing locale's. So a failure counts only when a second look-up
// fails too, and not for want of memory; and then the locale is missing only
// when IsMissing says so.
std::optional<std::string> LookUp(const char* Name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        errno = 0;
        if (std::optional<std::string> radix = Radix(Name)) return radix;
    }
    if (errno == ENOMEM) return std::nullopt; // a later look-up may still read it
    if (IsMissing(Name)) return std::string(".");
    Unreadable = true;
    return std::nullopt;
}

// What the start-up learnt. It may run short of memory, and must not fail
// for it: what it cannot learn, the loads try to.
std::string Separator;   // once known
char KeptName[PATH_MAX]; // else the locale to look up again,
bool NameKept = false;   // unless its name was too long to keep

// The run-time library's start-up reads the locale once; later changes to the
// environment or to the process's locale do not reach the plug-in.
bool ReadLocaleAtStartUp() noexcept {
    const char* name = LocaleName();
    try {
        if (name == nullptr) {
            Separator = ".";
            return true;
        }
        if (std::optional<std::string> separator = LookUp(name)) {
            Separator = std::move(*separator);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    const size_t length = std::strlen(name);
    NameKept = length < sizeof KeptName;
    if (NameKept) std::memcpy(KeptName, name, length + 1);
    return false;
}

const bool LocaleRead = ReadLocaleAtStartUp();

// The separator that a load learns when the start-up could not.
std::string LateSeparator() {
    if (!NameKept || Unreadable) throw std::bad_alloc();
    std::optional<std::string> separator = LookUp(KeptName);
    if (!separator) throw std::bad_alloc();
    return std::move(*separator);
}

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

std::string DecimalSeparator() {
    if (LocaleRead) return Separator;
    static const std::string late = LateSeparator(); // made again by the next call after a throw
    return late;
}
