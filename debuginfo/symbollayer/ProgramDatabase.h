#pragma once
// The open program: one object that owns the reader's open file (with its
// DWARF context and the reader's caches, which hang off the file), the core
// module's program items and every list, index and cache of the symbol
// database built over them. OpenProgramSymbols builds a new one and makes it
// current; CloseProgramSymbols drops it whole, so no table can outlive its
// program.
//
// The symbol layer's functions are the public face; they reach the program
// in force through Db() with SymbolLayerMutex held. That is the current
// program, unless the calling thread holds a ProgramDatabaseScope: then it
// is that scope's program (an evaluation against another open file, or the
// build of one). While nothing is open the current program is an empty one,
// so every query answers "nothing" without a special case.
//
// A program is shared: whoever keeps one (an evaluation's context) keeps its
// tables when it stops being current; a closed program's file is gone.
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
#include <utility>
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

    // The program in force on this thread: the innermost scope's, else the
    // current one; never null. Caller holds SymbolLayerMutex.
    static ProgramDatabase& Current() { return t_inForce ? *t_inForce : *s_current; }
    // The current program, shared with the caller. Caller holds
    // SymbolLayerMutex.
    static std::shared_ptr<ProgramDatabase> CurrentShared() { return *s_currentHolder; }
    // Makes the program current (null: an empty one) and hands back the one
    // that was. Caller holds SymbolLayerMutex.
    static std::shared_ptr<ProgramDatabase> MakeCurrent(std::shared_ptr<ProgramDatabase> program);
    // The program in force on this thread, shared with the caller. Caller
    // holds SymbolLayerMutex.
    static std::shared_ptr<ProgramDatabase> InForceShared();

    // Whether its file is open: false once closed, and for the empty
    // program.
    bool IsOpen() const { return ProgramFile != nullptr; }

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
    // The lowest address of line rows kept: ElfFunctionAddrMin, or a code
    // label's below it; all ones while no function symbol is kept.
    U64 LineAddrMin = ~U64(0);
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
    AddressRangeRecords FunctionRangeRecords; // filled by the build, consumed by the tree at its first use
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
    // Code labels outside every function with their code (SymbolSearch),
    // built on first use.
    std::vector<std::pair<ELF_SYM_HANDLE, CAddrRange>> CodeLabels;
    bool CodeLabelsKnown = false;

    // Cache misses of the queries above (GetProgramWorkCounts).
    ProgramWorkCounts Work;

private:
    friend class ProgramDatabaseScope;
    friend U64 ProgramGenerationInForce();
    // Kept in step with s_currentHolder, for a cheap Current().
    static ProgramDatabase* s_current;
    static std::shared_ptr<ProgramDatabase>* s_currentHolder;
    static thread_local ProgramDatabase* t_inForce;
};

// While it lives, the symbol layer's queries on the constructing thread read
// the given program (null: the current one), and the reader's queries
// without a file argument read its file. Scopes nest; each must end on the
// thread that made it, innermost first. Needs no lock: the scope only keeps
// the program alive and names it.
class ProgramDatabaseScope {
public:
    explicit ProgramDatabaseScope(std::shared_ptr<ProgramDatabase> program);
    ~ProgramDatabaseScope();
    ProgramDatabaseScope(const ProgramDatabaseScope&) = delete;
    ProgramDatabaseScope& operator=(const ProgramDatabaseScope&) = delete;

private:
    std::shared_ptr<ProgramDatabase> m_program;
    ProgramDatabase* m_previous = nullptr;
    std::shared_ptr<ProgramDatabase>* m_previousHolder = nullptr;
    ElfFile* m_previousFile = nullptr;
    bool m_bound = false;
};

// Opens another program file beside the open program and builds its tables
// (with the reader settings a program opened now gets) without making it
// current: the open program, the reader's current file and the core's image
// stay as they are. Null when the file cannot be opened or no reader slot is
// free. The file closes when the last holder drops the program.
std::shared_ptr<ProgramDatabase> OpenProgramDatabaseBeside(const QString& path);

// The generation of the program in force on this thread (its
// SymbolLayerGeneration); needs no lock. Caches of answers that belong to one
// program compare it, so that an evaluation against another file never reads
// the current program's answers.
U64 ProgramGenerationInForce();

// The current program (caller holds SymbolLayerMutex).
inline ProgramDatabase& Db()
{
    return ProgramDatabase::Current();
}
