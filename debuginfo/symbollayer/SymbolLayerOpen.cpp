// Opening and closing the program's symbol database.
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/FileWorker.h"
#include "debuginfo/symbollayer/AddrRangeTree.h"
#include "debuginfo/symbollayer/CodeCounts.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolLayerTiming.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "target/CoreModule.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

// Read without the layer's lock: the message log asks while a reader
// reports, which may be in the middle of an open on another thread.
U64 ProgramFileIdentity()
{
    return SymbolLayerGeneration;
}

namespace {

bool IsProgramFileOpenAndReady()
{
    return ProgramFile && !ELF_IsOpenOrCloseInProgress() && ELF_FindSlot(ProgramFile) >= 0
        && ELF_IsFileReady(ProgramFile);
}

// The program image comes from the file the open holds: its loadable
// segments, without reading the file again.
void LoadProgramDataSegments(const QString& path)
{
    Core::ClearProgramImage();
    SetProgramImageLowestAddr(0);
    const YFile::DataBlockList blocks = YFile::ElfSegmentsToBlocks(ProgramFile);
    if (blocks.isEmpty())
        return;
    std::vector<ProgramSection> sections;
    sections.reserve(blocks.size());
    const U32 machine = ELF_GetMachine();
    const U32 fileClass = static_cast<U32>(ELF_GetFileClassChecked(ProgramFile));
    U64 lowestRun = ~U64(0);
    for (const DataBlock& block : std::as_const(blocks)) {
        ProgramSection s;
        s.loadAddress = block.loadAddress;
        s.runAddress = block.runAddress;
        s.size = std::min<U64>(block.size, static_cast<U64>(block.data.size()));
        s.machine = machine;
        s.fileClass = fileClass;
        s.bytes = reinterpret_cast<const U8*>(block.data.constData());
        sections.push_back(s);
        // The core keeps only sections with bytes; so does the bound.
        if (s.size != 0)
            lowestRun = std::min(lowestRun, s.runAddress);
    }
    Core::SetProgramImage(static_cast<U32>(sections.size()), sections.data());
    SetProgramImageLowestAddr(lowestRun == ~U64(0) ? 0 : lowestRun);
    const QByteArray text = path.toLocal8Bit();
    const size_t length = std::min<size_t>(static_cast<size_t>(text.size()), ProgramImagePathSize - 1);
    std::memcpy(ProgramImagePath, text.constData(), length);
    ProgramImagePath[length] = '\0';
}

void ClearAllTables()
{
    ProgramSymbolsReady = false;
    DroppedLineCount = 0;
    ProgramFilePath.clear();
    ProgramFile = nullptr;
    CurrentScopeFunction = 0;
    ElfFunctionAddrMin = ~U64(0);
    ElfFunctionAddrMax = 0;
    SetProgramImageLowestAddr(0);

    ClearFunctionRangeTables();
    ClearSourceFileTables();
    ClearLineTables();
    ClearInlineExpansionTables();

    for (SymbolHandleList* list : {&ElfSymbolList, &ElfFunctionSymbolList, &GlobalVariableList, &DwarfFunctionList,
                                   &InlineExpansionList, &NamespaceList, &CompileUnitList, &TypeList, &FunctionList,
                                   &GlobalSymbolList, &LocalSymbolList})
        list->clear();
    ElfSymbolAddrList.clear();
    ElfSymbolsByAddr.clear();
    FunctionsByFile.clear();
    FileAddrSpan.clear();
    FileAddrRanges.clear();
    MacroDefinitions.clear();
    ClearSymbolIndexes();
    ClearSymbolQueryCaches();
    ClearSymbolLocCache();
    ClearCodeCountCaches();
    ClearSourceFileQueryCaches();
    ClearSymbolSearchCaches();
}

} // namespace

void CloseProgramSymbols()
{
    QMutexLocker lock(&SymbolLayerMutex);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    // The core module's items point into the file: they go before it does.
    if (ProgramFile && Core::GetProgramFile() == ProgramFile)
        Core::FreeDataItems();
    if (IsProgramFileOpenAndReady())
        ELF_Close(ProgramFile);
    const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
    ClearAllTables();
    ++SymbolLayerGeneration;
    const qint64 t2 = QDateTime::currentMSecsSinceEpoch();
    qDebug().noquote() << QStringLiteral("ELF_Close() after ms: ") + FormatInt64Grouped(t1 - t0, true);
    qDebug().noquote() << QStringLiteral("ELF-API Wrapper deinitialized after ms: ") + FormatInt64Grouped(t2 - t0, true);
}

int OpenProgramSymbols(const QString& path)
{
    QMutexLocker lock(&SymbolLayerMutex);
    CloseProgramSymbols();

    // The file system's own encoding, so that any path the user can open
    // reaches the reader unchanged.
    const QByteArray text = QFile::encodeName(path);
    if (ELF_IsOpenOrCloseInProgress())
        return -1;
    ProgramFile = ELF_Open(text.constData(), true);
    if (!ProgramFile)
        return -1;

    if (Core::IsInitialized() && Core::BuildDataItems(ProgramFile) != 0) {
        CloseProgramSymbols();
        return -1;
    }
    ProgramFilePath = path;
    ProgramSourceLanguage = ELF_IsFileReady(ProgramFile) ? ProgramFile->sourceLanguage : 0;

    SymbolLayerTimer timer;
    const auto step = [&timer](const QString& text) { qDebug() << text << timer.Text(); };

    LoadProgramDataSegments(path);
    step(QStringLiteral("Initialized program data segments: "));
    RegisterLineRecordFiles();
    step(QStringLiteral("Initialized source file paths found in source line mapping information: "));
    RegisterCompileUnitFiles();
    step(QStringLiteral("Initialized source file paths found in DWARF debug information: "));
    BuildElfSymbolList();
    step(QStringLiteral("Initialized ELF debug symbol list: "));
    BuildDebugInfoLists();
    step(QStringLiteral("Initialized DWARF debug symbol lists: "));
    BuildLineTable();
    qDebug() << QStringLiteral("Initialized source line mapping information (") << LineAddrList.size()
             << QStringLiteral(" items): ") << timer.Text();
    BuildInlineExpansions(GetCallSiteLoc);
    step(QStringLiteral("Initialized function inline expansions: "));
    BuildFunctionList();
    step(QStringLiteral("Initialized functions list: "));
    FillFunctionRangeRecords();
    BuildFunctionRangeTree();
    step(QStringLiteral("Initialized function interval tree: "));
    BuildFunctionsByFile();
    step(QStringLiteral("Initialized file function mapping: "));
    BuildFileAddrRanges();
    step(QStringLiteral("Initialized file address ranges: "));
    // Call-frame rules are read from the reader on demand: nothing to build.
    step(QStringLiteral("Initialized call frame information: "));

    qDebug() << "ELF-API wrapper initialized in" << timer.Text();
    qDebug() << "Function count: " << FunctionList.size();
    qDebug() << "Global variable count: " << GlobalVariableList.size();

    GlobalSymbolList = GlobalVariableList + FunctionList + NamespaceList + CompileUnitList;
    ProgramSymbolsReady = true;
    MultiPieceRangeWarned = false;
    return 0;
}

QString GetProgramFilePath()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return ProgramFilePath;
}

int GetProgramEndianness()
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!ProgramFile || ELF_FindSlot(ProgramFile) < 0)
        return 2;
    return ELF_GetEndianness(ProgramFile);
}
