// The symbol database's tables and the program-image bound they share.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include "debuginfo/ElfRelocation.h"

QRecursiveMutex SymbolLayerMutex;

QString ProgramFilePath;
ElfFile* ProgramFile = nullptr;
char ProgramImagePath[ProgramImagePathSize] = {};
int ProgramSourceLanguage = 0;
bool ProgramSymbolsReady = false;
bool MultiPieceRangeWarned = false;
U64 ElfFunctionAddrMin = ~U64(0);
U64 ElfFunctionAddrMax = 0;
U32 DroppedLineCount = 0;
ELF_SYM_HANDLE CurrentScopeFunction = 0;
U64 SymbolLayerGeneration = 0;

SymbolHandleList ElfSymbolList;
QVector<U64> ElfSymbolAddrList;
SymbolHandleList ElfFunctionSymbolList;
SymbolHandleList GlobalVariableList;
SymbolHandleList DwarfFunctionList;
SymbolHandleList InlineExpansionList;
SymbolHandleList NamespaceList;
SymbolHandleList CompileUnitList;
SymbolHandleList TypeList;
SymbolHandleList FunctionList;
SymbolHandleList GlobalSymbolList;
SymbolHandleList LocalSymbolList;

SymbolMultiIndex ElfSymbolsByAddr;
QMultiHash<SourceFileId, ELF_SYM_HANDLE> FunctionsByFile;
QHash<SourceFileId, CAddrRange> FileAddrSpan;
QHash<SourceFileId, QAddrRanges> FileAddrRanges;
QHash<QString, QString> MacroDefinitions;

SymbolNameIndex GlobalSymbolsByName;
SymbolMultiIndex GlobalSymbolsByAddr;
SymbolMultiIndex GlobalSymbolsByDeclLine;
SymbolNameIndex ElfSymbolsByName;
SymbolNameIndex TypesByName;
SymbolNameIndex LocalSymbolsByName;
SymbolMultiIndex LocalSymbolsByAddr;
QHash<ELF_SYM_HANDLE, QString> ScopePrefixCache;

namespace {
// Lowest run address of the blocks handed to the core in step 1; 0 while
// the core holds no image, so that nothing is dropped.
U64 g_imageLowestRun = 0;
} // namespace

void SetProgramImageLowestAddr(U64 address)
{
    g_imageLowestRun = address;
}

U64 ProgramImageLowestAddr()
{
    return g_imageLowestRun;
}

bool IsBelowProgramImage(U64 address)
{
    return ELF_UnrelocateAddr(address, 0) < g_imageLowestRun;
}
