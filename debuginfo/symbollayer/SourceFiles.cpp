// The source file registry and file ids.
#include "debuginfo/symbollayer/SourceFiles.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

#include <cstring>



namespace {
// Normalised path -> id and back: which path owns each id handed out.
// Lower-cased path -> file name part.

bool isReservedFileId(SourceFileId id)
{
    return id == 0 || id == UnknownSourceFileId;
}

SourceFileId fileIdOfNormalPath(const QString& normal)
{
    const auto known = Db().FileIdsByNormalPath.constFind(normal);
    if (known != Db().FileIdsByNormalPath.cend())
        return *known;
    SourceFileId id = StringHash(normal);
    while (isReservedFileId(id) || Db().NormalPathsByFileId.contains(id))
        ++id;
    Db().FileIdsByNormalPath.insert(normal, id);
    Db().NormalPathsByFileId.insert(id, normal);
    return id;
}
} // namespace

QString NormalizeSourcePath(const QString& path)
{
    return CleanPath(path).toLower();
}

namespace {
// The path's bytes, not copied: for the look-up in FileIdCache, which is
// asked for the same few paths over and over.
QByteArray rawPathView(const char* path)
{
    const char* text = path ? path : "";
    return QByteArray::fromRawData(text, static_cast<qsizetype>(std::strlen(text)));
}

// FileIdOfPath, with the cleaned path (CleanPath) when it was made on the
// way, else cleaned is left alone.
SourceFileId fileIdOfPath(const char* path, QString& cleaned)
{
    const QByteArray raw = rawPathView(path);
    const auto cached = Db().FileIdCache.constFind(raw);
    if (cached != Db().FileIdCache.cend())
        return *cached;
    // NormalizeSourcePath, keeping the cleaned path.
    cleaned = CleanPath(QString::fromLatin1(raw));
    const SourceFileId id = fileIdOfNormalPath(cleaned.toLower());
    Db().FileIdCache.insert(QByteArray(raw.constData(), raw.size()), id);
    return id;
}
} // namespace

SourceFileId FileIdOfPath(const char* path)
{
    QString cleaned;
    return fileIdOfPath(path, cleaned);
}

SourceFileId FileIdOfText(const QString& path)
{
    return FileIdOfPath(QStringToCString(path));
}

bool IsKnownSourceFile(SourceFileId id)
{
    return Db().SourcePaths.contains(id);
}

QString SourceFileNameOf(const QString& path)
{
    const QString key = path.toLower();
    const auto cached = Db().FileNameCache.constFind(key);
    if (cached != Db().FileNameCache.cend())
        return *cached;
    const QString name = FileNameOfPath(path);
    Db().FileNameCache.insert(key, name);
    return name;
}

bool JoinCompileDir(U64 compileUnit, QString& name)
{
    if (!IsRelativePath(name))
        return false;
    const char* dir = ELF_GetCompileUnitDir(Db().ProgramFile, compileUnit);
    if (!dir || !*dir)
        return false;
    name = QString::fromLatin1(dir) + QLatin1Char('/') + name;
    return true;
}

void RegisterSourceFile(const char* path)
{
    QString cleaned;
    const SourceFileId id = fileIdOfPath(path, cleaned);
    if (Db().SourcePaths.contains(id))
        return;
    if (cleaned.isNull())
        cleaned = CleanPath(QString::fromLatin1(path ? path : ""));
    Db().SourcePaths.insert(id, cleaned);
    Db().SourceFileNames.insert(id, SourceFileNameOf(cleaned));
}

void RegisterLineRecordFiles()
{
    // The files the line records name are those of the units' line
    // programs: read from their headers, unit by unit, so that no program
    // is run for it (the rows are read when a query needs them). A file
    // only a program itself defines is registered when its rows are read.
    ElfFile* const file = Db().ProgramFile;
    const U64 units = ELF_GetNumCompileUnits(file);
    for (U64 n = 0; n < units; ++n) {
        const U64 files = ELF_GetCompileUnitFileCount(file, n);
        for (U64 j = 0; j < files; ++j)
            RegisterSourceFile(ELF_GetCompileUnitFileName(file, n, j));
    }
}

void RegisterCompileUnitFiles()
{
    // The units' line-table files are the line records' (registered
    // before): a second pass over them would only find them known.
    const U64 count = ELF_GetNumCompileUnits(Db().ProgramFile);
    for (U64 n = 0; n < count; ++n) {
        ElfFile* file = Db().ProgramFile;
        const char* raw = ELF_GetSymNameDemangled(ELF_MakeDieHandle(file, ELF_GetCompileUnitDie(file, n)));
        // A unit without a name would register its directory as a file.
        if (raw && *raw) {
            QString name = QString::fromLatin1(raw); // the name buffer is shared: copy first
            JoinCompileDir(n, name);
            RegisterSourceFile(name.toLatin1().constData());
        }
    }
}
