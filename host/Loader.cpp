/*
 * Opens the built library by path, binding every symbol at load time and keeping them out of the
 * global namespace, then looks up the five exports by name into typed pointers. A missing export
 * closes the handle and throws. Built() loads the library on its first call and returns that one
 * instance afterwards.
 */
#include "host/Loader.h"

#include <dlfcn.h>

#include <stdexcept>

namespace host {

namespace {

template <class F> void Resolve(const Library& L, const char* Name, F& Out) {
    Out = reinterpret_cast<F>(L.Symbol(Name));
    if (Out == nullptr) throw std::runtime_error(std::string("export missing: ") + Name);
}

} // namespace

Library::Library(const std::string& Path) {
    handle_ = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    try {
        Resolve(*this, "PluginNameQM7", PluginNameQM7);
        Resolve(*this, "PluginRgstQM7", PluginRgstQM7);
        Resolve(*this, "PluginExecQM71", PluginExecQM71);
        Resolve(*this, "PluginExecQM72", PluginExecQM72);
        Resolve(*this, "PluginExecQM73", PluginExecQM73);
    } catch (...) {
        // The constructor has not finished, so the destructor will not run; the handle must be
        // closed here before rethrowing.
        dlclose(handle_);
        throw;
    }
}

Library::~Library() { dlclose(handle_); }

void* Library::Symbol(const char* Name) const { return dlsym(handle_, Name); }

Library& Built() {
    static Library lib(TOMBREL_LIBRARY_PATH);
    return lib;
}

std::u16string WideText(const TWideChar* Text) { return Text ? std::u16string(Text) : std::u16string(); }

} // namespace host
