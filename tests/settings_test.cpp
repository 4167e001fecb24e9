// Loading the settings: the reader's rules and conversions through the loaded
// library's PluginExecQM71, what reaches the host when a load fails, the
// locale's decimal separator, and the hard decimal conversions directly
// through the reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/Loader.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"
#include "tests/Bits.h"
#include "tests/Child.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The library takes its decimal separator from the environment when it is
// loaded: here the "C" locale, whose separator is the point.
std::string InPointLocale(const char* Path) {
    setenv("LC_ALL", "C", 1);
    return Path;
}

host::Library& Lib() {
    static host::Library lib(InPointLocale(TOMBREL_LIBRARY_PATH));
    return lib;
}

const TClothParam Defaults{0.5, 5.0, 5.0, 1.0, 500, 0};

// Every bit of the six fields, readably (%a is exact).
std::string Describe(const TClothParam& P) {
    char s[256];
    std::snprintf(s, sizeof s, "P=%a K0=%a K1=%a C=%a T0=%d Method=%d", P.ClothP, P.ClothK0, P.ClothK1, P.ClothC,
                  P.ClothT0, P.ClothMethod);
    return s;
}

// A host's settings record, longer than the plug-in's 40 bytes. It starts as
// a pattern, so the defaults must be stored, and the tail must keep it.
struct HostRecord {
    TClothParam Param;
    unsigned char Tail[24];
    HostRecord() { std::memset(static_cast<void*>(this), 0xA5, sizeof *this); }
    bool TailUntouched() const {
        for (unsigned char b : Tail)
            if (b != 0xA5) return false;
        return true;
    }
};

void Load(const host::Library& L, const TWideChar* Path, HostRecord& R) {
    const TWideChar* path = Path;
    L.PluginExecQM71(&path, nullptr, nullptr, nullptr, &R.Param);
}

std::u16string Wide(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

std::string ReadBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory for one test's files, removed with all it holds.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tombrel-settings-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& Name) const { return path_ + "/" + Name; }
    const std::string& path() const { return path_; }

    std::string Write(const std::string& Name, const std::string& Bytes) const {
        const std::string file = *this / Name;
        std::ofstream(file, std::ios::binary) << Bytes;
        return file;
    }

private:
    std::string path_;
};

// Loads a settings file holding Bytes into a fresh record; the file must be
// byte for byte what it was and the record's tail untouched.
TClothParam LoadText(const std::string& Bytes) {
    TempDir dir;
    const std::string file = dir.Write("settings.ini", Bytes);
    HostRecord r;
    Load(Lib(), Wide(file).c_str(), r);
    EXPECT_EQ(ReadBytes(file), Bytes) << "the file changed";
    EXPECT_TRUE(r.TailUntouched());
    return r.Param;
}

