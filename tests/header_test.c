/* The public header compiles on its own as C; its layout as C sees it. */
#include "tombrel.h"

#include "header_layout.h"

#define HEADER_VALUE(v) v,
const size_t header_c_layout[] = {HEADER_LAYOUT(HEADER_VALUE)};
