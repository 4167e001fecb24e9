// Stand-in for the run-time library's INI reader. It reads the file when it
// is constructed and never writes, creates, truncates or renames it.
//
// The text: a byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or
// UTF-16 BE (FE FF); without one the file is UTF-8. In UTF-16 an unpaired
// surrogate or an odd last byte reads as U+FFFD; bytes that are not valid
// UTF-8 stay as they are (none is a blank, line end, bracket, "=", ";" or part
// of a number, so each counts as a character that matches nothing). A NUL
// ends the text. Lines end at CR LF, LF or a lone CR and lose their leading
// and trailing codes 0..32. Empty lines and lines starting with ";" are
// skipped; "[name]" opens a section; lines before the first section are
// skipped; in a section, the first "=" splits key from value, both trimmed.
// Names compare with ASCII letters folded; the first section of a name and
// the first key of a name in it are the ones found.
//
// Only the text is kept, and each read looks its key up in it: settings files
// are small and read a few keys. Reads fill a buffer of 64 KiB; a text that
// goes on past it moves to one of the file's size at open (when that is
// refused, to 64 MiB, doubling from there), whose pages take memory only as
// reads reach them.
// A UTF-16 text is then decoded into a buffer of its exact UTF-8 size, and
// the first is released. So the most memory a load holds is about:
//  - UTF-8: its text, no more than the file;
//  - UTF-16: its text and the same in UTF-8: 1.5 times the text for ASCII,
//    up to 2.5 times for characters that take 3 bytes in UTF-8;
//  - and, while a floating-point value is read, a copy of it: 2 times a file
//    that is one huge value.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Throws the failure of a load of the file FileName: std::system_error with
// Err (generic category) and the path in its message. When memory is too
// short to make that, a copy of an ENOMEM error made when the library was
// loaded, without the path: copying it allocates nothing. When memory was
// too short then as well, ENOMEM in a category of the library's own that
// compares as the generic one, with an empty message.
[[noreturn]] void RaiseReadError(int Err, const std::string& FileName);

// Bytes from malloc, so that realloc can grow them in place.
struct TFreeBytes {
    void operator()(char* P) const { std::free(P); }
};
using TBuffer = std::unique_ptr<char[], TFreeBytes>;

class TIniFile {
public:
    // Reads the file at FileName (UTF-8): no further than the size it has
    // when it is opened, nor past the NUL that ends its text. An empty name, a
    // path that names nothing (one of its names longer than NAME_MAX or than
    // the file system allows included), a directory, or a symbolic link that
    // leads nowhere read as an empty file. Anything else that is not a regular
    // file (FIFO, socket, device) is refused without being read, so nothing
    // can block. Throws by RaiseReadError: the errno when the file cannot be
    // opened or read (ENAMETOOLONG for a path of PATH_MAX bytes or more whose
    // names all fit: it may lead to a file); ENXIO for a refused special file;
    // EFBIG for a text longer than any buffer may be. Throws std::bad_alloc
    // when the text does not fit in memory, or memory is too short to look
    // up the locale's decimal separator.
    explicit TIniFile(const std::string& FileName);

    // The value of Ident in Section when it is a whole decimal number with the
    // locale's separator (sign, digits with at most one separator, which may
    // stand first or last, optional exponent), as the nearest double; Default
    // when the key is missing, the value is empty or no such number, or its
    // magnitude is beyond the double range. Values too small round as usual.
    double ReadFloat(std::string_view Section, std::string_view Ident, double Default) const;

    // The value of Ident in Section when it is a whole 32-bit integer: an
    // optional sign, then decimal digits within -2147483648..2147483647, or a
    // "$", "0x", "0X", "x" or "X" prefix with hex digits up to FFFFFFFF taken
    // as a signed pattern (a sign negates it); Default otherwise.
    int32_t ReadInteger(std::string_view Section, std::string_view Ident, int32_t Default) const;

private:
    // The value of Ident in the first section named Section, if it has one.
    std::optional<std::string_view> Value(std::string_view Section, std::string_view Ident) const;

    std::string Separator; // the locale's decimal separator
    TBuffer Buffer;        // holds Text
    std::string_view Text; // UTF-8, without the mark, up to the first NUL
};
