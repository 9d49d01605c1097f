// The source file registry and file ids.
#include "debuginfo/symbollayer/SourceFiles.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

QHash<SourceFileId, QString> SourcePaths;
QHash<SourceFileId, QString> SourceFileNames;
QHash<QByteArray, SourceFileId> FileIdCache;

namespace {
// Normalised path -> id and back: which path owns each id handed out.
QHash<QString, SourceFileId> FileIdsByNormalPath;
QHash<SourceFileId, QString> NormalPathsByFileId;
// Lower-cased path -> file name part.
QHash<QString, QString> FileNameCache;

bool isReservedFileId(SourceFileId id)
{
    return id == 0 || id == UnknownSourceFileId;
}

SourceFileId fileIdOfNormalPath(const QString& normal)
{
    const auto known = FileIdsByNormalPath.constFind(normal);
    if (known != FileIdsByNormalPath.cend())
        return *known;
    SourceFileId id = StringHash(normal);
    while (isReservedFileId(id) || NormalPathsByFileId.contains(id))
        ++id;
    FileIdsByNormalPath.insert(normal, id);
    NormalPathsByFileId.insert(id, normal);
    return id;
}
} // namespace

QString NormalizeSourcePath(const QString& path)
{
    return CleanPath(path).toLower();
}

SourceFileId FileIdOfPath(const char* path)
{
    const QByteArray raw(path ? path : "");
    const auto cached = FileIdCache.constFind(raw);
    if (cached != FileIdCache.cend())
        return *cached;
    const SourceFileId id = fileIdOfNormalPath(NormalizeSourcePath(QString::fromLatin1(raw)));
    FileIdCache.insert(raw, id);
    return id;
}

SourceFileId FileIdOfText(const QString& path)
{
    return FileIdOfPath(QStringToCString(path));
}

bool IsKnownSourceFile(SourceFileId id)
{
    return SourcePaths.contains(id);
}

QString SourceFileNameOf(const QString& path)
{
    const QString key = path.toLower();
    const auto cached = FileNameCache.constFind(key);
    if (cached != FileNameCache.cend())
        return *cached;
    const QString name = FileNameOfPath(path);
    FileNameCache.insert(key, name);
    return name;
}

bool JoinCompileDir(U64 compileUnit, QString& name)
{
    if (!IsRelativePath(name))
        return false;
    const char* dir = ELF_GetCompileUnitDir(ProgramFile, compileUnit);
    if (!dir || !*dir)
        return false;
    name = QString::fromLatin1(dir) + QLatin1Char('/') + name;
    return true;
}

void RegisterSourceFile(const char* path)
{
    const SourceFileId id = FileIdOfPath(path);
    if (SourcePaths.contains(id))
        return;
    const QString cleaned = CleanPath(QString::fromLatin1(path ? path : ""));
    SourcePaths.insert(id, cleaned);
    SourceFileNames.insert(id, SourceFileNameOf(cleaned));
}

void RegisterLineRecordFiles()
{
    const U64 count = ELF_GetNumSrcLines();
    for (U64 n = 0; n < count; ++n) {
        ElfSrcLine record;
        if (ELF_GetSrcLine(ProgramFile, n, &record) == 0)
            RegisterSourceFile(record.fileName);
    }
}

void RegisterCompileUnitFiles()
{
    const U64 count = ELF_GetNumCompileUnits(ProgramFile);
    for (U64 n = 0; n < count; ++n) {
        const char* raw = ELF_GetSymNameDemangled(ELF_MakeDieHandle(ProgramFile, ELF_GetCompileUnitDie(ProgramFile, n)));
        // A unit without a name would register its directory as a file.
        if (raw && *raw) {
            QString name = QString::fromLatin1(raw); // the name buffer is shared: copy first
            JoinCompileDir(n, name);
            RegisterSourceFile(name.toLatin1().constData());
        }
        const U64 files = ELF_GetCompileUnitFileCount(ProgramFile, n);
        for (U64 j = 0; j < files; ++j)
            RegisterSourceFile(ELF_GetCompileUnitFileName(ProgramFile, n, j));
    }
}

void ClearSourceFileTables()
{
    SourcePaths.clear();
    SourceFileNames.clear();
    FileIdCache.clear();
    FileIdsByNormalPath.clear();
    NormalPathsByFileId.clear();
    FileNameCache.clear();
}
