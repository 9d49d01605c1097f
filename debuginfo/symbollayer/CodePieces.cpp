// Source positions of entries and the code pieces of address ranges.
#include "debuginfo/symbollayer/CodePieces.h"

#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {
// Register numbers that GetLocRegisterText answers with fixed words, without asking for a register
// name.
constexpr U32 RegisterUndefined = 1034;
constexpr U32 RegisterSameAsCaller = 1035;
// DWARF attribute numbers of declaration and call-site positions.
constexpr U32 AttrDeclColumn = 57;
constexpr U32 AttrDeclFile = 58;
constexpr U32 AttrDeclLine = 59;
constexpr U32 AttrCallColumn = 87;
constexpr U32 AttrCallFile = 88;
constexpr U32 AttrCallLine = 89;

// Shared by all calls of GetLocRegisterText: the next call that formats a name overwrites the text
// an earlier one returned.
char g_registerText[2048];

// Uses the remainder rather than a mask, so the alignment need not be a power of two, but it must
// not be 0. 0x1006 at alignment 4 becomes 0x1004.
U64 alignDown(U64 address, U64 alignment)
{
    return address - address % alignment;
}

constexpr U64 NearLineDistance = 256;

// Works on its own copy of the list. The fourth word takes no part, so rows that differ only there
// come in no fixed order.
QList<CSrcLoc> sortedRows(QList<CSrcLoc> rows)
{
    std::sort(rows.begin(), rows.end(), [](const CSrcLoc& a, const CSrcLoc& b) {
        if (a.line != b.line)
            return a.line < b.line;
        if (a.column != b.column)
            return a.column < b.column;
        return a.fileId < b.fileId;
    });
    return rows;
}

// The rows of an address as the source-line queries give them.
QList<CSrcLoc> sourceLocsAt(U64 address)
{
    if (address == U64_ALL_ONES || LineTableIsEmpty(address))
        return {};
    // Rows already in the table are answered directly. Otherwise GetSourceLocsNearAddr calls
    // EnsureLinesAt, looks again and only then falls back to a line start below.
    if (Db().LinesByAddr.contains(address))
        return sortedRows(Db().LinesByAddr.values(address));
    return GetSourceLocsNearAddr(address);
}

// The rows are sorted, so this is the one with the lowest line number, not the most recently
// added.
CSrcLoc sourceLocAt(U64 address)
{
    const QList<CSrcLoc> rows = sourceLocsAt(address);
    return rows.isEmpty() ? CSrcLoc{} : rows.first();
}

// A range of exactly the limit still passes. Each refusal writes a warning, so callers test the
// silent conditions first.
bool tooLargeForAnalysis(const CAddrRange& range, const char* what, const char* analysis)
{
    if (range.size <= CodeAnalysisSizeLimit)
        return false;
    WriteLogWarning(QStringLiteral("Size of %1 @ %2 exceeds limit for %3")
                        .arg(QLatin1String(what), FormatHexValue(range.start, 0, true, false, false),
                             QLatin1String(analysis)));
    return true;
}

bool noPiecesFor(const CAddrRange& range)
{
    return range.start == U64_ALL_ONES || range.size == 0 || !IsCorePluginLoaded();
}

bool sameLine(const CSrcLoc& a, const CSrcLoc& b)
{
    return a.fileId == b.fileId && a.line == b.line;
}

// The end of the walk: stepping on would pass end or wrap.
bool lastStep(U64 q, U64 end, U64 alignment)
{
    // The first test keeps end - q from wrapping. With end 0x10A and alignment 4, the walk stops
    // at 0x108, as only 2 bytes remain.
    return q >= end || end - q < alignment;
}
} // namespace

CSrcLoc GetDeclOrCallLoc(ELF_SYM_HANDLE handle, int kind)
{
    DebugInfoEntry* entry = ELF_GetDie(handle);
    if (!entry)
        return {};
    const bool call = kind == CALL_SITE_LOC;
    bool found = false;
    const U32 line = static_cast<U32>(ELF_GetAttrUnsigned(entry, call ? AttrCallLine : AttrDeclLine, &found));
    if (line == 0)
        return {};
    const U32 column = static_cast<U32>(ELF_GetAttrUnsigned(entry, call ? AttrCallColumn : AttrDeclColumn, &found));
    const char* path = ELF_GetDieFileName(entry, call ? AttrCallFile : AttrDeclFile);
    SourceFileId file = path && *path ? FileIdOfPath(path) : UnknownSourceFileId;
    if (file == UnknownSourceFileId) {
        // Without a file attribute the line table names the file of the
        // entry's code.
        const U64 address = GetSymbolAddress(handle, true);
        // The line is still returned when the entry has no address; the file id is then 0.
        file = address == U64_ALL_ONES ? 0 : FirstLineRowAt(address).fileId;
    }
    return CSrcLoc{file, line, column, 0};
}

