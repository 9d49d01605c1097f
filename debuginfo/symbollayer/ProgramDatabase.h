#pragma once
// The open program: one object that owns the reader's open file (with its
// DWARF context and the reader's caches, which hang off the file), the core
// module's program items and every list, index and cache of the symbol
// database built over them. OpenProgramSymbols builds a new one and makes it
// current; CloseProgramSymbols drops it whole, so no table can outlive its
// program.
//
// The symbol layer's functions are the public face; they reach the current
// program through Db() with SymbolLayerMutex held. While nothing is open the
// current program is an empty one, so every query answers "nothing" without
// a special case.
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/symbollayer/AddrRangeTree.h"
#include "debuginfo/symbollayer/CodeCounts.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/SortedMultiMap.h"
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <QByteArray>
#include <QHash>
#include <QMultiHash>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace Core {
class ProgramItems;
}

class ProgramDatabase {
public:
    ProgramDatabase();
    ~ProgramDatabase();
    ProgramDatabase(const ProgramDatabase&) = delete;
    ProgramDatabase& operator=(const ProgramDatabase&) = delete;

    // The current program; never null. Caller holds SymbolLayerMutex.
    static ProgramDatabase& Current() { return *s_current; }
    // Makes the program current (null: an empty one) and hands back the one
    // that was. Caller holds SymbolLayerMutex.
    static std::unique_ptr<ProgramDatabase> MakeCurrent(std::unique_ptr<ProgramDatabase> program);

    // Frees the core module's items, then closes the file; the tables stay
    // until the object goes.
    void CloseFile();

    // ------------------------------------------------------------ state
    QString ProgramFilePath;   // as given to OpenProgramSymbols; empty when none
    ElfFile* ProgramFile = nullptr; // owned; null when closed
    char ProgramImagePath[ProgramImagePathSize] = {}; // always terminated
    int ProgramSourceLanguage = 0; // 1 C, 2 C++, 0 unknown
    bool ProgramSymbolsReady = false;
    U64 ElfFunctionAddrMin = ~U64(0); // all ones while no function symbol is kept
    U64 ElfFunctionAddrMax = 0;
    U32 DroppedLineCount = 0;
    ELF_SYM_HANDLE CurrentScopeFunction = 0;
    U64 CurrentScopePc = ~U64(0); // the program counter of the last scope update
    // Lowest run address of the image handed to the core; 0 while the core
    // holds none, so that nothing is dropped.
    U64 ImageLowestRun = 0;
    // Distinct for every program object of the process.
    const U64 SymbolLayerGeneration;

    // The core module's items over ProgramFile (attached to the core while
    // this program is current).
    std::unique_ptr<Core::ProgramItems> CoreItems;

    // ------------------------------------------------------------ lists
    SymbolHandleList ElfSymbolList;
    QVector<U64> ElfSymbolAddrList; // distinct addresses of ElfSymbolList, ascending
    SymbolHandleList ElfFunctionSymbolList;
    SymbolHandleList GlobalVariableList;
    SymbolHandleList DwarfFunctionList;
    SymbolHandleList InlineExpansionList;
    SymbolHandleList NamespaceList;
    SymbolHandleList CompileUnitList;
    SymbolHandleList TypeList;
    SymbolHandleList FunctionList;
    SymbolHandleList GlobalSymbolList;
    SymbolHandleList LocalSymbolList; // the locals visible at the PC of the last scope update
    SymbolHandleList ScopeFunctionLocals; // every local of CurrentScopeFunction

    // ------------------------------------------------------------ indexes
    // Multi-valued: values() of one key come back most recently inserted first.
    SortedMultiMap<U64, ELF_SYM_HANDLE> ElfSymbolsByAddr; // a function symbol first
    // Built on first use (EnsureFunctionsByFile) from the functions' tags
    // and ranges noted at the open.
    QMultiHash<SourceFileId, ELF_SYM_HANDLE> FunctionsByFile;
    bool FunctionsByFileBuilt = false;
    std::vector<U32> FunctionFileTags;
    std::vector<CAddrRange> FunctionFileRanges;
    QHash<SourceFileId, CAddrRange> FileAddrSpan;
    QHash<SourceFileId, QAddrRanges> FileAddrRanges;
    QHash<QString, QString> MacroDefinitions;

    // Built on first use (SymbolIndexes).
    SymbolNameIndex GlobalSymbolsByName;
    SymbolMultiIndex GlobalSymbolsByAddr;
    SymbolMultiIndex GlobalSymbolsByDeclLine; // file id << 32 | declaration line
    SymbolNameIndex ElfSymbolsByName;
    SymbolNameIndex TypesByName;
    SymbolNameIndex LocalSymbolsByName;
    SymbolMultiIndex LocalSymbolsByAddr;
    QHash<ELF_SYM_HANDLE, QString> ScopePrefixCache;