// Text (UTF-8) as UTF-16 with its byte-order mark.
std::string Utf16(const std::string& Text, bool BigEndian) {
    std::string out = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t c = static_cast<unsigned char>(Text[i]);
        if (c >= 0x80) { // the tests' texts hold two- and three-byte sequences only
            const bool three = c >= 0xE0;
            c = three ? (c & 0x0F) << 12 | (Text[i + 1] & 0x3F) << 6 | (Text[i + 2] & 0x3F)
                      : (c & 0x1F) << 6 | (Text[i + 1] & 0x3F);
            i += three ? 2 : 1;
        }
        const char hi = char(c >> 8), lo = char(c & 0xFF);
        out += BigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// ---- The file's structure ---------------------------------------------------

struct TextCase {
    const char* rule;
    std::string text;
    TClothParam expected;
};

TEST(Settings, FileStructure) {
    const TextCase cases[] = {
        {"every key of section Setup is read",
         "[Setup]\nClothP=2\nClothC=3\nClothK0=4\nClothK1=6\nClothT0=7\nClothMethod=1\n",
         {2.0, 4.0, 6.0, 3.0, 7, 1}},
        {"section and key in lower case, spaces around '='", "[setup]\nclothp = 2\n", {2.0, 5.0, 5.0, 1.0, 500, 0}},
        {"a header's name is trimmed, ASCII case folded", "[ \tSETUP ]\nCLOTHP=2\n", {2.0, 5.0, 5.0, 1.0, 500, 0}},
        {"keys above the first header belong to no section",
         "ClothP=2\n[Setup]\nClothC=3\n",
         {0.5, 5.0, 5.0, 3.0, 500, 0}},
        {"a comment after ']' makes no header", "[Setup] ; main\nClothP=2\n", Defaults},
        {"a broken header is an ordinary line of the open section", "[Other]\n[Setup] ;x\nClothP=2\n[Setup\nClothC=3\n",
         Defaults},
        {"';' starts a comment only at the start of a trimmed line; '#' is ordinary",
         "[Setup]\n;ClothP=2\n \t;ClothC=3\n#ClothK0=4\n", Defaults},
        {"a ';' after a value belongs to the value", "[Setup]\nClothC=3 ; note\nClothT0=7;x\n", Defaults},
        {"an empty value leaves the default, and its key was the first", "[Setup]\nClothP=\nClothC=\nClothC=3\n",
         Defaults},
        {"the first '=' splits; the value keeps later ones", "[Setup]\nClothP=2=3\nClothC = =3\n", Defaults},
        {"a line without '=' matches nothing", "[Setup]\nClothP\nClothP 2\nClothP=3\n", {3.0, 5.0, 5.0, 1.0, 500, 0}},
        {"the first key and the first section of a name win",
         "[Setup]\nClothC=2\nClothC=3\n[Other]\nClothP=9\n[SETUP]\nClothC=4\nClothK0=8\n",
         {0.5, 5.0, 5.0, 2.0, 500, 0}},
        {"an empty section name is a section of its own",
         "[]\nClothP=2\n[Setup]\nClothC=3\n",
         {0.5, 5.0, 5.0, 3.0, 500, 0}},
        {"codes 0..32 are trimmed; no-break space and DEL are not",
         "[Setup]\n\x01\x1F ClothP\x0B=\t2 \x1F\nClothC=3\xC2\xA0\nClothK0=\xC2\xA0"
         "4\nClothK1=6\x7F\n",
         {2.0, 5.0, 5.0, 1.0, 500, 0}},
        {"only ASCII letters fold: a Kelvin sign is no K",
         "[Setup]\nCloth\xE2\x84\xAA"
         "0=4\n",
         Defaults},
        {"quotes stay in the value", "[Setup]\nClothP=\"2\"\n", Defaults},
        {"a NUL ends the text", "[Setup]\nClothP=2\n\0ClothC=3\n"s, {2.0, 5.0, 5.0, 1.0, 500, 0}},
        {"bytes not valid in UTF-8 neither end a line nor form a number",
         "[Setup]\n\xE2\x80\nClothP=2\xFF\nClothC=3\n",
         {0.5, 5.0, 5.0, 3.0, 500, 0}},
        {"UTF-16 without a mark reads as UTF-8: its first NUL ends the text",
         Utf16("[Setup]\nClothP=2\n", false).substr(2), Defaults},
        {"a NUL unit ends UTF-16 text", Utf16("[Setup]\nClothP=2\n\0ClothC=3\n"s, false), {2.0, 5.0, 5.0, 1.0, 500, 0}},
        {"an odd last byte of UTF-16 text reads as U+FFFD",
         Utf16("[Setup]\nClothP=2\nClothC=3", true) + "\x01",
         {2.0, 5.0, 5.0, 1.0, 500, 0}},
        {"an empty file", "", Defaults},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Describe(LoadText(c.text)), Describe(c.expected)) << c.rule;
}

TEST(Settings, EncodingsAndLineEndsLoadIdentically) {
    const std::vector<std::string> lines = {"; \xC3\x9C"
                                            "bersicht \xE2\x82\xAC",
                                            "[Setup]",
                                            "ClothP=2.5",
                                            "  ClothK0 = -1E2",
                                            "ClothK1=+7",
                                            "ClothC=.5",
                                            "ClothT0=$FFFFFFFF",
                                            "ClothMethod=0x2"};
    const TClothParam expected{2.5, -100.0, 7.0, 0.5, -1, 2};
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string text;
        for (const std::string& line : lines) text += line + end;
        text.pop_back(); // the last line needs no line end
        for (const std::string& bytes : {text, "\xEF\xBB\xBF" + text, Utf16(text, false), Utf16(text, true)})
            EXPECT_EQ(Describe(LoadText(bytes)), Describe(expected)) << "line end " << int(end[0]);
    }
}

// ---- Conversions ------------------------------------------------------------

// A value written for all four Double keys; nullopt: each keeps its default.
struct FloatCase {
    const char* value;
    std::optional<uint64_t> bits;
};

