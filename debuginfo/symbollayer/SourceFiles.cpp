// The source file registry and file ids.
#include "debuginfo/symbollayer/SourceFiles.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/BuildWorkers.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

#include <vector>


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

SourceFileId FileIdOfPath(const char* path)
{
    const QByteArray raw(path ? path : "");
    const auto cached = Db().FileIdCache.constFind(raw);
    if (cached != Db().FileIdCache.cend())
        return *cached;
    const SourceFileId id = fileIdOfNormalPath(NormalizeSourcePath(QString::fromLatin1(raw)));
    Db().FileIdCache.insert(raw, id);
    return id;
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
    const SourceFileId id = FileIdOfPath(path);
    if (Db().SourcePaths.contains(id))
        return;
    const QString cleaned = CleanPath(QString::fromLatin1(path ? path : ""));
    Db().SourcePaths.insert(id, cleaned);
    Db().SourceFileNames.insert(id, SourceFileNameOf(cleaned));
}

void RegisterLineRecordFiles()
{
    // Rows come in runs of one file whose name is the same text: register
    // it once per run. The rows are read on the load threads, each chunk
    // noting where its runs start; the names are registered in row order.
    ElfFile* const file = Db().ProgramFile;
    const U64 count = ELF_GetNumSrcLines();
    constexpr size_t RowsPerChunk = 32768;
    std::vector<std::vector<const char*>> runs(BuildChunkCount(count, RowsPerChunk));
    RunBuildChunks(count, RowsPerChunk, [file, &runs](size_t chunk, size_t begin, size_t end) {
        std::vector<const char*>& names = runs[chunk];
        const char* previous = nullptr;
        for (size_t n = begin; n < end; ++n) {
            ElfSrcLine record;
            if (ELF_GetSrcLine(file, n, &record) == 0 && (record.fileName != previous || !previous)) {
                names.push_back(record.fileName);
                previous = record.fileName;
            }
        }
    });
    const char* previous = nullptr;
    for (const std::vector<const char*>& names : runs) {
        for (const char* name : names) {
            if (name != previous || !previous) {
                RegisterSourceFile(name);
                previous = name;
            }
        }
    }
}

void RegisterCompileUnitFiles()
{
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
        const U64 files = ELF_GetCompileUnitFileCount(Db().ProgramFile, n);
        for (U64 j = 0; j < files; ++j)
            RegisterSourceFile(ELF_GetCompileUnitFileName(Db().ProgramFile, n, j));
    }
}
