#pragma once
// Code counts for the code profile: the source lines with code in a range
// or a list of ranges, the runs of one line in a range, the data parts of a
// range, and the number of instructions of a list of ranges. Each range is
// analysed once per program: results are cached until ClearCodeCountCaches
// or the next open or close.
//
// Cache entries are found by a digest of their argument but kept under the
// whole argument, so two ranges (or a range and a file) whose digests agree
// never share an entry.
//
// Every query takes SymbolLayerMutex for the analysis and the cache update.
#include "debuginfo/symbollayer/SymbolLayer.h"

// ---------------------------------------------------------------- keys
enum CodeCountKeyKind : U8 {
    CODE_KEY_RANGE = 0,
    CODE_KEY_RANGE_LIST = 1,
    CODE_KEY_LINE_IN_RANGE = 2,
    CODE_KEY_SOURCE_FILE = 3,
    CODE_KEY_INSTRUCTIONS = 4,
};

struct CodeCountKey {
    U8 kind = CODE_KEY_RANGE;
    U64 digest = 0;
    SourceFileId file = 0;
    U32 line = 0;
    QAddrRanges ranges;

    static CodeCountKey ofRange(const CAddrRange& range);
    static CodeCountKey ofRangeList(const QAddrRanges& ranges);
    static CodeCountKey ofLineInRange(const CSrcLoc& loc, const CAddrRange& range);
    static CodeCountKey ofSourceFile(SourceFileId file);
    static CodeCountKey ofInstructions(const QAddrRanges& ranges);
};
// The digest is the hash; equality compares every field but the digest.
bool operator==(const CodeCountKey& a, const CodeCountKey& b);
size_t qHash(const CodeCountKey& key, size_t seed = 0) noexcept;

// The digests: P(x, y) = (x + 713) * 31 + y over the low 32 bits, 32-bit
// arithmetic; a list folds h = (h * 31 + start) * 31 + end from 23; a line
// in a range is 23 + 31 * P(file, line) + 31 * P(start, end), each product
// 32-bit and the sum 64-bit. end = start + size, saturated.
U64 CodeKeyDigestOfRange(const CAddrRange& range);
U64 CodeKeyDigestOfRangeList(const QAddrRanges& ranges);
U64 CodeKeyDigestOfLineInRange(const CSrcLoc& loc, const CAddrRange& range);

// ---------------------------------------------------------------- queries
// The parts of the range that are not code; not cached.
QAddrRanges GetRangeDataRanges(const CAddrRange& range);
// One piece per source line with code in the range.
QAddrRanges GetRangeLinePieces(const CAddrRange& range);
U64 GetRangeLineCount(const CAddrRange& range);
// The pieces of every range, sorted by start.
QAddrRanges GetRangeListLinePieces(const QAddrRanges& ranges);
U64 GetRangeListLineCount(const QAddrRanges& ranges);
// The runs of one source line inside the range.
QAddrRanges GetLineCodePiecesInRange(const CSrcLoc& loc, const CAddrRange& range);

// A source file's count of lines with code, kept beside the range counts
// under the file's own key (the source-file queries fill it).
bool FindSourceFileCodeLineCount(SourceFileId file, U64* count);
void StoreSourceFileCodeLineCount(SourceFileId file, U64 count);

// The number of instructions in the ranges (data items not counted); 0 for
// an empty list, while no core support plug-in is loaded, and for ranges
// above the analysis size limit. CountRangeListInstructionsWithCore counts.
U64 CountRangeListInstructions(const QAddrRanges& ranges);
// Decodes with the core module and caches per list.
U64 CountRangeListInstructionsWithCore(const QAddrRanges& ranges);

// Empties both caches; the main window calls it when the core support
// plug-in is reconfigured, the close does too.
void ClearCodeCountCaches();
