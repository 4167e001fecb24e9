// The library's five exports. Loading the library only reads the locale's
// decimal separator and makes the load's out-of-memory error; the texts are
// constants whose addresses are handed out, never copies.
#include <cerrno>
#include <new>
#include <stdexcept>

#include "plugin/Tombrel.h"
#include "plugin/uPass.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"

// A stdcall host may call with a stack that is only 4-byte aligned, while the
// compiled code keeps values in 16-byte aligned stack slots: on i386 every
// entry point realigns its frame.
#if defined(__i386__)
#  define TOMBREL_ENTRY __attribute__((force_align_arg_pointer))
#else
#  define TOMBREL_ENTRY
#endif

namespace {

// A load that runs out of memory (for the path, the file's text or a value)
// fails as every failed load does: a std::system_error, the defaults in place.
[[noreturn]] void OutOfMemory(const std::string& FileName, TClothParam& Param) {
    ParamDefault(Param);
    RaiseReadError(ENOMEM, FileName);
}

const TWideChar NameText[] = u"Tombrel,52";
const TWideChar Text1[] = u"JB7";
const TWideChar Text2[] = u"-TMBR";
const TWideChar Text3[] = u"Mass-spring pressure deformation";
const TWideChar Text4[] = u"PG_Tombrel";

} // namespace

extern "C" {

TOMBREL_ENTRY const TWideChar* TOMBREL_CALL PluginNameQM7(void) { return NameText; }

TOMBREL_ENTRY int32_t TOMBREL_CALL PluginRgstQM7(const TWideChar** Out1, const TWideChar** Out2, const TWideChar** Out3,
                                                 const TWideChar** Out4, int32_t* Zero, double* Date) {
    *Out1 = Text1;
    *Out2 = Text2;
    *Out3 = Text3;
    *Out4 = Text4;
    *Zero = 0;
    *Date = TombrelDate();
    return 0; // false, in all 32 bits
}

TOMBREL_ENTRY void TOMBREL_CALL PluginExecQM71(const TWideChar* const* Path, void*, void*, void*, TClothParam* Param) {
    // The host's text is read once, here; the copy is released on every way
    // out, also when RegLoad throws.
    const TWideChar* Text = *Path;
    std::string FileName;
    try {
        FileName = StrPas(Text);
        RegLoad(FileName, *Param);
    } catch (const std::bad_alloc&) {
        OutOfMemory(FileName, *Param);
    } catch (const std::length_error&) {
        OutOfMemory(FileName, *Param);
    }
}

TOMBREL_ENTRY void TOMBREL_CALL PluginExecQM72(void*, TPDArray* Points, TNArray* Triangles, const TClothParam* Param) {
    PDStep(*Points, *Triangles, *Param);
}

TOMBREL_ENTRY void TOMBREL_CALL PluginExecQM73(TCSSurface* Surface, const TPDArray* Points) {
    CSUpdate2(*Surface, *Points);
}

} // extern "C"