// Picks the call line from the rows at the entry's address by keeping to the enclosing function's
// file and line span. Rows from code inlined out of another file are thereby passed over.
CSrcLoc DeriveCallSiteLoc(ELF_SYM_HANDLE handle)
{
    const U64 address = GetSymbolAddress(handle, true);
    if (address == U64_ALL_ONES)
        return {};
    const ELF_SYM_HANDLE function = GetEnclosingFunction(handle);
    if (function == 0)
        return {};
    const CAddrRange range = GetSymAddrRange(function);
    const CSrcLoc first = sourceLocAt(range.start);
    // The range end is exclusive, so the nearest line start below it is the function's last one.
    const U32 lastLine = sourceLocAt(LineStartBefore(range.End())).line;
    const QList<CSrcLoc> rows = sourceLocsAt(address);
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const CSrcLoc& row = rows.at(i);
        if (row.fileId == first.fileId && row.line >= first.line && row.line <= lastLine)
            return row;
    }
    return {};
}

QList<CSrcLoc> GetSourceLocsNearAddr(U64 address)
{
    EnsureLinesAt(address);
    if (Db().LinesByAddr.contains(address))
        return sortedRows(Db().LinesByAddr.values(address));
    if (address == U64_ALL_ONES)
        return {};
    // The same function, not the same inline expansion: a piece of a split
    // expansion may begin inside a line's code, where no row starts.
    const ELF_SYM_HANDLE function = FunctionAtAddr(address, true);
    if (function == 0)
        return {};
    const U64 start = LineStartBefore(address);
    // The all-ones test must come first: for address 0x10 the subtraction would wrap to 0x11 and
    // look near. An address 0x2050 with a line start at 0x2048 in the same function takes that
    // start's rows.
    if (start == U64_ALL_ONES || address - start > NearLineDistance || FunctionAtAddr(start, true) != function)
        return {};
    EnsureLinesAt(start);
    return sortedRows(Db().LinesByAddr.values(start));
}

// Data is decided before lines, so a data address that has a line row is still data. The core is
// asked first; a first symbol with tag 1 also makes the address data.
int ClassifyCodeAddr(U64 address)
{
    if (Core::IsDataAddr(address))
        return CODE_ADDR_DATA;
    const SymbolHandleList symbols = FindElfSymbolsAtAddr(address);
    if (!symbols.isEmpty() && ELF_GetSymTag(symbols.first()) == 1)
        return CODE_ADDR_DATA;
    const CSrcLoc loc = FirstLineRowAt(address);
    // Only the lowest address of a line counts as its start; a later block of the same line is
    // CODE_ADDR_OTHER.
    if (loc.IsValid() && LowestLineAddrOf(loc.fileId, loc.line) == address)
        return CODE_ADDR_LINE_START;
    return CODE_ADDR_OTHER;
}

// Lets each symbol's class, code or data, hold up to the next symbol and returns the code
// stretches in ascending order. Without symbols, or above the size limit, the whole range is taken
// as code.
QAddrRanges SplitCodeRanges(const CAddrRange& range)
{
    if (Db().ElfSymbolList.isEmpty() || tooLargeForAnalysis(range, "symbol", "source line count analysis"))
        return {range};
    const U64 end = range.End();
    const auto above = std::lower_bound(Db().ElfSymbolAddrList.cbegin(), Db().ElfSymbolAddrList.cend(), range.start);
    if (above == Db().ElfSymbolAddrList.cend())
        return {range};
    qsizetype position = above - Db().ElfSymbolAddrList.cbegin();
    // The symbol in force at the range start is the one at or below it: with symbols at 0x100 and
    // 0x180, a start of 0x140 steps back to 0x100.
    if (*above != range.start)
        --position;
    if (position < 0)
        return {range};

    QAddrRanges pieces;
    // A symbol address rounded down below the range start must not give a
    // piece that ends before it begins; empty pieces are left out.
    auto append = [&pieces](U64 from, U64 to) {
        if (to > from)
            pieces.append(CAddrRange{from, to - from});
    };
    const U64 alignment = Core::GetInstAlignment();
    U64 pieceStart = range.start;
    bool inData = ClassifyCodeAddr(Db().ElfSymbolAddrList.at(position)) == CODE_ADDR_DATA;
    for (qsizetype i = position + 1; i < Db().ElfSymbolAddrList.size(); ++i) {
        U64 q = Db().ElfSymbolAddrList.at(i);
        // All ones is kept as it is, since rounding it down could bring it below a saturated end
        // and make it look like a symbol inside the range.
        if (q != U64_ALL_ONES)
            q = std::max(alignDown(q, alignment), range.start);
        if (q >= end) {
            if (!inData)
                append(pieceStart, end);
            return pieces;
        }
        const bool nextInData = ClassifyCodeAddr(q) == CODE_ADDR_DATA;
        // Only a change of class opens or closes a piece. For 0x100 to 0x140 with code at 0x100,
        // data at 0x120 and code at 0x130, the pieces are 0x100 to 0x120 and 0x130 to 0x140.
        if (inData && !nextInData)
            pieceStart = q;
        else if (!inData && nextInData)
            append(pieceStart, q);
        inData = nextInData;
    }
    if (!inData)
        append(pieceStart, end);
    return pieces;
}

