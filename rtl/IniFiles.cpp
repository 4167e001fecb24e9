#include "rtl/IniFiles.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "rtl/SysUtils.h"

namespace {

// Numbers are converted in the "C" locale once their separator is a point.
const locale_t CLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));

[[noreturn]] void Fail(int Err, const std::string& Path) {
    throw std::system_error(Err, std::generic_category(), "cannot read settings file \"" + Path + "\"");
}

// Errors that say the path leads to nothing: a missing entry, a file used as a
// directory, a symbolic link whose target is missing or never reached.
bool NamesNothing(int Err) { return Err == ENOENT || Err == ENOTDIR || Err == ELOOP; }

// True for a regular file, false for a directory; anything else is refused.
bool IsFileToRead(const struct stat& St, const std::string& Path) {
    if (S_ISREG(St.st_mode)) return true;
    if (S_ISDIR(St.st_mode)) return false;
    Fail(ENXIO, Path);
}

struct FileCloser {
    int Fd;
    ~FileCloser() { close(Fd); }
};

// The whole file at Path; empty when the path names no file to read.
std::string ReadWholeFile(const std::string& Path) {
    if (Path.empty()) return std::string();
    // Look before opening: opening a FIFO or a device can block or act on it.
    struct stat st;
    if (stat(Path.c_str(), &st) != 0) {
        if (NamesNothing(errno)) return std::string();
        Fail(errno, Path);
    }
    if (!IsFileToRead(st, Path)) return std::string();
    // O_NONBLOCK in case the entry was replaced since the look.
    const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (NamesNothing(errno)) return std::string();
        Fail(errno, Path);
    }
    const FileCloser closer{fd};
    if (fstat(fd, &st) != 0) Fail(errno, Path);
    if (!IsFileToRead(st, Path)) return std::string();

    std::string bytes;
    if (st.st_size > 0) bytes.reserve(size_t(st.st_size));
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, size_t(n));
        } else if (n == 0) {
            return bytes;
        } else if (errno != EINTR) {
            Fail(errno, Path);
        }
    }
}

// UTF-16 bytes after the mark, up to the first zero unit, as UTF-8.
std::string Utf16Text(std::string_view Bytes, bool BigEndian) {
    std::u16string units;
    for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
        const unsigned char a = Bytes[i], b = Bytes[i + 1];
        const char16_t u = BigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
        if (u == 0) return Utf16ToUtf8(units.data(), units.size());
        units += u;
    }
    if (Bytes.size() % 2 != 0) units += u'\uFFFD';
    return Utf16ToUtf8(units.data(), units.size());
}

// The file's text as UTF-8, without its byte-order mark, up to the first NUL.
std::string DecodeText(std::string_view Bytes) {
    if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        Bytes.remove_prefix(3);
    } else if (Bytes.substr(0, 2) == "\xFF\xFE") {
        return Utf16Text(Bytes.substr(2), false);
    } else if (Bytes.substr(0, 2) == "\xFE\xFF") {
        return Utf16Text(Bytes.substr(2), true);
    }
    return std::string(Bytes.substr(0, Bytes.find('\0')));
}

// S without its leading and trailing codes 0..32.
std::string_view Trim(std::string_view S) {
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= 32) S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= 32) S.remove_suffix(1);
    return S;
}

char FoldAscii(char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; }

bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (FoldAscii(A[i]) != FoldAscii(B[i])) return false;
    return true;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

int HexDigit(char C) {
    if (IsDigit(C)) return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// S as a double when it is one whole number in the reader's grammar.
std::optional<double> FloatValue(const std::string& S) {
    const std::string& separator = DecimalSeparator();
    std::string number; // S with a point for the separator, for strtod
    size_t i = 0;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) number += S[i++];
    bool digits = false, point = false;
    while (i < S.size()) {
        if (IsDigit(S[i])) {
            number += S[i++];
            digits = true;
        } else if (!point && S.compare(i, separator.size(), separator) == 0) {
            number += '.';
            i += separator.size();
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return std::nullopt;
    if (i < S.size() && (S[i] == 'E' || S[i] == 'e')) {
        number += S[i++];
        if (i < S.size() && (S[i] == '+' || S[i] == '-')) number += S[i++];
        const size_t first = i;
        while (i < S.size() && IsDigit(S[i])) number += S[i++];
        if (i == first) return std::nullopt;
    }
    if (i != S.size()) return std::nullopt;

    if (CLocale == locale_t(0)) throw std::bad_alloc(); // the start-up ran out of memory
    // glibc's strtod rounds correctly; an underflow gives the rounded
    // subnormal or zero, an overflow an infinity, which gives the default.
    const double value = strtod_l(number.c_str(), nullptr, CLocale);
    if (std::isinf(value)) return std::nullopt;
    return value;
}

// S as a 32-bit integer when it is one whole integer in the reader's grammar.
std::optional<int32_t> IntegerValue(const std::string& S) {
    size_t i = 0;
    const bool negative = !S.empty() && S[0] == '-';
    if (!S.empty() && (S[0] == '+' || S[0] == '-')) ++i;
    size_t prefix = 0;
    if (i < S.size() && (S[i] == '$' || S[i] == 'x' || S[i] == 'X'))
        prefix = 1;
    else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X'))
        prefix = 2;
    i += prefix;
    if (i == S.size()) return std::nullopt;

    const uint32_t base = prefix ? 16 : 10;
    const uint64_t limit = prefix ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t value = 0;
    for (; i < S.size(); ++i) {
        const int digit = prefix ? HexDigit(S[i]) : IsDigit(S[i]) ? S[i] - '0' : -1;
        if (digit < 0) return std::nullopt;
        value = value * base + uint32_t(digit);
        if (value > limit) return std::nullopt;
    }
    // The value is a 32-bit pattern; a sign negates it modulo 2^32.
    const uint32_t bits = negative ? 0u - uint32_t(value) : uint32_t(value);
    return int32_t(bits);
}

} // namespace

TIniFile::TIniFile(const std::string& FileName) {
    const std::string text = DecodeText(ReadWholeFile(FileName));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            Sections.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        const size_t eq = line.find('=');
        if (Sections.empty() || eq == std::string_view::npos) continue;
        Sections.back().Keys.push_back({std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1)))});
    }
}

const std::string* TIniFile::Value(const std::string& Section, const std::string& Ident) const {
    for (const TSection& s : Sections) {
        if (!SameName(s.Name, Section)) continue;
        for (const TKey& k : s.Keys)
            if (SameName(k.Name, Ident)) return &k.Value;
        return nullptr; // later sections of the same name are never searched
    }
    return nullptr;
}

double TIniFile::ReadFloat(const std::string& Section, const std::string& Ident, double Default) const {
    const std::string* v = Value(Section, Ident);
    if (v == nullptr) return Default;
    return FloatValue(*v).value_or(Default);
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
    const std::string* v = Value(Section, Ident);
    if (v == nullptr) return Default;
    return IntegerValue(*v).value_or(Default);
}
