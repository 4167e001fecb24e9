// Host stand-in: loads the built library with dlopen and reaches its exports
// through function pointers of the exports' own types (stdcall on i386).
#pragma once

#include <string>

#include "tombrel.h"

namespace host {

class Library {
public:
    // Loads the library at Path; throws std::runtime_error with dlerror's text
    // when it cannot be loaded or one of the five exports is missing.
    explicit Library(const std::string& Path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The raw address of an exported symbol, or null.
    void* Symbol(const char* Name) const;

    TPluginNameQM7 PluginNameQM7 = nullptr;
    TPluginRgstQM7 PluginRgstQM7 = nullptr;
    TPluginExecQM71 PluginExecQM71 = nullptr;
    TPluginExecQM72 PluginExecQM72 = nullptr;
    TPluginExecQM73 PluginExecQM73 = nullptr;

private:
    void* handle_ = nullptr;
};

// The library this build made (TOMBREL_LIBRARY_PATH), loaded once per process.
Library& Built();

// UTF-16 text to std::u16string, up to its terminating zero.
std::u16string WideText(const TWideChar* Text);

} // namespace host
