#include "tests/fuzz/SettingsOracle.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Field {
    const char* Key;
    size_t Offset;
    bool IsFloat;
    double FloatDefault;
    int32_t IntegerDefault;
};

// The record's fields with their offsets and built-in defaults.
const Field Fields[] = {
    {"ClothP", 0, true, 0.5, 0},  {"ClothK0", 8, true, 5.0, 0},     {"ClothK1", 16, true, 5.0, 0},
    {"ClothC", 24, true, 1.0, 0}, {"ClothT0", 32, false, 0.0, 500}, {"ClothMethod", 36, false, 0.0, 0},
};

constexpr size_t Used = 40;          // the bytes the plug-in may write
constexpr size_t HostTail = 24;      // the host's bytes after them
constexpr unsigned char Fill = 0xA5; // no field's default, nor a plausible value

// The file's text, one char per code unit: 16-bit units after a UTF-16 mark,
// else bytes (after a UTF-8 mark). Only ASCII matters below; every other
// unit, an odd last byte of UTF-16 among them, is a char above 127 that
// matches nothing.
std::string Text(const uint8_t* d, size_t n) {
    const bool le = n >= 2 && d[0] == 0xFF && d[1] == 0xFE;
    const bool be = n >= 2 && d[0] == 0xFE && d[1] == 0xFF;
    if (!le && !be) {
        const size_t start = n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF ? 3 : 0;
        return std::string(reinterpret_cast<const char*>(d) + start, n - start);
    }
    std::string t;
    for (size_t i = 2; i + 1 < n; i += 2) {
        const unsigned u = le ? d[i] | d[i + 1] << 8 : d[i] << 8 | d[i + 1];
        t += char(u < 128 ? u : 128);
    }
    if (n % 2 != 0) t += char(128);
    return t;
}

std::string Trim(const std::string& s) {
    const auto blank = [](char c) { return (unsigned char)c <= 32; };
    const auto b = std::find_if_not(s.begin(), s.end(), blank);
    const auto e = std::find_if_not(s.rbegin(), std::make_reverse_iterator(b), blank).base();
    return std::string(b, e);
}

bool SameAsciiName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

// Every (key, value) that a line of the text gives: lines end at CR, LF and,
// admitting the text after it too, NUL; blank, comment and header lines give
// none; the first "=" splits.
std::vector<std::pair<std::string, std::string>> KeyValues(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(std::string("\r\n\0", 3), pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';' || (line[0] == '[' && line.back() == ']')) continue;
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return out;
}

const locale_t CLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));

// Whether Bits is what the value may convert to as a floating-point number:
// with "." or "," as the locale's separator, rounded to double once or through
// extended precision. Hex, words and any other text convert to nothing.
bool FloatReading(const std::string& value, uint64_t bits) {
    if (value.empty() || value.find_first_not_of("0123456789+-.,eE") != std::string::npos) return false;
    for (char separator : {'.', ','}) {
        if (value.find(separator == '.' ? ',' : '.') != std::string::npos) continue;
        std::string s = value;
        std::replace(s.begin(), s.end(), ',', '.');
        char* end;
        const double once = strtod_l(s.c_str(), &end, CLocale);
        if (*end != '\0') continue;
        const double twice = double(strtold_l(s.c_str(), &end, CLocale));
        for (double d : {once, twice}) {
            uint64_t b;
            std::memcpy(&b, &d, sizeof b);
            if (b == bits) return true;
        }
    }
    return false;
}

int DigitValue(char c, int base) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : 99;
    return d < base ? d : -1;
}

// Whether Integer is what the value converts to: a sign, then decimal digits
// in the 32-bit range, or "$", "0x", "0X", "x", "X" and hex digits up to
// FFFFFFFF taken as a signed pattern that the sign negates.
bool IntegerReading(const std::string& value, int32_t integer) {
    size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '+' || value[0] == '-')) ++i;
    int base = 10;
    if (value.compare(i, 1, "$") == 0 || value.compare(i, 1, "x") == 0 || value.compare(i, 1, "X") == 0) {
        base = 16;
        i += 1;
    } else if (value.compare(i, 2, "0x") == 0 || value.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    if (i == value.size()) return false;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t n = 0;
    for (; i < value.size(); ++i) {
        const int d = DigitValue(value[i], base);
        if (d < 0) return false;
        n = n * base + d;
        if (n > limit) return false;
    }
    return int32_t(negative ? 0u - uint32_t(n) : uint32_t(n)) == integer;
}

// A directory of this process's own for the settings file, gone at exit.
struct Workspace {
    fs::path Dir, File;
    Workspace() {
        std::string templ = (fs::temp_directory_path() / "tombrel-settings-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        Dir = templ;
        File = Dir / "settings.ini";
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
};

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string CheckSettingsLoad(TPluginExecQM71 Load, const uint8_t* Data, size_t Size) {
    static const Workspace Work;
    {
        std::ofstream out(Work.File, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
    }

    std::vector<unsigned char> record(Used + HostTail, Fill);
    const std::string narrow = Work.File.string();
    const std::u16string path(narrow.begin(), narrow.end());
    const TWideChar* text = path.c_str();
    try {
        Load(&text, nullptr, nullptr, nullptr, reinterpret_cast<TClothParam*>(record.data()));
    } catch (const std::exception& e) {
        return std::string("the load failed: ") + e.what();
    }

    std::string problems;
    const auto pairs = KeyValues(Text(Data, Size));
    for (const Field& f : Fields) {
        uint64_t bits = 0;
        std::memcpy(&bits, &record[f.Offset], f.IsFloat ? 8 : 4);
        uint64_t defaultBits = 0;
        if (f.IsFloat)
            std::memcpy(&defaultBits, &f.FloatDefault, 8);
        else
            std::memcpy(&defaultBits, &f.IntegerDefault, 4);
        bool sound = bits == defaultBits;
        for (const auto& kv : pairs) {
            if (sound) break;
            if (SameAsciiName(kv.first, f.Key))
                sound = f.IsFloat ? FloatReading(kv.second, bits) : IntegerReading(kv.second, int32_t(uint32_t(bits)));
        }
        if (!sound) {
            char line[128];
            std::snprintf(line, sizeof line, "%s holds 0x%llx, neither its default nor a value of the file; ", f.Key,
                          (unsigned long long)bits);
            problems += line;
        }
    }
    if (std::any_of(record.begin() + Used, record.end(), [](unsigned char b) { return b != Fill; }))
        problems += "a byte after the first 40 changed; ";
    if (ReadBytes(Work.File) != std::vector<uint8_t>(Data, Data + Size)) problems += "the file changed; ";
    if (std::distance(fs::directory_iterator(Work.Dir), fs::directory_iterator()) != 1)
        problems += "a file appeared beside the settings file; ";
    return problems;
}
