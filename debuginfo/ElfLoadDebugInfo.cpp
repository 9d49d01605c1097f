// Loading the debug information of an open file: the DWARF reader is opened
// over the file's sections, the units are walked, the call-frame information
// is loaded, and the statistics are reported as information texts.
#include "debuginfo/BesideWalk.h"
#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {
// The format must consume exactly one 64-bit integer (%lld or %llu); the text goes into the shared
// report buffer, cut to its size, and is sent from there.
void reportInfo(const char* format, long long value)
{
    if (!ELF_ErrorSink)
        return;
    std::snprintf(ELF_ReportBuffer(), ELF_ReportBufferSize, format, value);
    ELF_ReportInfo();
}

// The load allocates tens of megabytes from the file's arena on the loading
// thread: fresh blocks are faulted in ahead on a helper thread meanwhile.
struct PopulateAheadScope {
    // Covers the whole load, since the destructor turns the setting off on the early error returns
    // as well as at the end. A copy would turn it off too soon, hence the deleted copy operations.
    explicit PopulateAheadScope(DwarfArena* arena)
        : arena(arena)
    {
        arena->setPopulateAhead(true);
    }
    ~PopulateAheadScope() { arena->setPopulateAhead(false); }
    PopulateAheadScope(const PopulateAheadScope&) = delete;
    PopulateAheadScope& operator=(const PopulateAheadScope&) = delete;
    DwarfArena* arena;
};

void reportText(const char* format, const char* text)
{
    if (!ELF_ErrorSink)
        return;
    std::snprintf(ELF_ReportBuffer(), ELF_ReportBufferSize, format, text);
    ELF_ReportInfo();
}
} // namespace

// Returns -1 when the file is in no slot, the reader cannot be opened or the tables cannot be
// created; otherwise the result of the call-frame load. ELF_Open ignores the result and keeps the
// file open either way.
int ELF_LoadDebugInfo(ElfFile* file)
{
    if (ELF_FindSlot(file) < 0)
        return -1;
    *dwarf::error_details() = DwarfErrorDetails{};
    const PopulateAheadScope populateAhead(&file->arena);

    DwarfContext* ctx = nullptr;
    if (dwarf_elf_init(file, ELF_DwarfSectionProvider(), &file->arena, &ctx) != 0)
        return -1;
    ctx->owner = file;
    // From here the file owns the reader: a later failure needs no cleanup in this function,
    // because ELF_FreeFile finishes file->dwarf.
    file->dwarf = ctx;

    // Reported as C at the end unless the value has become 2 (C++) by then.
    file->sourceLanguage = 1;
    file->registeredEntries = 0;
    file->memberCount = 0;
    file->localCount = 0;
    file->cfaOffsetScale = ELF_FindSection(file, ".note.iar") >= 0 ? 4 : 1;
    file->cachedRulePc = -1;
    file->mainEntry = nullptr;

    const int infoIndex = ELF_FindSection(file, ".debug_info");
    const int typesIndex = ELF_FindSection(file, ".debug_types");
    // A missing section counts as zero bytes. entryTotal is a sum of bytes, not of entries: 0x3000
    // of .debug_info and 0x1000 of .debug_types give 0x4000.
    file->debugInfoSize = infoIndex >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(infoIndex)) : 0;
    file->debugTypesSize = typesIndex >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(typesIndex)) : 0;
    file->entryTotal = file->debugInfoSize + file->debugTypesSize;

    if (ELF_CreateEntryTables(file) != 0 || ELF_CreateSymbolLists(file) != 0) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }

    // The call-frame tables read .debug_frame alone and write only the
    // frame fields of the file and its reader: they are read beside the
    // walk. Their time is that of the reading itself, wherever it ran.
    int frameResult = 0;
    qint64 frameMs = 0;
    // The lambda writes frameResult and frameMs by reference, perhaps on another thread, so both
    // are declared before it and must not be read until finish() returns.
    BesideWalk frames(&file->arena, [file, &frameResult, &frameMs] {
        QElapsedTimer frameTimer;
        frameTimer.start();
        frameResult = ELF_LoadFrameInfo(file);
        frameMs = frameTimer.elapsed();
    });
    // Stays false when the reading does not run beside the walk; otherwise it is cleared once
    // finish() has returned.
    file->frameTablesPending = frames.runsBeside();
    ELF_WalkTimes walkTimes;
    ELF_WalkAllUnits(file, &walkTimes);
    const qint64 typesMs = walkTimes.typesMs;
    const qint64 infoMs = walkTimes.infoMs;
    I64 linesMs = 0;
    I64 macroMs = 0;
    ELF_CollectLinesAndMacros(file, &linesMs, &macroMs);
    frames.finish();
    file->frameTablesPending = false;
    // A call-frame failure is only a warning: the walked units and lines stay, the statistics are
    // still reported, and the result is returned at the end.
    if (frameResult != 0)
        ELF_ReportWarning(ELF_ERR_CALL_FRAMES);

    const int endianness = ELF_GetEndianness(file);
    reportInfo("parsed debug types section in ms: %lld", typesMs);
    reportInfo("parsed debug info section in ms: %lld", infoMs);
    reportInfo("parsed source line info in ms: %lld", linesMs);
    reportInfo("parsed macro info in ms: %lld", macroMs);
    reportInfo("parsed call frame info in ms: %lld", frameMs);
    // The unsigned sizes pass through long long with their bits unchanged, and %llu reads them
    // back as unsigned.
    reportInfo("File Size: %llu", static_cast<long long>(file->fileSize));
    reportInfo("debug_info size: %llu", static_cast<long long>(file->debugInfoSize));
    reportInfo("debug_types size: %llu", static_cast<long long>(file->debugTypesSize));
    reportInfo("DWARF Version: %lld", file->highestUnitVersion);
    reportText("Data Encoding: %s", endianness == 0   ? "Little Endian"
                                    : endianness == 1 ? "Big Endian"
                                                      : "Unknown data encoding");
    reportText("Source Language: %s", file->sourceLanguage == 2 ? "C++" : "C");
    reportInfo("%8lld ELF symbols", file->symbolCount);
    reportInfo("%8lld DWARF symbols", file->registeredEntries);
    reportInfo("%8lld Funcs", static_cast<long long>(file->functions.count));
    reportInfo("%8lld InlineFuncs", static_cast<long long>(file->inlineFunctions.count));
    reportInfo("%8lld Global variables", static_cast<long long>(file->globals.count));
    reportInfo("%8lld Types", static_cast<long long>(file->types.count));
    reportInfo("%8lld Members", file->memberCount);
    reportInfo("%8lld Local variables", file->localCount);
    reportInfo("%8lld Compilation units", static_cast<long long>(file->unitCount));
    reportInfo("%8lld SrcLines", static_cast<long long>(file->srcLineCount));
    reportInfo("%8lld Namespaces", static_cast<long long>(file->namespaces.count));
    reportInfo("%8lld Namespace extensions", static_cast<long long>(file->namespaceExtensions.count));
    reportInfo("%8lld Macros", static_cast<long long>(file->macros.count));
    reportInfo("%8lld FDEs", file->fdeCount);
    reportInfo("%8lld CIEs", file->cieCount);
    // Adds up the step times, not the elapsed time: a 300 ms walk with 200 ms of frame reading
    // beside it counts as 500 ms.
    reportInfo("Total init time: %lld ms", typesMs + infoMs + linesMs + macroMs + frameMs);
    return frameResult;
}
