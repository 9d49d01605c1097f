// Cached code counts over the piece analyses.
#include "debuginfo/symbollayer/CodeCounts.h"

#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "foundation/AllOnes.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"

#include <algorithm>


namespace {


// The upper halves of 64-bit addresses drop out and the result wraps: start 0x100 and end 0x110
// give (256 + 713) * 31 + 272 = 30311. Different arguments may agree here, so the key comparison
// has to tell them apart.
U32 pairDigest(U64 x, U64 y)
{
    return (U32(x) + 713u) * 31u + U32(y);
}

// The analysis behind a cached query: look up, else analyse and keep the
// pieces (and for the line queries their number).
template <typename Analyse>
QAddrRanges cachedPieces(const CodeCountKey& key, bool storeCount, Analyse analyse)
{
    // The mutex must be recursive: cachedCount still holds it when its pieces call arrives here.
    // Holding it over the analysis also keeps two threads from analysing the same key at once.
    QMutexLocker lock(&SymbolLayerMutex);
    const auto it = Db().CodePiecesCache.constFind(key);
    if (it != Db().CodePiecesCache.constEnd())
        return it.value();
    const QAddrRanges pieces = analyse();
    ++Db().Work.codeAnalyses;
    // Number and pieces go in under one key, so a later count query need not touch the pieces.
    // GetLineCodePiecesInRange passes false, as no count query here uses its key.
    if (storeCount)
        Db().CodeCountCache.insert(key, U64(pieces.size()));
    Db().CodePiecesCache.insert(key, pieces);
    return pieces;
}

// A miss stores nothing here: pieces() goes through cachedPieces, which inserts the number. The
// caller must pass a query that stores under this same key, or the count is looked up in vain each
// time.
template <typename Pieces>
U64 cachedCount(const CodeCountKey& key, Pieces pieces)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const auto it = Db().CodeCountCache.constFind(key);
    if (it != Db().CodeCountCache.constEnd())
        return it.value();
    return U64(pieces().size());
}

// Walks the range item by item, stepping over data items and undecodable bytes without counting
// them. A range that is empty, has no address or exceeds the limit adds 0, and the other ranges of
// the list still count.
U64 countInstructions(const CAddrRange& range)
{
    if (range.size == 0 || range.start == U64_ALL_ONES || range.size > CodeAnalysisSizeLimit)
        return 0;
    // A zero alignment would divide by zero below and keep the walk from advancing.
    const U64 alignment = std::max<U32>(Core::GetInstAlignment(), 1);
    const U64 end = range.End();
    U64 count = 0;
    // With alignment 4, a start of 0x1002 begins the walk at 0x1000.
    for (U64 q = range.start - range.start % alignment; q < end;) {
        U64 step = alignment;
        if (Core::IsDataAddr(q)) {
            step = std::max<U64>(Core::GetDataItemSize(q), 1);
        } else {
            INST_INFO info{};
            if (Core::GetInstInfo(q, &info) >= 0 && info.Size > 0) {
                ++count;
                step = info.Size;
            }
        }
        // Compared as a distance because q + step could wrap at the top of the address space. An
        // instruction crossing the end has been counted by now: 4-byte instructions at 0x100 and
        // 0x104 make 2 for a range ending at 0x106.
        if (end - q <= step)
            break;
        q += step;
    }
    return count;
}

} // namespace

U64 CountRangeListInstructionsWithCore(const QAddrRanges& ranges)
{
    // Returns before the cache is touched, so the 0 given without a plug-in is not remembered once
    // one is loaded.
    if (ranges.isEmpty() || !IsCorePluginLoaded())
        return 0;
    QMutexLocker lock(&SymbolLayerMutex);
    const CodeCountKey key = CodeCountKey::ofInstructions(ranges);
    const auto it = Db().InstructionCountCache.constFind(key);
    if (it != Db().InstructionCountCache.constEnd())
        return it.value();
    U64 count = 0;
    for (const CAddrRange& range : ranges)
        count += countInstructions(range);
    ++Db().Work.instructionCountRuns;
    Db().InstructionCountCache.insert(key, count);
    return count;
}

// ---------------------------------------------------------------- keys

U64 CodeKeyDigestOfRange(const CAddrRange& range)
{
    return pairDigest(range.start, range.End());
}

// Because 713 is 23 * 31, a list of one range has the same digest as the range alone: 0x10 to 0x20
// gives 22631 both ways. The kind in the key keeps the two entries apart.
U64 CodeKeyDigestOfRangeList(const QAddrRanges& ranges)
{
    U32 h = 23;
    for (const CAddrRange& range : ranges)
        h = (h * 31u + U32(range.start)) * 31u + U32(range.End());
    return h;
}

U64 CodeKeyDigestOfLineInRange(const CSrcLoc& loc, const CAddrRange& range)
{
    const U32 line = 31u * pairDigest(loc.fileId, loc.line);
    const U32 span = 31u * pairDigest(range.start, range.End());
    return 23u + U64(line) + U64(span);
}

