#pragma once
// The symbol database of the open program file: lists and hash indexes over
// the reader's symbols, compile units and source lines, built by
// OpenProgramSymbols and dropped by CloseProgramSymbols. The tables belong
// to the open program's object (ProgramDatabase.h).
//
// Everything here is guarded by SymbolLayerMutex (recursive: the open calls
// the close, and build steps call locked queries). Tables hold plain values
// (handles, addresses, texts); the handles stay valid while the program's
// file is open.
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/symbollayer/SortedMultiMap.h"
#include "foundation/CAddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QMutex> // QMutexLocker, with which callers take the lock
#include <QString>
#include <QVector>

#include <compare>
#include <mutex>

struct ElfFile;

// File id of a source file: StringHash of its cleaned, lower-cased path;
// all ones means unknown.
using SourceFileId = U32;
constexpr SourceFileId UnknownSourceFileId = 0xFFFFFFFFu;

using SymbolHandleList = QList<ELF_SYM_HANDLE>;
using SymbolMultiIndex = QMultiHash<U64, ELF_SYM_HANDLE>;
// By name hash: built once from a whole list and then only read, one array
// where a multi-hash allocated a node per handle.
using SymbolNameIndex = SortedMultiMap<U32, ELF_SYM_HANDLE>;

// {file id, line}: the key of the line table's file/line side.
struct LineKey {
    U32 fileId = 0;
    U32 line = 0;
    friend bool operator==(const LineKey&, const LineKey&) = default;
    // By file id, then line: the order of the by-line side of the line table.
    friend auto operator<=>(const LineKey&, const LineKey&) = default;
};

// (file id + 713) * 31 + line in unsigned 32-bit arithmetic.
inline size_t qHash(const LineKey& key, size_t seed = 0) noexcept
{
    const U32 h = (key.fileId + 713u) * 31u + key.line;
    return size_t(h) ^ seed;
}

struct LineAddrEntry {
    U32 column = 0;
    U32 fourth = 0;
    U64 address = 0;
    friend bool operator==(const LineAddrEntry&, const LineAddrEntry&) = default;
};

// ---------------------------------------------------------------- lock
// Guards the current program (ProgramDatabase.h) and everything in it. A
// standard mutex, so that the thread sanitizer sees who holds it: Qt's
// recursive mutex waits inside Qt, where the sanitizer cannot look, and the
// device thread's lookups would look unguarded.
extern std::recursive_mutex SymbolLayerMutex;

constexpr int ProgramImagePathSize = 2048;

// ---------------------------------------------------------------- calls
// 0 on success, -1 on failure; replaces whatever was open. The file is read
// with the core module's description of the core (the defaults while no core
// support plug-in is initialised), or with the settings given.
int OpenProgramSymbols(const QString& path);
int OpenProgramSymbols(const QString& path, const ElfReaderSettings& settings);
// Drops the program file and every table; safe when nothing is open.
void CloseProgramSymbols();
QString GetProgramFilePath();
// 0 little, 1 big, 2 other or nothing open.
int GetProgramEndianness();
// The build identity the linker wrote into the program (the description of
// its GNU build-id note); empty without one or with nothing open.
QByteArray GetProgramBuildId();
// The program file reader's configuration word: taken by every file opened
// later and given to the file open now.
void SetProgramReaderConfigWord(U32 word);
U32 GetProgramReaderConfigWord();
// A value that changes with every open and close (the message log shows a
// reader's message again for each program; caches outside the layer that
// remember answers of the database compare it instead of a clock). Needs no
// lock.
U64 ProgramFileIdentity();

// How often the open program's cached queries had to work an answer out
// rather than find it kept (each count goes up on a cache miss only). The
// counts start at 0 with every program; tests read them to see a cache serve.
struct ProgramWorkCounts {
    U64 symbolLocationReads = 0;  // locations read from the debug information
    U64 codeAnalyses = 0;         // ranges, lists and lines analysed into code pieces
    U64 instructionCountRuns = 0; // range lists decoded by the built-in instruction counter
    U64 localNameIndexBuilds = 0; // name index of the current function's locals
    U64 localAddrIndexBuilds = 0; // address index of the current function's locals
};
ProgramWorkCounts GetProgramWorkCounts();

// The lowest run address of the program image the core holds (0 without an
// image); functions and symbols whose unrelocated address lies below it are
// left out of the tables.
U64 ProgramImageLowestAddr();
void SetProgramImageLowestAddr(U64 address);
// Whether an address, translated back through the symbol relocation table,
// lies below the program image. Caller holds SymbolLayerMutex.
bool IsBelowProgramImage(U64 address);
