// Line-number programs on arbitrary bytes: the input holds .debug_line_str,
// .debug_str and .debug_line (see FuzzSections.h); a minimal unit points at
// offset 0 of the line section, and the reader opens the file as the
// program, which reads the header (versions 2 to 5, DWARF 5 entry formats
// and string forms included) and runs the program. Then every row, the
// unit's files and folder are read back. Seeds are the DWARF 5 line tables
// of the test firmware with their string sections.
#include "FuzzDwarfUnit.h"
#include "FuzzElfImage.h"
#include "FuzzInputFile.h"
#include "FuzzSections.h"

#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfSourceLines.h"

#include <QtGlobal>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
void dropReport(const ELF_ERROR_REPORT*) {}

volatile size_t g_sink = 0;
void touch(const char* text)
{
    for (const char* p = text; p && *p; ++p)
        g_sink = g_sink + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".line.elf");
    static FuzzInputCleanup cleanup{path};
    static const FuzzUnit unit = [] {
        FuzzUnitSpec spec;
        spec.lineProgram = true;
        return BuildFuzzUnit(spec);
    }();
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    ELF_SetErrorSink(dropReport);

    const std::vector<FuzzPart> parts = SplitFuzzParts(data, size, 3);
    auto text = [](const FuzzPart& p) { return std::string(reinterpret_cast<const char*>(p.data), p.size); };
    const std::string image = BuildFuzzElf(
        {
            {".text", std::string(), 8, 6, 0},
            {".debug_info", unit.info},
            {".debug_abbrev", unit.abbrev},
            {".debug_line_str", text(parts[0])},
            {".debug_str", text(parts[1])},
            {".debug_line", text(parts[2])},
        },
        {{"fuzz_func", kFuzzFuncLow | 1, kFuzzFuncSize, 2, 1}});
    if (!WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(image.data()), image.size()))
        return 0;
    ElfFile* file = ELF_Open(path.c_str(), true);
    if (!file)
        return 0;
    const U64 rows = ELF_GetNumSrcLines();
    for (U64 n = 0; n < rows && n < 4096; ++n) {
        ElfSrcLine line;
        if (ELF_GetSrcLine(file, n, &line) == 0)
            touch(line.fileName);
    }
    touch(ELF_GetCompileUnitDir(file, 0));
    const U64 files = ELF_GetCompileUnitFileCount(file, 0);
    for (U64 j = 0; j <= files && j < 256; ++j)
        touch(ELF_GetCompileUnitFileName(file, 0, j));
    ELF_Close(file);
    return 0;
}
