// Source file queries by file id.
#include "debuginfo/symbollayer/SourceFileQueries.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/CodeCounts.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AddressRanges.h"
#include "foundation/AllOnes.h"
#include "foundation/FileServices.h"

#include <algorithm>

namespace {


// Answers questions about one source file by taking the lock, turning away unknown ids where the
// query checks them, and reading a table of the program in force. Tables that are still missing
// are built first, and derived answers are kept per file in the program's caches. Function ranges
// come from FunctionsByFile, while code outside functions comes from a sweep of the whole line
// table against those ranges. Some queries call others with the lock held, so SymbolLayerMutex has
// to stay recursive.
void EnsureFileAddrSpan()
{
    EnsureFunctionsByFile();
    if (Db().FileAddrSpan.isEmpty())
        BuildFileAddrRanges();
}

// An empty table counts as not built, so a program whose build yields no ranges goes through it
// again at each call.
void EnsureFileAddrRanges()
{
    EnsureFunctionsByFile();
    if (Db().FileAddrRanges.isEmpty())
        BuildFileAddrRanges();
}

bool IsKnown(SourceFileId file)
{
    return IsKnownSourceFile(file);
}

void BuildLineRangesOutsideFunctions();

} // namespace

SourceFileId GetSourceFileIndex(const QString& path)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (path.isEmpty())
        return UnknownSourceFileId;
    const SourceFileId id = FileIdOfText(path);
    // A path recorded in its own right wins over an alias, and the match by bare file name comes
    // last because it ignores the directory.
    if (Db().SourcePaths.contains(id))
        return id;
    const auto alias = Db().SourceFileAliases.constFind(id);
    if (alias != Db().SourceFileAliases.cend())
        return *alias;
    return FindSourceFileByName(SourceFileNameOf(path));
}

QString GetSourceFilePath(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().SourcePaths.value(file);
}

QStringList GetSourceFilePaths()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().SourcePaths.values();
}

QList<SourceFileId> GetSourceFileList()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().SourcePaths.keys();
}

bool SourceFileExists(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return false;
    const auto cached = Db().SourceFileExistsCache.constFind(file);
    if (cached != Db().SourceFileExistsCache.cend())
        return *cached;
    const bool exists = FileExists(Db().SourcePaths.value(file));
    // The answer sticks for this program: a file created or deleted on disk later does not change
    // it, only SetSourceFileAlias does.
    Db().SourceFileExistsCache.insert(file, exists);
    return exists;
}

CAddrRange GetSourceFileAddrRange(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return {};
    EnsureFileAddrSpan();
    return Db().FileAddrSpan.value(file);
}

QAddrRanges GetSourceFileRangeList(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return {};
    EnsureFileAddrRanges();
    return Db().FileAddrRanges.value(file);
}

