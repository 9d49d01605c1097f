// Location descriptions on arbitrary bytes: the input holds a global's and a
// local's location expression, a function's frame base, .debug_loc and
// .debug_frame (see FuzzSections.h). A minimal unit carries them (two more
// variables take their location from the list at offset 0); the file is
// opened as the program through the symbol layer. Every variable's location
// is evaluated at program counters in and around the function, turned into
// text and an address, and resolved in the selected frame, whose registers
// come from the register cache (filled here) through the Arm core support
// plug-in's register map. Seeds are location lists, expressions and frame
// sections of the test firmware.
#include "FuzzDwarfUnit.h"
#include "FuzzElfImage.h"
#include "FuzzInputFile.h"
#include "FuzzSections.h"

#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/FrameRules.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/RegisterCache.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"

#include <QtGlobal>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
void dropReport(const ELF_ERROR_REPORT*) {}

constexpr U32 kCortexM3 = 0x0E0300FFu;
constexpr U64 kPc = kFuzzFuncLow + 0x40;

// Registers of frame 0: every core register a distinct value, the PC
// inside the function.
bool fillRegisters()
{
    SetCorePluginFolder(QStringLiteral(QUELT_BIN_DIR "/Core"));
    SetCorePluginInteractive(false);
    if (SetupCorePlugin(kCortexM3) < 0 || !IsCorePluginLoaded())
        return false;
    const U32 count = Core::GetStaticInfo().MaxProbeRegIndex + 1;
    if (RegCacheInit(count) != 0)
        return false;
    for (U32 reg = 0; reg < 16; ++reg) {
        const int index = Core::GetProbeRegIndex(reg);
        if (index < 0)
            continue;
        const U32 id = U32(index);
        const U64 value = reg == 15 ? kPc : 0x20001000u + reg * 0x10u;
        RegCacheSet(&id, &value);
    }
    return true;
}

void visit(ELF_SYM_HANDLE h)
{
    for (U64 pc : {~U64(0), U64(0), U64(kFuzzFuncLow), kPc, U64(kFuzzFuncLow + kFuzzFuncSize - 1),
                   U64(kFuzzFuncLow + kFuzzFuncSize), U64(kFuzzUnitSize + 4)}) {
        const ELF_SYM_LOC loc = GetSymbolLocation(h, pc);
        (void)GetSymbolLocationText(loc);
        ELF_SYM_LOC resolved;
        ResolveLocationInSelectedFrame(loc, &resolved);
    }
    (void)GetSymbolAddress(h, true);
    (void)GetSymbolAddress(h, false);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".loc.elf");
    static FuzzInputCleanup cleanup{path};
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        fillRegisters();
        return true;
    }();
    (void)once;
    ELF_SetErrorSink(dropReport);

    const std::vector<FuzzPart> parts = SplitFuzzParts(data, size, 5);
    auto text = [](const FuzzPart& p) { return std::string(reinterpret_cast<const char*>(p.data), p.size); };
    FuzzUnitSpec spec;
    spec.locationLists = true;
    spec.globalExpr = text(parts[0]);
    spec.localExpr = text(parts[1]);
    spec.frameBase = text(parts[2]);
    const FuzzUnit unit = BuildFuzzUnit(spec);
    const std::string image = BuildFuzzElf(
        {
            {".text", std::string(), 8, 6, 0},
            {".debug_info", unit.info},
            {".debug_abbrev", unit.abbrev},
            {".debug_loc", text(parts[3])},
            {".debug_frame", text(parts[4])},
        },
        {{"fuzz_func", kFuzzFuncLow | 1, kFuzzFuncSize, 2, 1},
         {"g_expr", kFuzzGlobalAddr, 4, 1, 1},
         {"g_list", kFuzzGlobalAddr + 4, 4, 1, 1}});
    if (!WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(image.data()), image.size()))
        return 0;
    if (OpenProgramSymbols(QString::fromStdString(path), ElfReaderSettings{{2, 13, 15}}) != 0)
        return 0;
    ClearSymbolLocCache();
    for (const ELF_SYM_HANDLE h : GetGlobalVariableList())
        visit(h);
    UpdateLocalScope(kPc);
    for (const ELF_SYM_HANDLE h : GetLocalVariableList(true))
        visit(h);
    for (const ELF_SYM_HANDLE h : GetFunctionList())
        (void)GetSymbolAddress(h, false);
    CloseProgramSymbols();
    return 0;
}
