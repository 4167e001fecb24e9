/*
 * Tombrel: a mass-spring "pressure" plug-in that inflates and deforms a
 * host's surface (sphere, torus, plane, cylinder).
 *
 * This header is for host authors. It declares the records that the host
 * owns and shares with the plug-in, the form in which the host's dynamic
 * arrays cross the boundary, and the five exported entry points. It is plain
 * C and may be included from C99 or later, or from C++11 or later (for
 * char16_t); it compiles without a warning under -Wall -Wextra -pedantic with
 * gcc, g++, clang and clang++. The records' sizes and offsets are the same in
 * C and C++.
 *
 * Targets:
 *  - i386: the interface-exact build. Pointers and array handles are 32 bits,
 *    every export is stdcall (the callee removes its arguments) and may be
 *    called with a stack that is only 4-byte aligned. The exports' names
 *    carry no stdcall decoration: PluginNameQM7, not _PluginNameQM7@0.
 *  - x86-64: the same field order and 4-byte packing; pointer and handle
 *    fields widen to 8 bytes; exports use the platform's C convention.
 */
#ifndef TOMBREL_H
#define TOMBREL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__i386__)
#  define TOMBREL_CALL __attribute__((stdcall))
#else
#  define TOMBREL_CALL
#endif

#ifdef TOMBREL_BUILDING_LIBRARY
#  define TOMBREL_EXPORT __attribute__((visibility("default")))
#else
#  define TOMBREL_EXPORT
#endif

#if defined(__cplusplus)
#  define TOMBREL_STATIC_ASSERT(c, name) static_assert(c, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define TOMBREL_STATIC_ASSERT(c, name) _Static_assert(c, #name)
#else /* C99 has no static assertion: an array of negative size stops it */
#  define TOMBREL_STATIC_ASSERT(c, name) typedef char tombrel_assert_##name[(c) ? 1 : -1]
#endif

