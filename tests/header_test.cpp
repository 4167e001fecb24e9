// The public header compiles on its own as C++ too, and C and C++ agree on
// every size and offset.
#include <cstddef>
#include <cstdio>

#include "tombrel.h"

#include "header_layout.h"

extern "C" const size_t header_c_layout[];

int main() {
    struct Entry {
        const char* name;
        size_t cpp;
    };
#define HEADER_ENTRY(v) {#v, v},
    const Entry layout[] = {HEADER_LAYOUT(HEADER_ENTRY)};
    int failures = 0;
    for (size_t i = 0; i < sizeof layout / sizeof layout[0]; ++i)
        if (header_c_layout[i] != layout[i].cpp) {
            std::printf("%s: %zu in C, %zu in C++\n", layout[i].name, header_c_layout[i], layout[i].cpp);
            ++failures;
        }
    // A record of three columns, as a host sizes its block.
    if (TOMBREL_CS_SIZE(3) != 432 + 3 * 6168) {
        std::printf("TOMBREL_CS_SIZE(3) is %zu\n", TOMBREL_CS_SIZE(3));
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
