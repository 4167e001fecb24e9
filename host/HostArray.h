// Host stand-in: dynamic arrays in the host's form. A block holds a reference
// count and the signed 32-bit element count, then the elements; the handle
// points at element 0 (null for an empty array).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace host {

struct DynArrayHeader {
    int32_t RefCount;
    int32_t Length;
};

// A zero-filled array of n elements; null when n is 0.
template <class T> T* DynArrayNew(int32_t n) {
    if (n <= 0) return nullptr;
    void* block = std::calloc(1, sizeof(DynArrayHeader) + sizeof(T) * size_t(n));
    if (block == nullptr) throw std::bad_alloc();
    auto* h = static_cast<DynArrayHeader*>(block);
    h->RefCount = 1;
    h->Length = n;
    return reinterpret_cast<T*>(h + 1);
}

template <class T> void DynArrayFree(T* a) {
    if (a != nullptr) std::free(reinterpret_cast<DynArrayHeader*>(a) - 1);
}

} // namespace host