#ifdef __cplusplus
typedef char16_t TWideChar;
extern "C" {
#else
typedef uint16_t TWideChar; /* one UTF-16 code unit, little-endian */
#endif

/*
 * Dynamic arrays. A handle is a pointer to element 0, or null for an empty
 * array. When it is not null, the 4 bytes right in front of element 0 hold
 * the element count as a signed 32-bit integer; the elements follow each
 * other without gaps. The host passes an array as the address of its own
 * variable that holds the handle; the plug-in never writes that variable,
 * never allocates, resizes or frees an array, and reads nothing else in
 * front of element 0.
 */
#pragma pack(push, 4) /* no field of 8 bytes needs more than 4-byte alignment */

/* A 3-vector: x, y, z as IEEE doubles, 24 bytes. */
typedef struct TDbl3D {
    double x, y, z;
} TDbl3D;

/* One spring of a mass point, 12 bytes. */
typedef struct TPDLink {
    int32_t Index;  /* the mass point at the other end */
    double RestLen; /* finite */
} TPDLink;

/* Dynamic array of int32 (a point's triangle indices). */
typedef int32_t* TIntArray;

/* One mass point: 112 bytes on i386, 120 on x86-64. */
typedef struct TPDRec {
    TDbl3D Pos;    /* current position; the host sets the start value */
    TDbl3D NewPos; /* scratch of a step; all zero bytes after every step */
    TDbl3D Vel;    /* current velocity; the host sets the start value */
    TDbl3D NewVel; /* scratch of a step; all zero bytes after every step.
                      A pinned point's Vel becomes what this held, so the
                      host zeroes NewPos and NewVel before the first step. */
    uint8_t Fixed; /* 0: free; any other value: pinned */
    uint8_t Reserved[3];
    int32_t LinkCount; /* number of springs; 0 or less: none */
    TPDLink* Links;    /* LinkCount consecutive springs; may be null if none */
    TIntArray Faces;   /* indices of the point's triangles (dynamic array) */
} TPDRec;

/* One triangle, 36 bytes. The winding V0, V1, V2 sets the normal's side. */
typedef struct TNRec {
    int32_t V0, V1, V2; /* mass-point indices */
    TDbl3D Normal;      /* written at the start of every step */
} TNRec;

typedef TPDRec* TPDArray; /* dynamic array of mass points */
typedef TNRec* TNArray;   /* dynamic array of triangles */

/*
 * Surface kinds, stored in one unsigned byte, and the numbering of their grid
 * cells as mass points. Each distinct cell is one point, numbered with I
 * varying fastest; a repeated cell is filled from the cell it repeats. The
 * host numbers its points this way: the write-back reads them so.
 *
 *  kind         cell (I, J) is point             repeats                  points needed
 *  cstSphere    row 0: 0                         row 0 and row NJ-1 are   2 + (NJ-2)*(NI-1);
 *               row 0 < J < NJ-1:                one point each;          1 when NJ = 1
 *                 1 + (J-1)*(NI-1) + I           cell NI-1 = cell 0
 *               row NJ-1: 1 + (NJ-2)*(NI-1)
 *  cstTorus     I + J*(NI-1)                     cell NI-1 = cell 0;      (NI-1)*(NJ-1)
 *                                                row NJ-1 = row 0
 *  cstPlane     I + J*NI                         none                     NI*NJ; 0 when NI
 *                                                                         or NJ <= 0
 *  cstCylinder  I + J*(NI-1)                     cell NI-1 = cell 0       (NI-1)*NJ; 0 when
 *                                                                         NJ <= 0
 *
 * A sphere of NI = 4, NJ = 5 has 11 points; its rows J = 0..4 read
 * 0 0 0 0 | 1 2 3 1 | 4 5 6 4 | 7 8 9 7 | 10 10 10 10.
 *
 * The cell column holds for NI >= 2 (and NJ >= 2 for a torus). Below that:
 *  - a sphere with NI = 1 writes only its pole rows, from points 0 and 1
 *    (point 0 alone when NJ = 1); its other rows keep their cells;
 *  - a torus with NJ = 1 and a cylinder with NI = 1 read no point and change
 *    no cell;
 *  - a torus with NI = 1 reads no point and changes only cell (0, NJ-1), to
 *    a copy of cell (0, 0).
 */
typedef uint8_t TCSType;
enum {
    cstSphere = 0,  /* closed along I; rows 0 and NJ-1 are poles */
    cstTorus = 1,   /* closed along I and J */
    cstPlane = 2,   /* open */
    cstCylinder = 3 /* closed along I, open along J */
};

/* Cells per column of the control-point grid: J runs from 0 to 256. */
#define TOMBREL_CS_ROWS 257

/*
 * The host's surface record. The plug-in reads Kind, NI and NJ and writes
 * the grid cells CP[I][J] with 0 <= I < NI, 0 <= J < NJ; every other byte is
 * the host's. How many columns the host's record holds is the host's matter:
 * a record of n columns takes TOMBREL_CS_SIZE(n) bytes.
 */
typedef struct TCSSurface {
    TCSType Kind;
    uint8_t Reserved[3];
    int32_t NI; /* grid points along I */
    int32_t NJ; /* grid points along J, at most 257 */
    uint8_t Host[420];
#ifdef __cplusplus /* C++ has no flexible array member; g++ and clang++ lay it out as C does */
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wpedantic"
#endif
    TDbl3D CP[][TOMBREL_CS_ROWS];
#ifdef __cplusplus
#  pragma GCC diagnostic pop
#endif
} TCSSurface;

/* Bytes of a surface record with room for Columns columns. */
#define TOMBREL_CS_SIZE(Columns) (offsetof(TCSSurface, CP) + (Columns) * sizeof(TDbl3D[TOMBREL_CS_ROWS]))

/*
 * The settings record. The plug-in reads and writes its first 40 bytes only;
 * a host may make it longer.
 */
typedef struct TClothParam {
    double ClothP;       /* pressure factor, default 0.5 */
    double ClothK0;      /* stiffness of a stretched spring, default 5.0 */
    double ClothK1;      /* stiffness of any other spring, default 5.0 */
    double ClothC;       /* velocity damping, default 1.0 */
    int32_t ClothT0;     /* kept for the host, default 500 */
    int32_t ClothMethod; /* 1 Heun, 2 Runge-Kutta, else semi-implicit Euler */
} TClothParam;

#pragma pack(pop)

TOMBREL_STATIC_ASSERT(sizeof(TDbl3D) == 24, TDbl3D_layout);
TOMBREL_STATIC_ASSERT(sizeof(TPDLink) == 12 && offsetof(TPDLink, RestLen) == 4, TPDLink_layout);
TOMBREL_STATIC_ASSERT(sizeof(TNRec) == 36 && offsetof(TNRec, Normal) == 12, TNRec_layout);
TOMBREL_STATIC_ASSERT(offsetof(TPDRec, NewPos) == 24 && offsetof(TPDRec, Vel) == 48 && offsetof(TPDRec, NewVel) == 72 &&
                          offsetof(TPDRec, Fixed) == 96 && offsetof(TPDRec, LinkCount) == 100 &&
                          offsetof(TPDRec, Links) == 104,
                      TPDRec_layout);
#if defined(__i386__)
TOMBREL_STATIC_ASSERT(offsetof(TPDRec, Faces) == 108 && sizeof(TPDRec) == 112, TPDRec_i386);
#elif defined(__x86_64__)
TOMBREL_STATIC_ASSERT(offsetof(TPDRec, Faces) == 112 && sizeof(TPDRec) == 120, TPDRec_x86_64);
#endif
TOMBREL_STATIC_ASSERT(offsetof(TCSSurface, NI) == 4 && offsetof(TCSSurface, NJ) == 8 &&
                          offsetof(TCSSurface, CP) == 432 && sizeof(TCSSurface) == 432 &&
                          sizeof(TDbl3D[TOMBREL_CS_ROWS]) == 6168,
                      TCSSurface_layout);
TOMBREL_STATIC_ASSERT(sizeof(TClothParam) == 40 && offsetof(TClothParam, ClothK0) == 8 &&
                          offsetof(TClothParam, ClothK1) == 16 && offsetof(TClothParam, ClothC) == 24 &&
                          offsetof(TClothParam, ClothT0) == 32 && offsetof(TClothParam, ClothMethod) == 36,
                      TClothParam_layout);

/*
 * Limits the host keeps. Nothing checks them: breaking one reads or writes
 * outside the host's blocks.
 *  - NJ <= 257, for every kind.
 *  - cstSphere and cstTorus: NI >= 1 and NJ >= 1. cstCylinder: NI >= 1 when
 *    NJ >= 1. (A plane with NI or NJ <= 0, or a cylinder with NJ <= 0, writes
 *    nothing.)
 *  - NI is at most the number of columns of the host's surface record.
 *  - The mass-point array holds at least the kind's points needed (above).
 *  - A non-null handle's count is not negative and its block holds that many.
 *  - LinkCount > 0: Links points at that many springs.
 *  - Every spring's Index and every V0, V1, V2 lies in 0 .. mass points - 1.
 *  - Every Faces entry lies in 0 .. triangles - 1.
 *  - The records and arrays passed to one call do not overlap, and nothing
 *    else moves, frees or writes them while it runs.
 *
 * The model of a step, which the host's mesh must suit:
 *  - unit(v) is v / |v|, or the zero vector when |v| is 0 or NaN.
 *  - A spring acts only on the point whose Links list it: list each spring on
 *    both of its points. With D from the point to the other one and
 *    e = |D| - RestLen, it adds the force k*e*unit(D), where k is ClothK0 for
 *    e > 0 (stretched) and ClothK1 otherwise. So a spring between two points
 *    at the same position pulls in no direction (adds nothing while k*e is
 *    finite).
 *  - A triangle's normal is unit(P1 - P0) x unit(P2 - P0), with P0, P1, P2
 *    the positions of V0, V1, V2: it faces the side from which V0, V1, V2 run
 *    counter-clockwise. It is zero when two corners are at the same position
 *    or one has a NaN coordinate. A point's vertex normal N is unit(the sum
 *    of the normals of its Faces).
 *  - The pressure force is -0.008 * ClothP * N: a positive ClothP pushes
 *    against the normals. To inflate a closed surface with it, wind the
 *    triangles clockwise as seen from outside.
 *  - The acceleration is
 *        limit((springs + pressure) / 0.001 - (0, 0, 0.4)) - ClothC * Vel:
 *    every point has the mass 0.001, gravity is 0.4 along -z, limit()
 *    shortens a vector longer than 0.48 to that length, and the damping
 *    comes after the limit.
 *  - Time step h = 0.005. Every point is advanced from the positions and
 *    velocities at the start of the step; a pinned point keeps its Pos.
 *  - A free point with step-start Pos and Vel ends the step with Pos' and
 *    Vel'. a(q) is its acceleration with its own position at q and all else
 *    as at the start of the step: its springs pull toward the partners'
 *    step-start Pos, N is the step-start normal, and the damping uses Vel.
 *    Semi-implicit Euler (ClothMethod neither 1 nor 2):
 *        Vel' = Vel + h*a(Pos)
 *        Pos' = Pos + h*Vel'
 *    Heun (ClothMethod 1):
 *        a1 = a(Pos)
 *        a2 = a(Pos + h*Vel)
 *        v2 = Vel + h*a1
 *        Vel' = Vel + h*(a1 + a2)/2
 *        Pos' = Pos + h*(Vel + v2)/2
 *    Runge-Kutta (ClothMethod 2):
 *        a1 = a(Pos)
 *        a2 = a(Pos + h/2*Vel)
 *        v2 = Vel + h/2*a1
 *        a3 = a(Pos + h/2*v2)
 *        v3 = Vel + h/2*a2
 *        a4 = a(Pos + h*v3)
 *        v4 = Vel + h*a3
 *        Vel' = Vel + h*(a1 + 2*a2 + 2*a3 + a4)/6
 *        Pos' = Pos + h*(Vel + 2*v2 + 2*v3 + v4)/6
 *  - So Heun and Runge-Kutta integrate each point on its own, not the coupled
 *    system. Textbook Heun or RK4 over the whole mesh, with every stage's
 *    positions, normals and velocities, gives other velocities. Measured on
 *    inflating spheres of 17x9 and 33x17 points (ClothP 1, ClothK0 0.15,
 *    ClothK1 5, ClothC 1), the largest difference in a point's Vel is 6e-6
 *    after one step from rest, where |Vel| is 0.0024; after 120 steps of each
 *    from rest, where |Vel| is up to 0.22, it is 1e-3 on 17x9 and 5e-3 to
 *    6e-3 on 33x17.
 */

/*
 * The entry points. They may be called as soon as the library is loaded.
 * Loading only reads the decimal separator of the locale named in the
 * environment and makes the error that PluginExecQM71 throws when memory
 * runs out; it starts no thread and installs no handler. Short memory never
 * makes it end the process: what it could not make, PluginExecQM71 does
 * without (below). All run on the caller's thread and take no lock, but for
 * the first loads after such a start-up. The floating-point results are
 * those under the platform's default modes (64-bit extended precision,
 * rounding to nearest, exceptions masked); the plug-in never reads or
 * changes the x87 control word or MXCSR.
 */

/* The display text "Tombrel,52": a constant NUL-terminated UTF-16 text,
 * the same address on every call, valid while the library is loaded. */
TOMBREL_EXPORT const TWideChar* TOMBREL_CALL PluginNameQM7(void);

/* Identification. Writes, in this order: the addresses of the constant
 * texts "JB7", "-TMBR", a description, and "PG_Tombrel"; the integer 0; the
 * date-time 2012-04-03 14:15:09 as days since 1899-12-30 (a double).
 * Returns 0 (false) in all 32 bits. Allocates nothing. */
TOMBREL_EXPORT int32_t TOMBREL_CALL PluginRgstQM7(const TWideChar** Text1, const TWideChar** Text2,
                                                  const TWideChar** Text3, const TWideChar** Text4, int32_t* Zero,
                                                  double* Date);

/*
 * The settings file, for example:
 *     [Setup]
 *     ClothP=0.8
 *     ClothMethod=2
 *  - The section is "Setup"; the keys are TClothParam's field names. Names
 *    compare without regard to ASCII case; the first section of a name and
 *    the first key of a name in it count.
 *  - A line ends with LF, CR LF or a lone CR. It is "[section]",
 *    "key=value" or, starting with ";", a comment. Codes 0..32 around lines,
 *    names and values are dropped.
 *  - Lines before the first section header are ignored. A line with anything
 *    after its "]", such as "[Setup] ; main", is no header: the keys below it
 *    stay in the section above it, so those meant for its section are not
 *    found.
 *  - A ";" after a value belongs to the value: "ClothP=0.8 ; soft" keeps the
 *    default.
 *  - A floating-point value: an optional sign, digits with at most one
 *    decimal separator (the locale's, see below), an optional exponent (e or
 *    E, an optional sign, digits), within the range of a double.
 *  - An integer: an optional sign, then decimal digits within the int32
 *    range, or hexadecimal digits after "$", "0x" or "x" (either case) up to
 *    FFFFFFFF, taken as a 32-bit pattern ($FFFFFFFF is -1; a sign negates).
 *  - A value that is not such a number keeps its default, with no error.
 *  - The text is UTF-8 with or without its mark, or UTF-16 LE or BE with its
 *    mark. A NUL ends it.
 *  - Beware: under a locale whose separator is a comma, a value written with
 *    a point ("ClothP=0.8") keeps its default, silently.
 */

/* Loads the settings: stores the built-in defaults in *Param (ClothP 0.5,
 * ClothK0 5.0, ClothK1 5.0, ClothC 1.0, ClothT0 500, ClothMethod 0), then the
 * values of the settings file (above) at the path that *Path points to: a
 * NUL-terminated UTF-16 text; no count in front of it is read. It goes to the
 * file system as UTF-8, an unpaired surrogate as U+FFFD. *Path is read once
 * and the text only during the call. Floating-point values use the decimal
 * separator of the locale in the environment when the library was loaded
 * (LC_ALL, else LC_NUMERIC, else LANG; "." when none is set or that locale
 * is missing). If memory was too short then to read it, a load reads it
 * then or fails with ENOMEM; for good when glibc keeps that failure, as it
 * may. A null *Path, an empty path, a directory, and a path that the library
 * can tell names nothing (a missing file or directory, a file used as a
 * directory, a dangling symbolic link or a loop of links, a name longer than
 * the file system allows, 255 bytes) read no file and succeed. The file is
 * only read, no further than the size it had when it was opened nor past the
 * NUL that ends its text. Writes the first 40 bytes of *Param only.
 * Unused2..Unused4 are never read.
 * Memory: the text is read into 64 KiB; a text that goes on gets address
 * space for the file's size at open in one piece (when that is refused, in
 * pieces that double from 64 MiB), of which only the pages read take memory:
 * a large file with a short text needs little.
 * At its peak a load holds about its text; for UTF-16, the text as UTF-8 too
 * (1.5 times the text for ASCII, up to 2.5 times for characters of 3 UTF-8
 * bytes); and a copy of the longest floating-point value read (a file of one
 * huge value: twice its size).
 * Every failure throws std::system_error (generic category, the path in its
 * message). Its errno is that of the look-up, open or read that failed (so
 * EACCES for a missing file below a directory that the process may not
 * search), or: ENAMETOOLONG for a path of PATH_MAX (4096) bytes or more in
 * UTF-8 whose every name fits, whether a file is there or not; ENXIO for a
 * FIFO, socket or device (refused without being read); EFBIG or ENOMEM when
 * the text runs past what the address space can hold (a large file alone
 * does not); ENOMEM when memory runs out, also while the error itself is
 * being made, in place of any other errno (the message may then lack the
 * path; if memory was short when the library was loaded too, the category is
 * the library's own, comparing equal to std::errc::not_enough_memory, and the
 * message is empty). *Param then holds exactly the defaults and nothing is
 * leaked. That is a C++ exception, which no C code can catch: with or without
 * unwind tables in the host's C frames, a C host terminates. So a C host
 * loads only files it knows to be readable (or absent from a directory it
 * may search), or calls this through a C++ frame that catches. */
TOMBREL_EXPORT void TOMBREL_CALL PluginExecQM71(const TWideChar* const* Path, void* Unused2, void* Unused3,
                                                void* Unused4, TClothParam* Param);

/* One time step of 0.005 for every free point, by the integrator that
 * Param->ClothMethod selects. Writes every triangle's Normal (from the
 * step-start positions) and Pos, Vel, NewPos, NewVel of the points; nothing
 * else. Unused1 is never read. Allocates nothing. Only one step may run at a
 * time in a process. */
TOMBREL_EXPORT void TOMBREL_CALL PluginExecQM72(void* Unused1, TPDArray* Points, TNArray* Triangles,
                                                const TClothParam* Param);

/* Writes the points' Pos into the surface's grid by its Kind, repeating seam,
 * pole and closing-row cells; an unknown Kind writes nothing. Reads only Pos.
 * Allocates nothing. */
TOMBREL_EXPORT void TOMBREL_CALL PluginExecQM73(TCSSurface* Surface, const TPDArray* Points);

/* Function-pointer types of the exports, for hosts that load the library. */
typedef const TWideChar*(TOMBREL_CALL* TPluginNameQM7)(void);
typedef int32_t(TOMBREL_CALL* TPluginRgstQM7)(const TWideChar**, const TWideChar**, const TWideChar**,
                                              const TWideChar**, int32_t*, double*);
typedef void(TOMBREL_CALL* TPluginExecQM71)(const TWideChar* const*, void*, void*, void*, TClothParam*);
typedef void(TOMBREL_CALL* TPluginExecQM72)(void*, TPDArray*, TNArray*, const TClothParam*);
typedef void(TOMBREL_CALL* TPluginExecQM73)(TCSSurface*, const TPDArray*);

#ifdef __cplusplus
}
#endif

#endif /* TOMBREL_H */