TEST(Settings, FloatValues) {
    const FloatCase cases[] = {
        {"2.5", 0x4004000000000000}, // the locale's separator is the point
        {"2,5", std::nullopt},       // the comma is not
        {"+7", 0x401C000000000000},
        {"-1E2", 0xC059000000000000},
        {"-1e+2", 0xC059000000000000},
        {"1e-2", 0x3F847AE147AE147B},
        {"1E0005", 0x40F86A0000000000},
        {".5", 0x3FE0000000000000}, // the separator may stand first
        {"5.", 0x4014000000000000}, // or last
        {"-.5e1", 0xC014000000000000},
        {"007.50", 0x401E000000000000},
        {"0", 0x0000000000000000},
        {"-0", 0x8000000000000000},
        {"1e-400", 0x0000000000000000}, // underflow rounds to zero
        {"-1e-400", 0x8000000000000000},
        {"1e400", std::nullopt}, // overflow keeps the default
        {"-1e400", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"e5", std::nullopt},
        {".e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1e2.5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1..2", std::nullopt},
        {"1 000", std::nullopt},
        {"1,000.5", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-INF", std::nullopt},
        {"nan", std::nullopt},
        {"2d", std::nullopt},
        {"2;c", std::nullopt},
        {"\xD9\xA2", std::nullopt}, // an Arabic-Indic digit two
    };
    for (const FloatCase& c : cases) {
        const std::string v = c.value;
        const TClothParam p =
            LoadText("[Setup]\nClothP=" + v + "\nClothC=" + v + "\nClothK0=" + v + "\nClothK1=" + v + "\n");
        TClothParam expected = Defaults;
        if (c.bits) {
            double d;
            std::memcpy(&d, &*c.bits, sizeof d);
            expected.ClothP = expected.ClothC = expected.ClothK0 = expected.ClothK1 = d;
        }
        EXPECT_EQ(Describe(p), Describe(expected)) << "value \"" << v << "\"";
    }
}

// A value written for both Integer keys; nullopt: each keeps its default.
struct IntegerCase {
    const char* value;
    std::optional<int32_t> expected;
};

TEST(Settings, IntegerValues) {
    const IntegerCase cases[] = {
        {"2", 2},
        {"0x2", 2},
        {"0X1f", 31},
        {"x10", 16},
        {"X10", 16},
        {"$FFFFFFFF", -1}, // a signed 32-bit pattern
        {"$ffffffff", -1},
        {"$0000000000FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$100000000", std::nullopt},
        {"-$1", -1}, // a sign negates the hexadecimal value
        {"-$FFFFFFFF", 1},
        {"-$80000000", INT32_MIN},
        {"+$10", 16},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"-2147483649", std::nullopt},
        {"0002147483647", INT32_MAX}, // leading zeros stay decimal
        {"010", 10},
        {"-0", 0},
        {"+5", 5},
        {"99999999999999999999", std::nullopt},
        {"2.0", std::nullopt},
        {"1e2", std::nullopt},
        {"$", std::nullopt}, // a lone prefix
        {"0x", std::nullopt},
        {"-X", std::nullopt},
        {"-", std::nullopt},
        {"$-1", std::nullopt},
        {"0x1g", std::nullopt},
        {"00x5", std::nullopt},
        {"5 5", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        const std::string v = c.value;
        const TClothParam p = LoadText("[Setup]\nClothT0=" + v + "\nClothMethod=" + v + "\n");
        TClothParam expected = Defaults;
        if (c.expected) expected.ClothT0 = expected.ClothMethod = *c.expected;
        EXPECT_EQ(Describe(p), Describe(expected)) << "value \"" << v << "\"";
    }
}

// ---- Paths and repeated loads -----------------------------------------------

TEST(Settings, PathsThatNameNoFileGiveTheDefaults) {
    TempDir dir;
    dir.Write("settings.ini", "[Setup]\nClothP=2\n");
    fs::create_symlink(dir / "gone.ini", dir / "dangling");
    fs::create_symlink(dir / "loop", dir / "loop");
    const std::u16string paths[] = {u"", Wide(dir / "missing.ini"), Wide(dir.path()), Wide(dir / "dangling"),
                                    Wide(dir / "loop"), Wide(dir / "settings.ini/x"),
                                    Wide(dir / std::string(256, 'n')), // longer than any name may be
                                    // such a name in a path too long to open, too
                                    Wide(dir / std::string(256, 'n') + std::string(4096, '/') + "settings.ini")};
    for (const std::u16string& path : paths) {
        HostRecord r;
        EXPECT_NO_THROW(Load(Lib(), path.c_str(), r));
        EXPECT_EQ(Describe(r.Param), Describe(Defaults)) << std::string(path.begin(), path.end());
        EXPECT_TRUE(r.TailUntouched());
    }
    HostRecord r;
    Load(Lib(), nullptr, r); // a null pointer is the empty path
    EXPECT_EQ(Describe(r.Param), Describe(Defaults));
    EXPECT_FALSE(fs::exists(dir / "missing.ini"));
    EXPECT_FALSE(fs::exists(dir / "gone.ini"));
}

TEST(Settings, PathIsUtf8AndSymbolicLinksAreFollowed) {
    TempDir dir;
    dir.Write("\xC3\x9C\xF0\x9F\x98\x80.ini", "[Setup]\nClothP=2\n");
    fs::create_symlink(dir / "\xC3\x9C\xF0\x9F\x98\x80.ini", dir / "link");
    for (const std::u16string& path : {Wide(dir.path()) + u"/\u00DC\U0001F600.ini", Wide(dir / "link")}) {
        HostRecord r;
        Load(Lib(), path.c_str(), r);
        EXPECT_EQ(r.Param.ClothP, 2.0);
    }
}

TEST(Settings, EveryLoadStartsFromTheDefaults) {
    TempDir dir;
    const std::u16string first = Wide(dir.Write("a.ini", "[Setup]\nClothC=3\nClothMethod=2\n"));
    const std::u16string second = Wide(dir.Write("b.ini", "[Setup]\nClothP=2\n"));
    HostRecord r;
    Load(Lib(), first.c_str(), r);
    EXPECT_EQ(Describe(r.Param), Describe({0.5, 5.0, 5.0, 3.0, 500, 2}));
    Load(Lib(), second.c_str(), r);
    EXPECT_EQ(Describe(r.Param), Describe({2.0, 5.0, 5.0, 1.0, 500, 0}));
}

// ---- Failures ---------------------------------------------------------------

// Loads Path and returns the failure's errno (0 when none), checking what the
// host sees: exactly the defaults, the tail untouched, the path in the text.
int FailedLoad(const host::Library& L, const std::string& Path) {
    HostRecord r;
    int err = 0;
    try {
        Load(L, Wide(Path).c_str(), r);
    } catch (const std::system_error& e) {
        err = e.code().value();
        EXPECT_EQ(e.code().category(), std::generic_category());
        EXPECT_NE(std::string(e.what()).find(Path), std::string::npos) << e.what();
    }
    EXPECT_EQ(Describe(r.Param), Describe(Defaults)) << Path;
    EXPECT_TRUE(r.TailUntouched());
    return err;
}

TEST(Settings, SpecialFilesFailTheLoad) {
    TempDir dir;
    const std::string socketPath = dir / "settings.sock";
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(mkfifo((dir / "settings.fifo").c_str(), 0644), 0);

    // Never opened, so a FIFO without a writer cannot block the load.
    EXPECT_EQ(FailedLoad(Lib(), socketPath), ENXIO);
    EXPECT_EQ(FailedLoad(Lib(), dir / "settings.fifo"), ENXIO);
    EXPECT_EQ(FailedLoad(Lib(), "/dev/null"), ENXIO);
    close(s);
}

TEST(Settings, PathsWithoutPermissionFailTheLoad) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string file = dir.Write("settings.ini", "[Setup]\nClothP=2\n");
    fs::permissions(file, fs::perms::none);
    fs::create_directory(dir / "closed");
    const std::string hidden = dir.Write("closed/settings.ini", "[Setup]\nClothP=2\n");
    fs::permissions(dir / "closed", fs::perms::none);
    // A file missing there cannot be told from one that cannot be read.
    const std::string unknown = dir / "closed/missing.ini";
    // Loaded while the checkout, which may lie in a private directory, can
    // still be read.
    const host::Library& lib = Lib();
    const std::string result = InChild([&] {
        // root reads any file: become an unprivileged user first.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return "cannot drop privileges"s;
        std::string out;
        for (const std::string& path : {file, hidden, unknown}) {
            const int err = FailedLoad(lib, path);
            out += std::string(err == EACCES ? "EACCES" : std::strerror(err)) + " ";
        }
        return out + (::testing::Test::HasFailure() ? "with failed checks" : "");
    });
    EXPECT_EQ(result, "EACCES EACCES EACCES ");
    fs::permissions(dir / "closed", fs::perms::owner_all); // to be removed
}

