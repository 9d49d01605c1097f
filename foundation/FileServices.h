#pragma once
// Everyday work with path texts and files. "/" is the separator written;
// "\" is accepted on input, so Windows paths from debug information stay
// usable. No operation reports errors: missing or unreadable files give
// empty results.
#include <QByteArray>
#include <QDateTime>
#include <QString>

// Path texts
QString NormalizePath(const QString& path);
QString CleanPath(const QString& path);
QString DriveLetterOfPath(const QString& path);
bool IsRelativePath(const QString& path);
QString PathRelativeToDir(const QString& path, const QString& folder);
QString FileNameOfPath(const QString& path);
QString BaseNameOfPath(const QString& path);
QString DirectoryOfPath(const QString& path);
QString FileSuffix(const QString& name);

// Files
bool FileExists(const QString& path);
bool CanCreateFile(const QString& path);
QDateTime FileLastModified(const QString& path);
// Both read regular files only: a pipe or a device (a link to /dev/zero, a
// FIFO) reads as a missing file, at once.
QByteArray ReadFileBytes(const QString& path, qint64 count = 0);
QString ReadTextFile(const QString& path);
// Opens a regular file for reading without ever waiting: a FIFO, a device
// or a folder is refused before anything is read (a FIFO would wait for a
// writer, a device read for ever), and so is a file above maxBytes (0: no
// cap). Returns the open descriptor, or -1 and the reason, a phrase such as
// "it is not a regular file".
int OpenRegularFile(const QString& path, qint64 maxBytes, QString* why = nullptr);
// The whole of a regular file of at most maxBytes; false and the reason
// otherwise.
bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* why = nullptr);
// Replaces the file as a whole or leaves it untouched; false when it could
// not be written.
bool WriteTextFile(const QString& path, const QString& text, bool crlf);
// Whether the file's first line ends with CR+LF (true) or LF alone (false);
// fallback when the file is missing or has no line end.
bool FileUsesCrLf(const QString& path, bool fallback);

// Pattern lists ("*.suffix" separated by blanks) and file-dialog filters
QString FilePatternForPlatform(const QString& patterns);
QString ProgramFilePatterns();
QString ElfFilePatterns();
QString SRecordFilePatterns();
QString IntelHexFilePatterns();
QString SvdFilePatterns();
QString SourceFilePatterns();
QString HeaderFilePatterns();
QString ProjectFilePatterns();
QString DocumentFilePatterns();
QString LibraryFilePatterns();
QString ScriptPluginPatterns();

QString ProgramFilesFilter(bool withBinaryFiles);
QString AllFilesFilter();
QString SvdFilesFilter();
QString CsvFilesFilter();
QString AssemblyFilesFilter();
QString XmlFilesFilter();
QString ProjectFilesFilter();

QString LibraryFileSuffix();
QString ScriptFileSuffix();

// File kinds
bool MatchesFilePatterns(const QString& name, const QString& patterns);
bool IsBinaryFileSuffix(const QString& name);
bool IsSvdFile(const QString& name);
bool IsElfFile(const QString& path);
bool IsSRecordFile(const QString& path);
bool IsIntelHexFile(const QString& path);
bool IsProgramFile(const QString& path);
bool IsSourceFile(const QString& name);
bool IsHeaderFile(const QString& name);
bool IsProjectFile(const QString& name);
bool IsDocumentFile(const QString& name);
bool IsLibraryFile(const QString& name);

// Display and defaults
// 1 C, 2 C++, 3 assembler ("s"), 4 assembler ("asm"), 0 other.
int SourceLanguageOfSuffix(const QString& suffix);
QString FileTypeName(const QString& suffix);
QString DefaultDirForFile(const QString& path);
// Reveals the file (or opens the folder) in the desktop's file manager.
void ShowInExplorer(const QString& path);
