/* The records' sizes and offsets, listed once for the C and the C++ side of
 * the header test. */
/* clang-format off */
#define HEADER_LAYOUT(X)                                                                                      \
    X(sizeof(TDbl3D))                                                                                         \
    X(sizeof(TPDLink)) X(offsetof(TPDLink, RestLen))                                                          \
    X(sizeof(TPDRec)) X(offsetof(TPDRec, NewPos)) X(offsetof(TPDRec, Vel)) X(offsetof(TPDRec, NewVel))        \
    X(offsetof(TPDRec, Fixed)) X(offsetof(TPDRec, LinkCount)) X(offsetof(TPDRec, Links))                      \
    X(offsetof(TPDRec, Faces))                                                                                \
    X(sizeof(TNRec)) X(offsetof(TNRec, Normal))                                                               \
    X(sizeof(TCSSurface)) X(offsetof(TCSSurface, NI)) X(offsetof(TCSSurface, NJ))                             \
    X(offsetof(TCSSurface, CP)) X(TOMBREL_CS_SIZE(3))                                                         \
    X(sizeof(TClothParam)) X(offsetof(TClothParam, ClothT0)) X(offsetof(TClothParam, ClothMethod))
/* clang-format on */
