// The symbol database on arbitrary bytes: open the program through the
// symbol layer (every build step over whatever the reader made of the input),
// ask the questions the windows ask of each function, global and source
// file, and close.
#include "FuzzInputFile.h"

#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"

#include <QtGlobal>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
void dropReport(const ELF_ERROR_REPORT*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The path is fixed at the first input and reused. Statics are destroyed in reverse order, so
    // the cleanup runs while the path string still exists.
    static const std::string path = FuzzInputPath(".symbols.elf");
    static FuzzInputCleanup cleanup{path};
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    ELF_SetErrorSink(dropReport);
    if (!WriteFuzzInput(path, data, size))
        return 0;
    // A non-zero result ends this input, so the queries and the close below run only on a program
    // that opened.
    if (OpenProgramSymbols(QString::fromStdString(path), ElfReaderSettings{{2, 13, 15}}) != 0)
        return 0;
    int n = 0;
    // The count is tested before the queries, so 256 functions are asked about and the 257th ends
    // the loop. This bounds the time one input can take.
    for (const ELF_SYM_HANDLE h : GetFunctionList()) {
        if (++n > 256)
            break;
        // The start leads to a source line, which the line queries then take. The middle tests
        // lookup inside a function: start 0x100 and size 0x20 ask for 0x110.
        const CAddrRange range = GetSymAddrRange(h);
        (void)GetSymbolDisplayName(h, 1);
        (void)GetSymbolDeclLoc(h);
        (void)GetEnclosingScopes(h);
        (void)GetFunctionSourceSpan(h);
        const CSrcLoc loc = GetSourceLocAtAddr(range.start);
        (void)GetSourceLineAddrs(loc);
        (void)GetNextSourceLine(loc);
        (void)GetFunctionAtAddr(range.start + range.size / 2, true);
        (void)FindLineStartAfter(range.start);
    }
    // Counted afresh, so a long function list leaves the globals their full 256.
    n = 0;
    for (const ELF_SYM_HANDLE h : GetGlobalVariableList()) {
        if (++n > 256)
            break;
        (void)GetSymbolLocationText(GetSymbolLocation(h, ~U64(0)));
        (void)GetSymbolAddress(h, true);
    }
    n = 0;
    for (const SourceFileId file : GetSourceFileList()) {
        if (++n > 64)
            break;
        (void)GetSourceFileRangeList(file);
        (void)GetSourceFileNoFunctionRanges(file);
        (void)GetSourceFileCodeSize(file);
    }
    (void)GetProgramBuildId();
    // Asked once per opened program, even when its lists are empty.
    int kind = 0;
    (void)ParseSymbolExpression(QStringLiteral("main"), &kind);
    (void)ParseSymbolExpression(QStringLiteral("main.c:12"), &kind);
    // The next input opens its program in this same process, so this one has to be closed first.
    CloseProgramSymbols();
    return 0;
}
