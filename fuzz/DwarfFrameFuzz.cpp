// The call-frame table builder and interpreter, and the location-expression
// decoder, on arbitrary bytes taken as .debug_frame and as an expression.
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfFrameInterp.h"
#include "debuginfo/DwarfFrameTable.h"
#include "debuginfo/DwarfLoc.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DwarfArena arena;
    DwarfContext ctx;
    DwarfSection section;
    section.data = data;
    section.size = size;
    ctx.arena = &arena;
    ctx.sections = &section;
    ctx.sectionCount = 1;
    for (I32& i : ctx.sectionIndex)
        i = -1;
    ctx.sectionIndex[DW_SECT_FRAME] = 0;
    ctx.frameRuleTableSize = 515;
    ctx.frameRuleInitialValue = 1035;
    ctx.frameCfaColumn = 1436;
    ctx.frameSameValue = 1035;
    ctx.frameUndefinedValue = 1034;

    DwarfCieRecord** cies = nullptr;
    DwarfFdeRecord** fdes = nullptr;
    U64 cieCount = 0;
    U64 fdeCount = 0;
    if (dwarf_get_fde_list(&ctx, &cies, &cieCount, &fdes, &fdeCount) == 0) {
        static DwarfRegisterRule rules[515];
        DwarfRegisterTable row;
        row.ruleCount = 515;
        row.rules = rules;
        for (U64 i = 0; i < fdeCount && i < 64; ++i) {
            const DwarfFdeRecord* fde = fdes[i];
            for (U64 step : {U64(0), fde->addressRange / 2, fde->addressRange ? fde->addressRange - 1 : 0})
                dwarf_get_fde_info_for_all_regs3(fdes[i], fde->initialLocation + step, &row, nullptr);
            U8 relevant = 0, type = 0;
            U16 reg = 0;
            I64 offset = 0;
            dwarf_get_fde_info_for_cfa_reg3(fdes[i], fde->initialLocation, &relevant, &type, &reg, &offset, nullptr);
        }
    }
    DwarfLocDesc* desc = nullptr;
    if (_dwarf_loc_fill_locexpr(&ctx, &desc, data, size, 4) == 0)
        _dwarf_loc_desc_free(desc);
    return 0;
}