QAddrRanges GetSourceFileFunctionRanges(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return {};
    const auto cached = Db().FileFunctionRangesCache.constFind(file);
    if (cached != Db().FileFunctionRangesCache.cend())
        return *cached;
    QAddrRanges ranges;
    EnsureFunctionsByFile();
    const SymbolHandleList functions = Db().FunctionsByFile.values(file);
    for (const ELF_SYM_HANDLE h : functions) {
        // An inline expansion's code lies inside the function it was expanded into, so it is no
        // function range of its own.
        if (ELF_GetSymTag(h) == DW_TAG_inlined_subroutine)
            continue;
        const CAddrRange r = GetSymAddrRange(h);
        if (r.size != 0)
            ranges.append(r);
    }
    // The hash hands the functions back in no address order, hence the sort; overlapping ranges
    // stay separate entries.
    std::sort(ranges.begin(), ranges.end(), [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    Db().FileFunctionRangesCache.insert(file, ranges);
    return ranges;
}

QAddrRanges GetSourceFileNoFunctionRanges(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return {};
    const auto cached = Db().FileNoFunctionRangesCache.constFind(file);
    if (cached != Db().FileNoFunctionRangesCache.cend())
        return *cached;

    // One walk over the line table serves every file: a program with
    // hundreds of files would otherwise walk it once per file.
    EnsureAllLines();
    // The row count marks which state of the line table the shared result was taken from. It
    // starts at -1, so the first call builds even when there are no rows. All lines must be read
    // before this test, or the result would rest on a partial table.
    if (Db().LineRangesOutsideFunctionsRows != Db().LinesByAddr.size())
        BuildLineRangesOutsideFunctions();
    QAddrRanges result = Db().LineRangesOutsideFunctions.value(file);
    if (!result.isEmpty())
        MergeAddressRanges(result, 0);
    Db().FileNoFunctionRangesCache.insert(file, result);
    return result;
}

namespace {
// Fills the table for all files in one sweep. The caller must have read every line row first,
// because a run's end depends on the next address in LineAddrList.
void BuildLineRangesOutsideFunctions()
{
    EnsureFileAddrRanges();
    QAddrRanges functions;
    for (const QAddrRanges& ranges : std::as_const(Db().FileAddrRanges))
        functions += ranges;
    // The sweep needs one ascending list without overlaps: it moves forward only and looks at a
    // single range below each address.
    if (!functions.isEmpty())
        MergeAddressRanges(functions, 0);
    // A line record outside every function runs to the next line address or
    // the next function, whichever comes first; records inside a function
    // are its code (the gap after a function's end is only padding). The
    // record's own row (the last at the address) names its file.
    Db().LineRangesOutsideFunctions.clear();
    const QVector<U64>& lines = Db().LineAddrList;
    auto above = functions.cbegin();
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const U64 address = lines.at(k);
        // Leaves above at the first function starting past the address, so only the range just
        // before it can cover the address. Both lists ascend, so it never has to step back.
        while (above != functions.cend() && above->start <= address)
            ++above;
        if (above != functions.cbegin() && address < (above - 1)->End())
            continue;
        const QList<CSrcLoc> atAddress = Db().LinesByAddr.values(address);
        if (atAddress.isEmpty())
            continue;
        U64 end = k + 1 < lines.size() ? lines.at(k + 1) : U64_ALL_ONES;
        if (above != functions.cend())
            end = std::min(end, above->start);
        Db().LineRangesOutsideFunctions[atAddress.last().fileId].append(
            {address, end == U64_ALL_ONES ? 1 : end - address});
    }
    // Set last, so the count matches the rows the finished table was built from.
    Db().LineRangesOutsideFunctionsRows = Db().LinesByAddr.size();
}
} // namespace

SymbolHandleList GetSourceFileFunctions(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    EnsureFunctionsByFile();
    // The id is looked up without a check, and the handles come most recently inserted first, not
    // by address.
    return Db().FunctionsByFile.values(file);
}

U64 GetSourceFileCodeSize(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return 0;
    const auto cached = Db().FileCodeSizeCache.constFind(file);
    if (cached != Db().FileCodeSizeCache.cend())
        return *cached;
    // A size taken before the range tables exist would stick until the close.
    EnsureFileAddrRanges();
    const U64 size = GetFileCodeSize(file);
    Db().FileCodeSizeCache.insert(file, size);
    return size;
}

U64 GetSourceFileInstCount(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return 0;
    // GetSourceFileRangeList takes the mutex again on this thread while it is already held here.
    return CountRangeListInstructions(GetSourceFileRangeList(file));
}

U64 GetSourceFileCodeLineCount(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsKnown(file))
        return 0;
    U64 count = 0;
    // The return value tells a hit from a miss, so a stored count of 0 is not worked out again.
    if (FindSourceFileCodeLineCount(file, &count))
        return count;
    count = GetRangeListLineCount(GetSourceFileRangeList(file));
    StoreSourceFileCodeLineCount(file, count);
    return count;
}

void SetSourceFileAlias(const QString& path, const QString& aliasPath)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (path.isEmpty() || aliasPath.isEmpty())
        return;
    const SourceFileId recorded = FileIdOfText(path);
    const SourceFileId alias = FileIdOfText(aliasPath);
    // Asking SourceFileExists also caches its answer, which is false whenever the code goes on
    // from here; the insert below has to replace that entry.
    if (!IsKnown(recorded) || SourceFileExists(recorded))
        return;
    Db().SourceFileAliases.insert(alias, recorded);
    // From now on the recorded file counts as existing, so a later call with another alias for it
    // returns early and the first alias stays in force.
    Db().SourceFileExistsCache.insert(recorded, true);
}
