// The call-graph walk over arbitrary machine code: the input (after one byte
// that sets the number of functions) becomes the code section of a small
// program file with that many Thumb function symbols over it; the hooks
// decode Thumb branches, calls and indirect calls from those same bytes, as
// the core module would. The graph is built, and every row's stack, depth,
// heaviest path and a call path to the next row are computed.
#include "FuzzElfImage.h"
#include "FuzzInputFile.h"

#include "debuginfo/ElfCallGraph.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"

#include <QtGlobal>

#include <string>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
void dropReport(const ELF_ERROR_REPORT*) {}
int dropLog(const char*) { return 0; }

constexpr U64 kCodeBase = 0x1000;
std::string g_code;

bool halfword(U64 address, U32* value)
{
    if (address < kCodeBase || address - kCodeBase + 2 > g_code.size())
        return false;
    const size_t at = size_t(address - kCodeBase);
    *value = U32(U8(g_code[at])) | U32(U8(g_code[at + 1])) << 8;
    return true;
}

int decode(U64 address, U64* target)
{
    U32 hw1 = 0;
    if (!halfword(address, &hw1))
        return -1;
    if ((hw1 & 0xF800) == 0xE000) { // B, 11-bit offset
        I32 offset = I32(hw1 & 0x7FF) << 1;
        if (offset & 0x800)
            offset -= 0x1000;
        *target = address + 4 + U64(I64(offset));
        return 0;
    }
    if ((hw1 & 0xF000) == 0xD000 && (hw1 & 0x0F00) < 0x0E00) { // B<cond>, 8-bit offset
        *target = address + 4 + U64(I64(I8(hw1 & 0xFF)) * 2);
        return 0;
    }
    U32 hw2 = 0;
    if ((hw1 & 0xF800) != 0xF000 || !halfword(address + 2, &hw2))
        return -1;
    if ((hw2 & 0xD000) != 0xD000 && (hw2 & 0xD000) != 0x9000) // BL, B.W
        return -1;
    const U32 s = (hw1 >> 10) & 1;
    const U32 j1 = (hw2 >> 13) & 1;
    const U32 j2 = (hw2 >> 11) & 1;
    const U32 i1 = ~(j1 ^ s) & 1;
    const U32 i2 = ~(j2 ^ s) & 1;
    U32 imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FF) << 12) | ((hw2 & 0x7FF) << 1);
    I32 offset = I32(imm << 7) >> 7;
    *target = address + 4 + U64(I64(offset));
    return 0;
}

int isCode(U64 address)
{
    U32 hw = 0;
    return (address & 1) == 0 && halfword(address, &hw);
}

int isIndirectCall(U64 address)
{
    U32 hw = 0;
    return halfword(address, &hw) && (hw & 0xFF87) == 0x4780; // BLX Rm
}

int stackUsage(U32 symbolIndex)
{
    return symbolIndex % 3 == 0 ? -1 : int(symbolIndex * 8);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".callgraph.elf");
    static FuzzInputCleanup cleanup{path};
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    ELF_SetErrorSink(dropReport);
    if (size < 2)
        return 0;
    const U32 functions = 1 + data[0] % 12;
    g_code.assign(reinterpret_cast<const char*>(data + 1), (size - 1) & ~size_t(1));
    const U32 span = U32(g_code.size() / functions) & ~1u;
    std::vector<FuzzElfSymbol> symbols;
    for (U32 i = 0; i < functions; ++i) {
        // The last function's symbol may overlap or reach past the code, as
        // a corrupt symbol table would have it.
        const U32 length = i + 1 == functions ? U32(g_code.size()) - span * i + (data[0] & 0x80 ? 64 : 0) : span;
        symbols.push_back({"f" + std::to_string(i), U32(kCodeBase) + span * i + 1, length, 2, 1});
    }
    const std::string image = BuildFuzzElf({{".text", g_code, 1, 6, U32(kCodeBase)}}, symbols, U32(kCodeBase) + 1);
    if (!WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(image.data()), image.size()))
        return 0;
    ElfFile* file = ELF_Open(path.c_str(), false, ElfReaderSettings{{2, 13, 15}});
    if (!file)
        return 0;
    ELF_CALL_GRAPH_HOOKS hooks;
    hooks.decode = decode;
    hooks.isCode = isCode;
    hooks.isIndirectCall = isIndirectCall;
    hooks.stackUsage = stackUsage;
    hooks.log = dropLog;
    ELF_CallGraphInit(file, &hooks);
    const U32 rows = ELF_CallGraphGetNumRows();
    (void)ELF_CallGraphGetNumRoots();
    (void)ELF_CallGraphGetNumEdges();
    for (U32 row = 0; row < rows && row < 64; ++row) {
        ELF_CallGraphComputeStack(row);
        ELF_CallGraphComputeStack(row); // the kept result
        U32 path[ELF_CG_MAX_PATH];
        ELF_CallGraphGetRow(row, path);
        U64 count = 0;
        ELF_CallGraphFindPath(row, (row + 1) % rows, 0, &count, ELF_CG_MAX_PATH, path);
    }
    ELF_CallGraphReset();
    ELF_Close(file);
    return 0;
}
