#pragma once
// Questions about the program's source files by file id: path, existence on
// disk, code ranges, code size, instruction and line counts, the functions
// of a file, and the file id of a path the user opened. A recorded path
// that does not exist on the host can be stood in for by another file (an
// alias) until the next open.
//
// Each query takes SymbolLayerMutex for its whole run. Except for
// GetSourceFileIndex, GetSourceFileFunctions and the two list queries, an
// unknown file id gives the none value ({0, 0}, an empty list or text, 0,
// false). Caches fill on demand and are dropped with the program.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <QStringList>

// The recorded file the path stands for: the same cleaned, lower-cased
// path, a file an alias was set for, or else the first file with the same
// file name ignoring case; all ones when none (and for an empty path).
SourceFileId GetSourceFileIndex(const QString& path);
// The cleaned path as recorded; empty when unknown.
QString GetSourceFilePath(SourceFileId file);
QStringList GetSourceFilePaths();
QList<SourceFileId> GetSourceFileList();
// Whether the recorded path names an existing file (asked once per file and
// program); true once an alias was set for it.
bool SourceFileExists(SourceFileId file);

// From the lowest to the highest function address of the file.
CAddrRange GetSourceFileAddrRange(SourceFileId file);
// The file's merged function ranges, ascending.
QAddrRanges GetSourceFileRangeList(SourceFileId file);
// The ranges of the file's functions (inline expansions left out), sorted
// by start, not merged.
QAddrRanges GetSourceFileFunctionRanges(SourceFileId file);
// Code of the file that no function of the program covers: the line runs
// of the file's own line records outside every function range.
QAddrRanges GetSourceFileNoFunctionRanges(SourceFileId file);
// Functions and inline expansions whose code starts in the file.
SymbolHandleList GetSourceFileFunctions(SourceFileId file);

// Sum of the sizes of the merged ranges, cached.
U64 GetSourceFileCodeSize(SourceFileId file);
// Instructions in the merged ranges; recounted by each call.
U64 GetSourceFileInstCount(SourceFileId file);
// Source lines with code in the merged ranges, cached.
U64 GetSourceFileCodeLineCount(SourceFileId file);

// When path names a recorded file that does not exist on the host, the file
// at aliasPath stands for it from now on: GetSourceFileIndex(aliasPath)
// gives the recorded file and SourceFileExists of it is true. Otherwise
// nothing changes.
void SetSourceFileAlias(const QString& path, const QString& aliasPath);
