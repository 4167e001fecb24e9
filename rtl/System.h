// Stand-in for the run-time library's System unit: the pieces the plug-in
// needs of it, the dynamic-array length and the extended square root.
#pragma once

#include <cstdint>
#include <cstring>

// Length of a host dynamic array: 0 for a null handle, else the signed 32-bit
// count stored in the 4 bytes in front of element 0.
inline int32_t DynArrayLength(const void* Handle) {
    if (Handle == nullptr) return 0;
    int32_t n;
    std::memcpy(&n, static_cast<const unsigned char*>(Handle) - sizeof(int32_t), sizeof n);
    return n;
}

// Square root of an extended value, rounded to nearest in extended precision.
inline long double Sqrt(long double X) { return __builtin_sqrtl(X); }
