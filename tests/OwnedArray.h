// A host dynamic array owned by a test: the handle, freed at scope exit.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "host/HostArray.h"

template <class T> struct OwnedArray {
    T* handle = nullptr; // what the host's array variable holds; pass it by address

    OwnedArray() = default;
    explicit OwnedArray(int32_t n) : handle(host::DynArrayNew<T>(n)) {}
    OwnedArray(std::initializer_list<T> v) : OwnedArray(int32_t(v.size())) { std::copy(v.begin(), v.end(), handle); }
    ~OwnedArray() { host::DynArrayFree(handle); }
    OwnedArray(OwnedArray&& o) noexcept : handle(o.handle) { o.handle = nullptr; }
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;

    T& operator[](int32_t i) { return handle[i]; }

    // A non-null handle whose count says 0.
    static OwnedArray Empty() {
        OwnedArray a(1);
        (reinterpret_cast<host::DynArrayHeader*>(a.handle) - 1)->Length = 0;
        return a;
    }
};
