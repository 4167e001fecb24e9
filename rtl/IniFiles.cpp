#include "rtl/IniFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "rtl/SysUtils.h"

namespace {

// Numbers are converted in the "C" locale once their separator is a point.
const locale_t CLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));

// The error of a load that runs out of memory, made when the library is
// loaded, so that throwing a copy allocates nothing; null when memory was too
// short then.
const std::system_error* MakeOutOfMemoryError() noexcept {
    try {
        static const std::system_error made(ENOMEM, std::generic_category(), "cannot read settings file");
        return &made;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const std::system_error* const OutOfMemoryError = MakeOutOfMemoryError();

// The category of the out-of-memory error when that could not be made. Its
// message is empty, so the error takes no memory, and its codes compare
// as the generic ones: ENOMEM equals std::errc::not_enough_memory.
class TOutOfMemoryCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "Tombrel"; }
    std::string message(int) const override { return std::string(); }
    std::error_condition default_error_condition(int Ev) const noexcept override {
        return std::error_condition(Ev, std::generic_category());
    }
};

const TOutOfMemoryCategory OutOfMemoryCategory;

// ENAMETOOLONG comes for a name longer than the file system allows, which no
// file can have, and for a whole path of PATH_MAX bytes or more, whose names
// may all fit and lead to a file that exists but cannot be opened by it.
bool NameTooLongToExist(const std::string& Path) {
    if (Path.size() < PATH_MAX) return true; // the path was taken: one of its names was not
    for (size_t start = 0; start < Path.size();) {
        const size_t end = std::min(Path.find('/', start), Path.size());
        if (end - start > NAME_MAX) return true;
        start = end + 1;
    }
    return false;
}

// Errors that say the path leads to nothing: a missing entry, a file used as a
// directory, a symbolic link whose target is missing or never reached, a name
// too long for any file to have.
bool NamesNothing(int Err, const std::string& Path) {
    return Err == ENOENT || Err == ENOTDIR || Err == ELOOP || (Err == ENAMETOOLONG && NameTooLongToExist(Path));
}

// True for a regular file, false for a directory; anything else is refused.
bool IsFileToRead(const struct stat& St, const std::string& Path) {
    if (S_ISREG(St.st_mode)) return true;
    if (S_ISDIR(St.st_mode)) return false;
    RaiseReadError(ENXIO, Path);
}

struct FileCloser {
    int Fd;
    ~FileCloser() { close(Fd); }
};

// The file's bytes, up to the end of its text or of the file.
struct TBytes {
    TBuffer Data;
    size_t Size = 0;
};

bool IsUtf16(const char* Data, size_t Size) {
    return Size >= 2 && ((Data[0] == '\xFF' && Data[1] == '\xFE') || (Data[0] == '\xFE' && Data[1] == '\xFF'));
}

// Finds, read by read, whether the bytes so far hold the text's end: a NUL,
// or a zero unit after a UTF-16 mark. Nothing after it is needed.
class TTextEnd {
public:
    bool In(const char* Data, size_t Size) {
        if (Size < 2) return Size == 1 && Data[0] == '\0';
        if (!IsUtf16(Data, Size)) {
            const bool found = std::memchr(Data + Scanned, 0, Size - Scanned) != nullptr;
            Scanned = Size;
            return found;
        }
        Scanned = std::max<size_t>(Scanned, 2);
        for (; Scanned + 1 < Size; Scanned += 2)
            if (Data[Scanned] == '\0' && Data[Scanned + 1] == '\0') return true;
        return false;
    }

private:
    size_t Scanned = 0; // bytes (whole units, in UTF-16) known to hold no end
};

// Bytes of one read, and of the buffer at first: a small file needs no more.
constexpr size_t Chunk = 64 * 1024;

// The first step when the buffer for the whole text is refused; it doubles
// from there. glibc maps blocks of this size on their own, also after the
// process has freed large blocks (its moving threshold stops at 32 MiB), so
// the pages that no read reaches take no memory and growing them moves no
// bytes: what a load holds follows its text, not the file.
constexpr size_t LargeBuffer = 64 << 20;

// Buffer grown to Capacity bytes; false, the buffer as it was, when the
// memory is refused.
bool Grown(TBuffer& Buffer, size_t Capacity) {
    char* grown = static_cast<char*>(std::realloc(Buffer.get(), Capacity));
    if (grown == nullptr) return false;
    (void)Buffer.release(); // realloc has moved or freed it
    Buffer.reset(grown);
    return true;
}

// Bytes moved to a new buffer of Capacity bytes; false, the bytes as they
// were, when the memory is refused. Not realloc: glibc's refuses the last few
// sizes below PTRDIFF_MAX, which malloc gives.
bool Moved(TBytes& Bytes, size_t Capacity) {
    TBuffer moved(static_cast<char*>(std::malloc(Capacity)));
    if (!moved) return false;
    std::memcpy(moved.get(), Bytes.Data.get(), Bytes.Size);
    Bytes.Data = std::move(moved);
    return true;
}