    // Function ranges (AddrRangeTree).
    AddressRangeRecords FunctionRangeRecords; // filled by the build, consumed by the tree
    AddressRangeTree FunctionRangeTree;
    // address -> covering functions; a single 0 marks an address nothing covers.
    QMultiHash<U64, ELF_SYM_HANDLE> FunctionsAtAddrCache;

    // Line table (LineTable): the rows of the units read so far.
    LineTableUnits LineUnits;
    QVector<U64> LineAddrList; // ascending, each address once
    SortedMultiMap<U64, CSrcLoc> LinesByAddr;
    SortedMultiMap<LineKey, LineAddrEntry> LinesByFileLine;
    QHash<SourceFileId, U64> FileFirstLineAddr;
    QHash<SourceFileId, U64> FileLastLineAddr;

    // Inlined function's handle -> its inline expansions.
    QMultiHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> InlineExpansionsByOrigin;

    // Source file registry (SourceFiles): file id -> cleaned path (case
    // kept) and file name; raw reader path bytes -> file id; which
    // normalised path owns each id handed out; lower-cased path -> file name.
    QHash<SourceFileId, QString> SourcePaths;
    QHash<SourceFileId, QString> SourceFileNames;
    QHash<QByteArray, SourceFileId> FileIdCache;
    QHash<QString, SourceFileId> FileIdsByNormalPath;
    QHash<SourceFileId, QString> NormalPathsByFileId;
    QHash<QString, QString> FileNameCache;

    // Source file queries' caches (SourceFileQueries).
    QHash<SourceFileId, bool> SourceFileExistsCache;
    QHash<SourceFileId, SourceFileId> SourceFileAliases; // alias file id -> the file it stands for
    QHash<SourceFileId, U64> FileCodeSizeCache;
    // The derived range lists live in tables of their own rather than in
    // FileAddrRanges under id + 1 and id + 2: file ids that collide in the
    // hash are handed out as consecutive numbers, so those keys would name
    // other files.
    QHash<SourceFileId, QAddrRanges> FileFunctionRangesCache;
    QHash<SourceFileId, QAddrRanges> FileNoFunctionRangesCache;
    // Line records outside every function, per file of their own row, with
    // the size of the line table they were taken from (rebuilt when it
    // differs).
    QHash<SourceFileId, QAddrRanges> LineRangesOutsideFunctions;
    qsizetype LineRangesOutsideFunctionsRows = -1;
    // The lines with code of each file, ascending, for the next/previous
    // line searches, with the size of LinesByFileLine they were taken from.
    QHash<SourceFileId, QVector<U32>> CodeLinesByFile;
    qsizetype CodeLinesByFileRows = -1;

    // Per-handle query caches (SymbolQueries).
    QHash<ELF_SYM_HANDLE, U32> SymbolTagCache;
    QHash<ELF_SYM_HANDLE, U64> SymbolSizeCache;
    QHash<ELF_SYM_HANDLE, U32> SymbolAccessCache;
    QHash<ELF_SYM_HANDLE, QString> SymbolNameCache;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> EnclosingFunctionCache;
    QHash<ELF_SYM_HANDLE, CAddrRange> SymbolAddrRangeCache;
    QHash<ELF_SYM_HANDLE, CSrcLoc> DeclLocCache;
    QHash<ELF_SYM_HANDLE, CSrcLoc> FunctionLocCache;
    QHash<ELF_SYM_HANDLE, CSrcLoc> CallSiteLocCache;

    // Locations of globals (DataLocations).
    QHash<ELF_SYM_HANDLE, ELF_SYM_LOC> SymbolLocCache;

    // Code counts (CodeCounts): pieces and counts per range, and the
    // built-in counter's instruction counts under the list's whole key.
    QHash<CodeCountKey, QAddrRanges> CodePiecesCache;
    QHash<CodeCountKey, U64> CodeCountCache;
    QHash<CodeCountKey, U64> InstructionCountCache;

    // Functions without source (SymbolSearch), built on first use.
    SymbolHandleList NoSourceFunctionList;

    // Cache misses of the queries above (GetProgramWorkCounts).
    ProgramWorkCounts Work;

private:
    static ProgramDatabase* s_current;
};

// The current program (caller holds SymbolLayerMutex).
inline ProgramDatabase& Db()
{
    return ProgramDatabase::Current();
}
