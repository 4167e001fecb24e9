// The public header compiles on its own as C++ too; main checks both.
#include "tombrel.h"

extern "C" int header_c_sizes_ok(void);

int main() {
    const bool cpp_ok = sizeof(TClothParam) == 40 && sizeof(TNRec) == 36 && offsetof(TCSSurface, CP) == 432;
    return header_c_sizes_ok() && cpp_ok ? 0 : 1;
}
