/* The public header compiles on its own as C. */
#include "tombrel.h"

int header_c_sizes_ok(void) {
    TPDArray points = 0;
    TPluginExecQM73 write_back = 0;
    (void)points;
    (void)write_back;
    return sizeof(TClothParam) == 40 && sizeof(TNRec) == 36 && offsetof(TCSSurface, CP) == 432;
}