QAddrRanges BuildLineCodePieces(const CAddrRange& range)
{
    if (noPiecesFor(range) || tooLargeForAnalysis(range, "function", "source line count analysis"))
        return {};
    struct Piece {
        U64 start = 0;
        U64 size = 0;
    };
    // Insertion order keeps the result the same from run to run.
    QList<Piece> pieces;
    // Maps a line to its index in pieces, so that a line coming back extends its piece instead of
    // adding a second.
    QHash<LineKey, qsizetype> pieceOfLine;
    const U64 alignment = Core::GetInstAlignment();
    const U64 end = range.End();
    CSrcLoc current;
    // Measures from the line's first address, so closing a later run widens the piece over what
    // lies between.
    auto closeCurrent = [&](U64 q) {
        const auto it = pieceOfLine.constFind(LineKey{current.fileId, current.line});
        if (it != pieceOfLine.cend())
            pieces[*it].size = q - pieces[*it].start;
    };
    for (U64 q = alignDown(range.start, alignment);; q += alignment) {
        if (q == end)
            break;
        CSrcLoc next;
        // A data address keeps the zero location and counts as valid, which ends the current line.
        // A code address without a row is not valid and leaves the current line running.
        bool valid = true;
        if (!Core::IsDataAddr(q)) {
            next = FirstLineRowAt(q);
            valid = next.IsValid();
        }
        if (valid) {
            if (sameLine(next, current)) {
                current.column = next.column;
                current.fourth = next.fourth;
            } else {
                closeCurrent(q);
                const LineKey key{next.fileId, next.line};
                if (next.IsValid() && !pieceOfLine.contains(key)) {
                    pieceOfLine.insert(key, pieces.size());
                    pieces.append(Piece{q, 0});
                }
                current = next;
            }
        }
        if (lastStep(q, end, alignment))
            break;
    }
    // Also when the walk's last slot falls short of an unaligned end.
    closeCurrent(end);
    QAddrRanges result;
    result.reserve(pieces.size());
    for (const Piece& p : std::as_const(pieces))
        result.append(CAddrRange{p.start, p.size});
    return result;
}

// A line with code in two of the ranges gives a piece for each, so the number of pieces can exceed
// the number of different lines.
QAddrRanges BuildLineCodePiecesList(const QAddrRanges& ranges)
{
    QAddrRanges result;
    for (const CAddrRange& range : ranges)
        result.append(BuildLineCodePieces(range));
    std::sort(result.begin(), result.end(), [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    return result;
}

// Unlike BuildLineCodePieces, gives each separate run of the line its own piece: runs at 0x100 to
// 0x104 and 0x10C to 0x110 stay two pieces.
QAddrRanges BuildLineInstPieces(const CSrcLoc& position, const CAddrRange& range)
{
    if (noPiecesFor(range) || tooLargeForAnalysis(range, "function", "instruction count analysis"))
        return {};
    const CSrcLoc asked{position.fileId, position.line, 0, 0};
    const bool askedValid = position.IsValid();
    const U64 alignment = Core::GetInstAlignment();
    const U64 end = range.End();
    QAddrRanges result;
    CSrcLoc previous;
    for (U64 q = alignDown(range.start, alignment);; q += alignment) {
        if (q == end)
            break;
        CSrcLoc next;
        if (!Core::IsDataAddr(q)) {
            const CSrcLoc row = FirstLineRowAt(q);
            // Column and fourth word are cleared so that a change in them alone does not split a
            // run. An address without a row carries the previous line on; a data address leaves
            // next zero and ends the run.
            next = row.IsValid() ? CSrcLoc{row.fileId, row.line, 0, 0} : previous;
        }
        if (!(next == previous)) {
            // With a valid position, pieces are opened only for the asked line, so the last piece
            // is the run that ends here.
            if (previous == asked && !result.isEmpty())
                result.last().size = q - result.last().start;
            if (next == asked || !askedValid)
                result.append(CAddrRange{q, 0});
            previous = next;
        }
        if (lastStep(q, end, alignment))
            break;
    }
    // Also when the walk's last slot falls short of an unaligned end.
    if (previous == asked && !result.isEmpty())
        result.last().size = end - result.last().start;
    return result;
}

// The two special numbers return constant text; the others return the shared buffer, which the
// caller must copy before calling again.
const char* GetLocRegisterText(U32 registerNumber)
{
    if (registerNumber == RegisterSameAsCaller)
        return "same as caller";
    if (registerNumber == RegisterUndefined)
        return "<undefined>";
    QString name;
    if (SymbolLayerServices* services = InstalledSymbolLayerServices()) {
        const int probeIndex = Core::GetProbeRegIndex(registerNumber);
        const QStringList names = services->ProbeRegisterNames(probeIndex);
        if (!names.isEmpty())
            name = names.first();
    }
    // No services or no known name gives the number itself, such as R14. A name is passed as an
    // argument, not as the format, so a percent sign in it is harmless, and one too long for the
    // buffer is cut.
    if (name.isEmpty())
        std::snprintf(g_registerText, sizeof g_registerText, "R%u", registerNumber);
    else
        std::snprintf(g_registerText, sizeof g_registerText, "%s", name.toLatin1().constData());
    return g_registerText;
}
