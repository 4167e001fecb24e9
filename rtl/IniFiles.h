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
// Only the text is kept, and each read looks its key up in it, so a load holds
// little more than the file: settings files are small and read a few keys.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TIniFile {
public:
    // Reads the file at FileName (UTF-8): no further than the size it has
    // when it is opened, nor past the NUL that ends its text. An empty name, a
    // path that names nothing (a name too long to exist included), a
    // directory, or a symbolic link that leads nowhere read as an empty file.
    // Anything else that is not a regular file (FIFO, socket, device) is
    // refused without being read, so nothing can block. Throws
    // std::system_error (the errno, the path in the message) when the file
    // exists but cannot be opened or read; ENXIO for a refused special file;
    // EFBIG for a size beyond what the address space can hold. Throws
    // std::bad_alloc when the text does not fit in memory.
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

    std::unique_ptr<char[]> Buffer; // holds Text
    std::string_view Text;          // UTF-8, without the mark, up to the first NUL
};