CodeCountKey CodeCountKey::ofRange(const CAddrRange& range)
{
    CodeCountKey key;
    key.kind = CODE_KEY_RANGE;
    key.digest = CodeKeyDigestOfRange(range);
    key.ranges = {range};
    return key;
}

CodeCountKey CodeCountKey::ofRangeList(const QAddrRanges& ranges)
{
    CodeCountKey key;
    key.kind = CODE_KEY_RANGE_LIST;
    key.digest = CodeKeyDigestOfRangeList(ranges);
    key.ranges = ranges;
    return key;
}

// Column and fourth word are left out, so positions on the same line share one entry.
CodeCountKey CodeCountKey::ofLineInRange(const CSrcLoc& loc, const CAddrRange& range)
{
    CodeCountKey key;
    key.kind = CODE_KEY_LINE_IN_RANGE;
    key.digest = CodeKeyDigestOfLineInRange(loc, range);
    key.file = loc.fileId;
    key.line = loc.line;
    key.ranges = {range};
    return key;
}

CodeCountKey CodeCountKey::ofSourceFile(SourceFileId file)
{
    CodeCountKey key;
    key.kind = CODE_KEY_SOURCE_FILE;
    key.digest = file;
    key.file = file;
    return key;
}

CodeCountKey CodeCountKey::ofInstructions(const QAddrRanges& ranges)
{
    CodeCountKey key = ofRangeList(ranges);
    key.kind = CODE_KEY_INSTRUCTIONS;
    return key;
}

// The order of the ranges counts: the same ranges listed differently make another key and are
// analysed again.
bool operator==(const CodeCountKey& a, const CodeCountKey& b)
{
    return a.kind == b.kind && a.file == b.file && a.line == b.line && a.ranges == b.ranges;
}

// Equal keys hash alike because the digest is computed only from fields that equality compares. A
// key whose fields are changed by hand needs its digest renewed.
size_t qHash(const CodeCountKey& key, size_t seed) noexcept
{
    return size_t(key.digest) ^ seed;
}

// ---------------------------------------------------------------- queries

QAddrRanges GetRangeDataRanges(const CAddrRange& range)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const QAddrRanges code = SplitCodeRanges(range);
    if (code.isEmpty())
        return {range};
    if (code.first() == range)
        return {};
    // Relies on the code pieces being ascending and disjoint. For 0x100 to 0x200 with code at
    // 0x110 to 0x140 and 0x180 to 0x200, the gaps are 0x100 to 0x110 and 0x140 to 0x180; the empty
    // one at the end is dropped.
    const U64 end = range.End();
    QAddrRanges gaps;
    auto addGap = [&gaps](U64 from, U64 to) {
        if (to > from)
            gaps.append(CAddrRange{from, to - from});
    };
    addGap(range.start, code.first().start);
    for (qsizetype i = 0; i + 1 < code.size(); ++i)
        addGap(code.at(i).End(), code.at(i + 1).start);
    addGap(code.last().End(), end);
    return gaps;
}

QAddrRanges GetRangeLinePieces(const CAddrRange& range)
{
    return cachedPieces(CodeCountKey::ofRange(range), true, [&] { return BuildLineCodePieces(range); });
}

U64 GetRangeLineCount(const CAddrRange& range)
{
    return cachedCount(CodeCountKey::ofRange(range), [&] { return GetRangeLinePieces(range); });
}

QAddrRanges GetRangeListLinePieces(const QAddrRanges& ranges)
{
    return cachedPieces(CodeCountKey::ofRangeList(ranges), true, [&] { return BuildLineCodePiecesList(ranges); });
}

U64 GetRangeListLineCount(const QAddrRanges& ranges)
{
    return cachedCount(CodeCountKey::ofRangeList(ranges), [&] { return GetRangeListLinePieces(ranges); });
}

QAddrRanges GetLineCodePiecesInRange(const CSrcLoc& loc, const CAddrRange& range)
{
    return cachedPieces(CodeCountKey::ofLineInRange(loc, range), false,
                        [&] { return BuildLineInstPieces(loc, range); });
}

// Leaves count untouched when the file has no entry; count may be null to ask only whether there
// is one.
bool FindSourceFileCodeLineCount(SourceFileId file, U64* count)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const auto it = Db().CodeCountCache.constFind(CodeCountKey::ofSourceFile(file));
    if (it == Db().CodeCountCache.constEnd())
        return false;
    if (count)
        *count = it.value();
    return true;
}

void StoreSourceFileCodeLineCount(SourceFileId file, U64 count)
{
    QMutexLocker lock(&SymbolLayerMutex);
    Db().CodeCountCache.insert(CodeCountKey::ofSourceFile(file), count);
}

U64 CountRangeListInstructions(const QAddrRanges& ranges)
{
    if (ranges.isEmpty())
        return 0;
    return CountRangeListInstructionsWithCore(ranges);
}


// Pieces and counts must go together, or a count could outlive the analysis it came from. Stored
// source-file counts go as well, since they share CodeCountCache.
void ClearCodeCountCaches()
{
    QMutexLocker lock(&SymbolLayerMutex);
    Db().CodePiecesCache.clear();
    Db().CodeCountCache.clear();
    Db().InstructionCountCache.clear();
}
