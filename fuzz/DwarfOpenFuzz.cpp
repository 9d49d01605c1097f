// The DWARF open path on arbitrary bytes: open with debug information (the
// reader indexes the sections, the units are walked into the symbol lists,
// call-frame entries are loaded and the statistics reported), follow the
// listed entries' inherited names, types and per-entry lists, look strings
// up across the string table, and close.
#include "FuzzInputFile.h"

#include <utility>

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfStrings.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/UnitWalk.h"

namespace {
// Reports are formatted but go nowhere; the texts must still be readable.
void readReport(const ELF_ERROR_REPORT* report)
{
    volatile size_t total = 0;
    for (const char* text : {report->text1, report->text2, report->text3, report->text4, report->message,
                             report->functionName}) {
        for (const char* p = text; p && *p; ++p)
            total = total + 1;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".dwarf.elf");
    static FuzzInputCleanup cleanup{path};
    ELF_SetErrorSink(readReport);
    if (!WriteFuzzInput(path, data, size))
        return 0;
    ElfFile* file = ELF_Open(path.c_str(), true);
    if (!file)
        return 0;
    if (DwarfContext* ctx = file->dwarf) {
        const U64 size32 = ctx->strtabSize < 0x7FFFFFFF ? ctx->strtabSize : 0x7FFFFFFF;
        for (U64 offset = 0; offset <= size32 + 1 && offset < 4096; offset += 7) {
            const char* text = nullptr;
            U64 length = 0;
            if (dwarf_get_str(ctx, static_cast<I32>(offset), &text, &length) == 0 && length)
                (void)text[length - 1];
        }
    }
    using Count = U64 (*)(ElfFile*);
    using At = DebugInfoEntry* (*)(ElfFile*, U64);
    const std::pair<Count, At> lists[] = {
        {ELF_GetNumFuncs, ELF_GetFuncDie},     {ELF_GetNumGlobals, ELF_GetGlobalDie},
        {ELF_GetNumTypes, ELF_GetTypeDie},     {ELF_GetNumInlineFuncs, ELF_GetInlineFuncDie},
        {ELF_GetNumNamespaces, ELF_GetNamespaceDie}, {ELF_GetNumCompileUnits, ELF_GetCompileUnitDie},
    };
    for (const auto& [count, at] : lists) {
        const U64 n = count(file);
        for (U64 i = 0; i < n && i < 512; ++i) {
            DebugInfoEntry* e = at(file, i);
            bool found = false;
            dwarf::attr_value_free(ELF_GetAttr(e, DW_AT_name, &found));
            ELF_GetRefEntry(e, DW_AT_type);
            ELF_GetUnitEntry(e);
            for (U64 m = 0; m < ELF_GetNumMembers(e) && m < 64; ++m)
                ELF_MemberEntry(e, static_cast<int>(m));
            for (U64 m = 0; m < ELF_GetNumLocals(e) && m < 64; ++m)
                ELF_FindEnclosing(ELF_LocalEntry(e, static_cast<int>(m)), DW_TAG_subprogram);
        }
    }
    ELF_Close(file);
    return 0;
}
