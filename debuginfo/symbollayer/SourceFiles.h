#pragma once
// The source file registry: one stable file id per source file, whatever
// case, separators or "." and ".." parts the debug information spells its
// path with, and the files the open program names.
//
// A file id is StringHash of the cleaned, lower-cased path. Two different
// cleaned paths must never share an id, so the registry remembers which
// path owns each id; a later path whose hash is taken (or is one of the
// reserved values 0 and all ones) gets the next free number instead. Ids are
// therefore stable for the life of one open program; the first path to
// claim a hash keeps the plain hash.
//
// Everything runs with SymbolLayerMutex held.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// CleanPath, lower-cased.
QString NormalizeSourcePath(const QString& path);
// Paths are taken byte for byte (Latin-1), as QStringToCString gives them
// back; null is the empty path.
SourceFileId FileIdOfPath(const char* path);
SourceFileId FileIdOfText(const QString& path);
bool IsKnownSourceFile(SourceFileId id);
// The file name part of the path, cached by the lower-cased path.
QString SourceFileNameOf(const QString& path);
// Prefixes a relative name with compile unit n's directory when it has one.
bool JoinCompileDir(U64 compileUnit, QString& name);
void RegisterSourceFile(const char* path);

// The first steps of OpenProgramSymbols after the program image: the files
// of the line records (each unit's line-table file names), then each compile
// unit's own name. They need ProgramFile open.
void RegisterLineRecordFiles();
void RegisterCompileUnitFiles();