// The bytes of the file at Path; none when the path names no file to read.
// A load reads no further than the size that the file has when it is
// opened, so a file that another process keeps appending to cannot hold it.
TBytes ReadFile(const std::string& Path) {
    if (Path.empty()) return {};
    // Look before opening: opening a FIFO or a device can block or act on it.
    struct stat st;
    if (stat(Path.c_str(), &st) != 0) {
        if (NamesNothing(errno, Path)) return {};
        RaiseReadError(errno, Path);
    }
    if (!IsFileToRead(st, Path)) return {};
    // O_NONBLOCK in case the entry was replaced since the look.
    const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (NamesNothing(errno, Path)) return {};
        RaiseReadError(errno, Path);
    }
    const FileCloser closer{fd};
    if (fstat(fd, &st) != 0) RaiseReadError(errno, Path);
    if (!IsFileToRead(st, Path)) return {};

    const uintmax_t size = uintmax_t(st.st_size);
    const size_t limit = size_t(std::min<uintmax_t>(size, PTRDIFF_MAX)); // the most a buffer may hold
    TBytes bytes;
    size_t capacity = 0;
    TTextEnd end;
    while (bytes.Size < size) {
        if (bytes.Size == capacity) {
            if (capacity == limit) RaiseReadError(EFBIG, Path); // the text is longer than any buffer may be
            // A text that goes on past the first read gets a buffer for all of
            // it at once: that takes address space only, as pages are taken
            // when reads reach them, and needs one free range of it, not two
            // as growing a large one does. Steps only when it is refused (an
            // address-space limit, a file larger than memory).
            size_t next = std::min(capacity == 0 ? Chunk : std::max(2 * capacity, LargeBuffer), limit);
            if (capacity == Chunk && next < limit && Moved(bytes, limit))
                next = limit;
            else if (!Grown(bytes.Data, next))
                throw std::bad_alloc();
            capacity = next;
        }
        const ssize_t n = read(fd, bytes.Data.get() + bytes.Size, std::min(capacity - bytes.Size, Chunk));
        if (n > 0) {
            bytes.Size += size_t(n);
            if (end.In(bytes.Data.get(), bytes.Size)) break;
        } else if (n == 0) {
            break; // the file shrank: its new end
        } else if (errno != EINTR) {
            RaiseReadError(errno, Path);
        }
    }
    return bytes;
}

// UTF-16 units of Bytes (after the mark) up to the first zero unit, as UTF-8;
// an odd last byte is one more unit, U+FFFD.
TBytes Utf16Text(std::string_view Bytes, bool BigEndian) {
    size_t count = 0;
    while (count < Bytes.size() / 2 && (Bytes[2 * count] != 0 || Bytes[2 * count + 1] != 0)) ++count;
    if (count == Bytes.size() / 2 && Bytes.size() % 2 != 0) ++count;
    const auto unit = [Bytes, BigEndian](size_t i) -> char16_t {
        if (2 * i + 1 == Bytes.size()) return u'\uFFFD';
        const unsigned char a = Bytes[2 * i], b = Bytes[2 * i + 1];
        return BigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    };
    TBytes text;
    text.Size = Utf16ToUtf8(count, unit, nullptr);
    if (text.Size == 0) return text;
    text.Data.reset(static_cast<char*>(std::malloc(text.Size)));
    if (!text.Data) throw std::bad_alloc();
    Utf16ToUtf8(count, unit, text.Data.get());
    return text;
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
std::optional<double> FloatValue(std::string_view S, const std::string& Separator) {
    std::string number; // S with a point for the separator, for strtod
    number.reserve(S.size());
    size_t i = 0;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) number += S[i++];
    bool digits = false, point = false;
    while (i < S.size()) {
        if (IsDigit(S[i])) {
            number += S[i++];
            digits = true;
        } else if (!point && S.compare(i, Separator.size(), Separator) == 0) {
            number += '.';
            i += Separator.size();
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
std::optional<int32_t> IntegerValue(std::string_view S) {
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

[[noreturn]] void RaiseReadError(int Err, const std::string& FileName) {
    try {
        throw std::system_error(Err, std::generic_category(), "cannot read settings file \"" + FileName + "\"");
    } catch (const std::bad_alloc&) {
        if (OutOfMemoryError != nullptr) throw *OutOfMemoryError;
        throw std::system_error(ENOMEM, OutOfMemoryCategory);
    }
}

TIniFile::TIniFile(const std::string& FileName) : Separator(DecimalSeparator()) {
    TBytes bytes = ReadFile(FileName);
    std::string_view text(bytes.Data.get(), bytes.Size);
    if (IsUtf16(text.data(), text.size())) {
        bytes = Utf16Text(text.substr(2), text[0] == '\xFE');
        text = std::string_view(bytes.Data.get(), bytes.Size);
    } else {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        text = text.substr(0, text.find('\0'));
    }
    Buffer = std::move(bytes.Data);
    Text = text;
}

std::optional<std::string_view> TIniFile::Value(std::string_view Section, std::string_view Ident) const {
    bool inSection = false;
    for (size_t pos = 0; pos < Text.size();) {
        size_t end = pos;
        while (end < Text.size() && Text[end] != '\n' && Text[end] != '\r') ++end;
        const std::string_view line = Trim(Text.substr(pos, end - pos));
        pos = end + (Text.substr(end, 2) == "\r\n" ? 2 : 1);

        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            if (inSection) return std::nullopt; // later sections of the same name are never searched
            inSection = SameName(Trim(line.substr(1, line.size() - 2)), Section);
            continue;
        }
        const size_t eq = line.find('=');
        if (inSection && eq != std::string_view::npos && SameName(Trim(line.substr(0, eq)), Ident))
            return Trim(line.substr(eq + 1));
    }
    return std::nullopt;
}

double TIniFile::ReadFloat(std::string_view Section, std::string_view Ident, double Default) const {
    const std::optional<std::string_view> v = Value(Section, Ident);
    return v ? FloatValue(*v, Separator).value_or(Default) : Default;
}

int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int32_t Default) const {
    const std::optional<std::string_view> v = Value(Section, Ident);
    return v ? IntegerValue(*v).value_or(Default) : Default;
}
