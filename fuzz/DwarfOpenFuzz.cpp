// The DWARF open path on arbitrary bytes: open with debug information (the
// reader indexes the sections, the units and call-frame entries are walked
// and the statistics reported), look strings up across the string table,
// and close.
#include "FuzzInputFile.h"

#include "debuginfo/DwarfStrings.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"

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
    ELF_Close(file);
    return 0;
}