// A chain of Depth directories named Name inside Dir, made and removed
// relative to each other: its whole path is too long for a path-based call.
class DeepDirectories {
public:
    DeepDirectories(const std::string& Dir, const std::string& Name, int Depth) : name_(Name) {
        fds_.push_back(open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        path_ = Dir;
        for (int i = 0; i < Depth && fds_.back() >= 0; ++i) {
            if (mkdirat(fds_.back(), Name.c_str(), 0755) != 0) break;
            fds_.push_back(openat(fds_.back(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            path_ += "/" + Name;
        }
    }
    ~DeepDirectories() {
        unlinkat(fds_.back(), "settings.ini", 0);
        for (size_t i = fds_.size() - 1; i > 0; --i) {
            close(fds_[i]);
            unlinkat(fds_[i - 1], name_.c_str(), AT_REMOVEDIR);
        }
        close(fds_[0]);
    }
    DeepDirectories(const DeepDirectories&) = delete;
    DeepDirectories& operator=(const DeepDirectories&) = delete;

    // The innermost directory's path, and a file of Bytes written in it; empty
    // when the chain could not be made.
    std::string Write(const std::string& Bytes) const {
        const int fd = openat(fds_.back(), "settings.ini", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return "";
        const bool written = write(fd, Bytes.data(), Bytes.size()) == ssize_t(Bytes.size());
        close(fd);
        return written ? path_ + "/settings.ini" : "";
    }

private:
    std::string name_, path_;
    std::vector<int> fds_;
};

// A path of PATH_MAX bytes or more cannot be opened, though its names may all
// fit and lead to a file: the load fails rather than drop the user's settings,
// also where no file is, as the library cannot tell.
TEST(Settings, PathsTooLongToOpenFailTheLoad) {
    TempDir dir;
    const std::string file = dir.Write("settings.ini", "[Setup]\nClothP=2\n");
    std::string dots = dir.path();
    while (dots.size() < 4200) dots += "/.";
    const DeepDirectories deep(dir.path(), std::string(250, 'd'), 18);
    const std::string deepFile = deep.Write("[Setup]\nClothP=2\n");
    ASSERT_FALSE(deepFile.empty());
    for (const std::string& path : {dots + "/settings.ini", dots + "/missing.ini",
                                    dir.path() + std::string(4096, '/') + "settings.ini", deepFile}) {
        ASSERT_GE(path.size(), size_t(PATH_MAX));
        EXPECT_EQ(FailedLoad(Lib(), path), ENAMETOOLONG) << path.size() << " bytes";
    }
}

// ---- Large, late and changing files -----------------------------------------

TEST(Settings, FilesDatedAfter2038Load) {
    TempDir dir;
    const std::string file = dir.Write("settings.ini", "[Setup]\nClothP=2\n");
    const timespec year2040[2] = {{2208988800, 0}, {2208988800, 0}}; // 2040-01-01, access and modification
    for (const std::string& path : {file, dir.path()}) ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), year2040, 0), 0);
    HostRecord r;
    Load(Lib(), Wide(file).c_str(), r);
    EXPECT_EQ(r.Param.ClothP, 2.0);
    EXPECT_NO_THROW(Load(Lib(), Wide(dir.path()).c_str(), r)); // a directory reads no file
    EXPECT_EQ(Describe(r.Param), Describe(Defaults));
}

// "[Setup]", ClothP=2, comment lines past the first 64 KiB read, then ClothC=3.
std::string LongSettings() {
    std::string text = "[Setup]\nClothP=2\n";
    while (text.size() < 100000) text += "; a comment line of the settings file\n";
    return text + "ClothC=3\n";
}

// Writes Text into a file of Dir, then zeros (a hole, cheap on disk) up to
// Size; empty when the temporary file system's files cannot be that large.
std::string SparseFile(const TempDir& Dir, const std::string& Text, off_t Size) {
    const std::string file = Dir.Write("large.ini", Text);
    if (truncate(file.c_str(), Size) == 0) return file;
    EXPECT_EQ(errno, EFBIG);
    return "";
}

// Large files whose text ends early load on both targets: memory follows the
// text, not the file, also past the first read and beyond what a 32-bit
// process or this machine can hold.
TEST(Settings, LargeFilesWithShortTextsLoad) {
    TempDir dir;
    const std::string setup = "[Setup]\nClothP=2\n";
    const TClothParam shortText{2.0, 5.0, 5.0, 1.0, 500, 0}, longText{2.0, 5.0, 5.0, 3.0, 500, 0};
    struct LargeCase {
        const char* name;
        std::string text;
        off_t size;
        TClothParam loaded;
    };
    const LargeCase cases[] = {
        {"1.1 GiB, UTF-8", setup, off_t(1.1 * (1 << 30)), shortText},
        {"1.1 GiB, UTF-16", Utf16(setup, false), off_t(1.1 * (1 << 30)), shortText},
        {"3 GiB, UTF-8 past the first read", LongSettings(), off_t(3) << 30, longText},
        {"3 GiB, UTF-16 past the first read", Utf16(LongSettings(), true), off_t(3) << 30, longText},
        {"40 GiB, UTF-8 past the first read", LongSettings(), off_t(40) << 30, longText},
    };
    for (const LargeCase& c : cases) {
        const std::string file = SparseFile(dir, c.text, c.size);
        if (file.empty()) {
            std::printf("skipped: %s, larger than the temporary directory's files may be\n", c.name);
            continue;
        }
        HostRecord r;
        try {
            Load(Lib(), Wide(file).c_str(), r);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        EXPECT_EQ(Describe(r.Param), Describe(c.loaded)) << c.name;
        EXPECT_TRUE(r.TailUntouched());
        fs::remove(file);
    }
}

#if defined(__x86_64__)
// The same under an address-space limit far below the file's size. (Not on
// i386: its tests run in an emulator whose own address space the limit would
// cut.)
TEST(Settings, LargeFileWithAShortTextLoadsInLittleMemory) {
    TempDir dir;
    const std::string file = SparseFile(dir, LongSettings(), off_t(1) << 30);
    if (file.empty()) GTEST_SKIP() << "the temporary directory's files cannot be 1 GiB";
    const host::Library& lib = Lib();
    const std::string result = InChild([&] {
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return "cannot limit the address space"s;
        HostRecord r;
        Load(lib, Wide(file).c_str(), r);
        return Describe(r.Param);
    });
    EXPECT_EQ(result, Describe({2.0, 5.0, 5.0, 3.0, 500, 0}));
}
#endif

// This program defines read() over the system call and exports it, so that the
// loaded library's reads pass through here; a test may hook them for a load.
std::function<ssize_t(int, void*, size_t)> ReadHook;

ssize_t SystemRead(int Fd, void* Buffer, size_t Count) { return syscall(SYS_read, Fd, Buffer, Count); }

// Loads Path with Hook on each of its reads.
void LoadHooked(const std::string& Path, HostRecord& R, std::function<ssize_t(int, void*, size_t)> Hook) {
    ReadHook = std::move(Hook);
    try {
        Load(Lib(), Wide(Path).c_str(), R);
    } catch (...) {
        ReadHook = nullptr;
        throw;
    }
    ReadHook = nullptr;
}

TEST(SettingsReads, AReadErrorFailsTheLoad) {
    TempDir dir;
    const std::string file = dir.Write("settings.ini", LongSettings());
    for (int failing : {1, 2}) {
        int reads = 0;
        ReadHook = [&](int Fd, void* Buffer, size_t Count) -> ssize_t {
            if (++reads < failing) return SystemRead(Fd, Buffer, Count);
            errno = EIO;
            return -1;
        };
        EXPECT_EQ(FailedLoad(Lib(), file), EIO) << "read " << failing;
        ReadHook = nullptr;
    }
}

// Reads of one byte, each after an interrupted one, give what whole reads give.
TEST(SettingsReads, ShortAndInterruptedReadsLoadTheSame) {
    TempDir dir;
    const std::string text = "[Setup]\nClothP=2\n\0ClothC=3\n"s;
    for (const std::string& bytes :
         {text, "\xEF\xBB\xBF" + text, Utf16(text, false), Utf16(text, true), "\xFF"s, LongSettings()}) {
        const std::string file = dir.Write("settings.ini", bytes);
        HostRecord whole, piecemeal;
        Load(Lib(), Wide(file).c_str(), whole);
        bool interrupt = false;
        LoadHooked(file, piecemeal, [&](int Fd, void* Buffer, size_t) -> ssize_t {
            interrupt = !interrupt;
            if (!interrupt) return SystemRead(Fd, Buffer, 1);
            errno = EINTR;
            return -1;
        });
        EXPECT_EQ(Describe(piecemeal.Param), Describe(whole.Param)) << bytes.size() << " bytes";
    }
}

// A load reads the file as large as it was when opened: lines that another
// process appends meanwhile are not read, and a file cut short meanwhile is
// read to its new end.
TEST(SettingsReads, NoFurtherThanTheSizeAtOpen) {
    TempDir dir;
    const std::string text = LongSettings();
    const std::string file = dir.Write("settings.ini", text);
    const int appender = open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appender, 0);
    size_t bytesRead = 0;
    int appended = 0;
    HostRecord grown;
    LoadHooked(file, grown, [&](int Fd, void* Buffer, size_t Count) -> ssize_t {
        const std::string more = "ClothK0=7\n" + std::string(Count, ';') + "\n";
        if (++appended < 50 && write(appender, more.data(), more.size()) != ssize_t(more.size())) return -1;
        const ssize_t n = SystemRead(Fd, Buffer, Count);
        bytesRead += size_t(std::max<ssize_t>(n, 0));
        return n;
    });
    close(appender);
    EXPECT_EQ(bytesRead, text.size());
    EXPECT_EQ(Describe(grown.Param), Describe({2.0, 5.0, 5.0, 3.0, 500, 0}));

    dir.Write("settings.ini", text);
    HostRecord shrunk;
    int reads = 0;
    LoadHooked(file, shrunk, [&](int Fd, void* Buffer, size_t Count) -> ssize_t {
        if (++reads == 2 && truncate(file.c_str(), 70000) != 0) return -1;
        return SystemRead(Fd, Buffer, Count);
    });
    EXPECT_EQ(Describe(shrunk.Param), Describe({2.0, 5.0, 5.0, 1.0, 500, 0}));
}

// ---- The locale's decimal separator -----------------------------------------

struct LocaleCase {
    std::vector<std::pair<const char*, const char*>> environment;
    bool comma;
};

TEST(Settings, DecimalSeparatorComesFromTheLocaleAtLoad) {
    TempDir dir;
    if (!MakeCommaLocale(dir.path())) GTEST_SKIP() << "localedef is not installed: no comma locale to test";
    ASSERT_TRUE(fs::exists(dir / "de_DE.UTF-8/LC_NUMERIC")) << "localedef could not build de_DE.UTF-8";
    // A copy of the library, so that each child loads it afresh.
    fs::copy_file(TOMBREL_LIBRARY_PATH, dir / "libTombrel.so");
    const std::u16string file =
        Wide(dir.Write("settings.ini", "[Setup]\nClothP=2,5\nClothC=2.5\nClothK0=-1,5E2\nClothK1=,5\nClothT0=1,0\n"));

    const char* de = "de_DE.UTF-8";
    const LocaleCase cases[] = {
        {{{"LC_ALL", de}}, true},
        {{{"LANG", de}}, true},
        {{{"LC_NUMERIC", de}, {"LANG", "C"}}, true},
        {{{"LC_ALL", "C"}, {"LC_NUMERIC", de}, {"LANG", de}}, false}, // LC_ALL comes first
        {{{"LC_ALL", ""}, {"LANG", de}}, true},                       // empty counts as unset
        {{{"LC_ALL", "xx_NOWHERE.UTF-8"}, {"LANG", de}}, false},      // cannot be opened: the point
        {{}, false},
    };
    const TClothParam comma{2.5, -150.0, 0.5, 1.0, 500, 0};
    const TClothParam point{0.5, 5.0, 5.0, 2.5, 500, 0};
    for (const LocaleCase& c : cases) {
        const std::string result = InChild([&] {
            for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) unsetenv(name);
            setenv("LOCPATH", dir.path().c_str(), 1);
            for (const auto& [name, value] : c.environment) setenv(name, value, 1);
            const host::Library lib(dir / "libTombrel.so");
            HostRecord r;
            Load(lib, file.c_str(), r);
            return Describe(r.Param);
        });
        std::string environment;
        for (const auto& [name, value] : c.environment) environment += name + "="s + value + " ";
        EXPECT_EQ(result, Describe(c.comma ? comma : point)) << environment;
    }
}

// ---- Hard decimal conversions, directly through the reader --------------------

// The exact decimal digits of M * 2^E and the power of ten that scales them:
// M * 2^E = Digits * 10^-Scale (M * 2^-k = M * 5^k / 10^k).
std::pair<std::string, int> ExactDecimal(uint64_t M, int E) {
    std::string digits = std::to_string(M);
    const int factor = E < 0 ? 5 : 2;
    for (int n = 0; n < std::abs(E); ++n) {
        int carry = 0;
        for (size_t i = digits.size(); i-- > 0;) {
            const int x = (digits[i] - '0') * factor + carry;
            digits[i] = char('0' + x % 10);
            carry = x / 10;
        }
        if (carry != 0) digits.insert(digits.begin(), char('0' + carry));
    }
    return {digits, E < 0 ? -E : 0};
}

struct Conversion {
    std::string text; // '.' stands for the locale's separator
    std::optional<uint64_t> bits;
};

// Reads every Text from one file and compares bit for bit; nullopt: the default.
void ExpectConversions(const std::vector<Conversion>& Cases) {
    std::string file = "[S]\n";
    for (size_t i = 0; i < Cases.size(); ++i) {
        std::string text = Cases[i].text;
        const size_t point = text.find('.');
        if (point != std::string::npos) text.replace(point, 1, DecimalSeparator());
        file += "K" + std::to_string(i) + "=" + text + "\n";
    }
    TempDir dir;
    const TIniFile ini(dir.Write("numbers.ini", file));
    const double fallback = -1234.5;
    for (size_t i = 0; i < Cases.size(); ++i)
        EXPECT_EQ(Bits(ini.ReadFloat("S", "K" + std::to_string(i), fallback)), Cases[i].bits.value_or(Bits(fallback)))
            << Cases[i].text;
}

TEST(SettingsConversion, HardDecimalsRoundToNearest) {
    std::vector<Conversion> cases = {
        {"0.1", 0x3FB999999999999A},
        {"0.30000000000000004", 0x3FD3333333333334},
        {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF}, // largest subnormal
        {"2.2250738585072012e-308", 0x0010000000000000}, // smallest normal
        {"4.9406564584124654e-324", 0x0000000000000001},
        {"2.4703282292062327e-324", 0x0000000000000000},
        {"2.4703282292062328e-324", 0x0000000000000001},
        {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
        {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF},
        {"1.8e308", std::nullopt},
        {"123456789012345678901234567890e-20", 0x41D26580B487E6B7},
        {"1e23", 0x44B52D02C7E14AF6},
        {"8.533e+68", 0x4E3FA69165A8EEA2},
        {"9.9538452227e-280", 0x0602117AE45CDE43},
        {"000000000000000000000000000000001.5", 0x3FF8000000000000},
    };
    // Exact halfway points, written out in full, and values a last digit
    // below and above them: {M, E, below, tie, above}.
    struct Tie {
        uint64_t m;
        int e;
        std::optional<uint64_t> below, tie, above;
    };
    const Tie ties[] = {
        {1, -1075, 0x0, 0x0, 0x1}, // half the smallest subnormal
        {3, -1075, 0x1, 0x2, 0x2}, // to the even subnormal
        {(1ull << 53) - 1, -1075, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x0010000000000000},
        {(1ull << 53) + 1, -53, 0x3FF0000000000000, 0x3FF0000000000000, 0x3FF0000000000001}, // 1 + 2^-53
        {(1ull << 53) + 3, -53, 0x3FF0000000000001, 0x3FF0000000000002, 0x3FF0000000000002},
        {(1ull << 54) - 1, 970, 0x7FEFFFFFFFFFFFFF, std::nullopt, std::nullopt}, // where overflow starts
    };
    for (const Tie& t : ties) {
        auto [digits, scale] = ExactDecimal(t.m, t.e);
        ASSERT_NE(digits.back(), '0');
        const auto text = [](const std::string& d, int s) { return d + "e-" + std::to_string(s); };
        cases.push_back({text(digits, scale), t.tie});
        cases.push_back({text(digits + "000000000000000000001", scale + 21), t.above});
        std::string lower = digits;
        --lower.back();
        cases.push_back({text(lower + "999999999999999999999", scale + 21), t.below});
    }
    ExpectConversions(cases);
}

// Random numbers in every form of the grammar against strtod in the "C"
// locale; an infinity there means the default.
TEST(SettingsConversion, AgreesWithStrtodInTheCLocale) {
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    ASSERT_NE(c, locale_t(0));
    std::mt19937 random(20120403);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const char* const signs[] = {"", "+", "-"};
    std::vector<Conversion> cases;
    for (int k = 0; k < 2000; ++k) {
        std::string text = signs[pick(3)];
        const int digits = 1 + pick(25);
        const int point = pick(digits + 2) - 1; // -1: none
        for (int i = 0; i < digits; ++i) {
            if (i == point) text += '.';
            text += char('0' + pick(10));
        }
        if (point == digits) text += '.';
        if (pick(3) != 0) {
            text += "eE"[pick(2)];
            text += signs[pick(3)];
            text += std::string(size_t(pick(3)), '0') + std::to_string(pick(345));
        }
        const double reference = strtod_l(text.c_str(), nullptr, c);
        cases.push_back({text, std::isinf(reference) ? std::nullopt : std::optional<uint64_t>(Bits(reference))});
    }
    freelocale(c);
    ExpectConversions(cases);
}

// ---- The path's conversion ----------------------------------------------------

TEST(SettingsConversion, StrPasConvertsUpToTheFirstZero) {
    const char16_t highAlone[] = {0xD800, u'a', 0};
    const char16_t reversed[] = {0xDC00, 0xD800, 0};
    const char16_t highAtEnd[] = {u'a', 0xDBFF, 0};
    const char16_t twoTexts[] = {u'x', 0, u'y', 0};
    const std::pair<const char16_t*, std::string> cases[] = {
        {nullptr, ""},
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00DC\u20AC", "\xC3\x9C\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {highAlone, "\xEF\xBF\xBD"
                    "a"}, // an unpaired surrogate becomes U+FFFD
        {reversed, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {highAtEnd, "a\xEF\xBF\xBD"},
        {twoTexts, "x"},
    };
    for (const auto& [text, utf8] : cases) EXPECT_EQ(StrPas(text), utf8);
}

} // namespace

extern "C" ssize_t read(int Fd, void* Buffer, size_t Count) {
    return ReadHook ? ReadHook(Fd, Buffer, Count) : SystemRead(Fd, Buffer, Count);
}
