// Symbol search, the program's lists and symbol expressions.
#include "debuginfo/symbollayer/SymbolSearch.h"

#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {


// Lets a successful step of ParseSymbolExpression record its kind and return in one statement;
// kind may be null.
CAddrRange Found(int* kind, int value, CAddrRange result)
{
    if (kind)
        *kind = value;
    return result;
}

} // namespace

// The flags fix the order in which matches are gathered, and that order is what the caller sees
// when sort is off. ParseSymbolExpression calls this with SymbolLayerMutex already held, so the
// mutex has to stay recursive.
SymbolHandleList FindSymbolsByName(const QString& name, bool globals, bool locals, bool types, bool elf, bool sort)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (name.isEmpty())
        return {};
    SymbolHandleList result;
    if (locals)
        result += FindLocalSymbolsByName(name);
    if (globals)
        result += FindGlobalSymbolsByName(name);
    if (types)
        result += FindTypesByName(name);
    if (elf)
        result += FindElfSymbolsByName(name);
    if (sort)
        SortSymbolList(result);
    return result;
}

SymbolHandleList FindSymbolsByAddr(U64 address, bool globals, bool locals, bool elf)
{
    QMutexLocker lock(&SymbolLayerMutex);
    SymbolHandleList result;
    if (locals) {
        // At most one local comes back, and 0 means none; it is tested so that a zero handle never
        // enters the result.
        const ELF_SYM_HANDLE local = FindLocalSymbolAtAddr(address);
        if (local != 0)
            result.append(local);
    }
    if (globals)
        result += FindGlobalSymbolsAtAddr(address);
    if (elf)
        result += FindElfSymbolsAtAddr(address);
    SortSymbolList(result);
    return result;
}

// Scopes are compared by plain name, not by handle, so two different namespaces that are both
// called "detail" count as the same scope. A symbol-table handle has an empty scope chain and is
// dropped unless scope is 0.
SymbolHandleList FilterSymbolsByScopeName(const SymbolHandleList& list, ELF_SYM_HANDLE scope)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (scope == 0)
        return list;
    const QString scopeName = GetSymbolDisplayName(scope, SYMBOL_NAME_PLAIN);
    SymbolHandleList result;
    for (const ELF_SYM_HANDLE h : list) {
        const SymbolHandleList chain = GetScopeChain(h);
        for (const ELF_SYM_HANDLE enclosing : chain) {
            if (GetSymbolDisplayName(enclosing, SYMBOL_NAME_PLAIN) == scopeName) {
                result.append(h);
                // One match is enough; going on would add the handle twice when two of its
                // enclosing entries share the name.
                break;
            }
        }
    }
    return result;
}

SymbolHandleList GetFunctionList()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().FunctionList;
}

SymbolHandleList GetGlobalVariableList()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().GlobalVariableList;
}

SymbolHandleList GetNoSourceFunctionList()
{
    QMutexLocker lock(&SymbolLayerMutex);
    // A list with entries in it is the sign that the walk below has been done for this program.
    if (!Db().NoSourceFunctionList.isEmpty())
        return Db().NoSourceFunctionList;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList)) {
        const CAddrRange range = GetSymAddrRange(h);
        // A line start inside the function is enough, even when its first address has none: for a
        // function from 0x1000 up to 0x1020, a line starting at 0x1010 counts and one at 0x1020
        // does not.
        const bool hasLines = IsSourceLineAddr(range.start) || FindLineStartAfter(range.start) < range.End();
        if (!hasLines || GetSourceFileOfAddr(range.start) == UnknownSourceFileId)
            Db().NoSourceFunctionList.append(h);
    }
    return Db().NoSourceFunctionList;
}

namespace {
// Walks the untyped ELF symbols, keeps those that head code no function holds, and gives each the
// nearest of several ends: the next symbol, the section's end, the next function, or the end of
// the code its line table covers. The caller must hold SymbolLayerMutex.
std::vector<std::pair<ELF_SYM_HANDLE, CAddrRange>> FindCodeLabelsOutsideFunctions()
{
    const ElfFile* file = Db().ProgramFile;
    // Functions of the debug information end a label's code too.
    std::vector<U64> functionStarts;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList))
        functionStarts.push_back(GetSymAddrRange(h).start);
    std::sort(functionStarts.begin(), functionStarts.end());
    std::vector<std::pair<ELF_SYM_HANDLE, CAddrRange>> labels;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().ElfSymbolList)) {
        if (ELF_GetSymTag(h) != STT_NOTYPE)
            continue;
        const I32 section = ELF_GetSymSectionIndex(h);
        // An index of 0 or below names no usable section; it gets no flags and so fails the next
        // test, which wants a section both loaded and executable.
        const U64 flags = section > 0 ? ELF_GetSectionFlags(file, U32(section)) : 0;
        if ((flags & (SHF_ALLOC | SHF_EXECINSTR)) != (SHF_ALLOC | SHF_EXECINSTR))
            continue;
        if (!ELF_IsLabelName(ELF_GetSymName(h)))
            continue;
        // Its address: a symbol without a size has no range.
        const U64 start = ELF_GetSymAddrRelocated(h);
        const U64 sectionStart = ELF_GetSectionAddrRelocated(file, U32(section));
        // Besides refusing missing addresses, the comparison with sectionStart keeps start -
        // sectionStart below from wrapping.
        if (start == U64_ALL_ONES || sectionStart == U64_ALL_ONES || start < sectionStart
            || GetFunctionAtAddr(start, false) != 0 || ClassifyCodeAddr(start) == CODE_ADDR_DATA)
            continue;
        // The label's code ends where the next symbol of its section starts
        // (counted as the file has the addresses), or at the section's end.
        const U64 sectionSize = ELF_GetSectionSize(file, U32(section));
        const U64 value = ELF_GetSymAddr(h);
        // The inner minimum gives 0 instead of wrapping when the label lies past the section's
        // end; the outer one keeps start + room within 64 bits.
        const U64 room = std::min(sectionSize - std::min(sectionSize, start - sectionStart), U64_ALL_ONES - start);
        const U64 limit = value + std::min(room, U64_ALL_ONES - value);
        // The distance is measured in file addresses and added to the relocated start. With value
        // 0x100, start 0x8100 and 0x300 bytes of room, limit is 0x400; a next symbol at 0x180
        // gives 0x8100 + 0x80 = 0x8180.
        U64 end = start + (ELF_NextSymbolStart(file, value, U32(section), limit) - value);
        const auto next = std::upper_bound(functionStarts.cbegin(), functionStarts.cend(), start);
        if (next != functionStarts.cend())
            end = std::min(end, *next);
        // And where the code its line table covers ends, if that is sooner.
        end = std::min(end, LineCodeEndAt(start));
        // A label at the very end of its section has no room left and heads no code.
        if (end <= start)
            continue;
        labels.emplace_back(h, CAddrRange{start, end - start});
    }
    const auto startOf = [](const auto& label) { return label.second.start; };
    // The sort is stable so that labels at one address keep their ElfSymbolList order, which
    // decides the alias that survives below.
    std::stable_sort(labels.begin(), labels.end(),
                     [&startOf](const auto& a, const auto& b) { return startOf(a) < startOf(b); });
    // Aliases head the same code: the first stands for them.
    labels.erase(std::unique(labels.begin(), labels.end(),
                             [&startOf](const auto& a, const auto& b) { return startOf(a) == startOf(b); }),
                 labels.end());
    return labels;
}
} // namespace

namespace {
// Caller holds SymbolLayerMutex.
const std::vector<std::pair<ELF_SYM_HANDLE, CAddrRange>>& KnownCodeLabels()
{
    // A separate flag is needed because a program may have no such labels, and an empty vector
    // would not show that the search was done. The returned reference points into the database, so
    // it may be used only while the lock is held.
    if (!Db().CodeLabelsKnown) {
        Db().CodeLabels = FindCodeLabelsOutsideFunctions();
        Db().CodeLabelsKnown = true;
    }
    return Db().CodeLabels;
}
} // namespace

ELF_SYM_HANDLE GetCodeLabelAt(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const auto& labels = KnownCodeLabels();
    // Finds the first label starting above the address; the one before it is the candidate. With a
    // label covering 0x100 up to 0x120 and the next at 0x200, 0x110 gives the first label and
    // 0x150 gives 0.
    const auto above = std::upper_bound(labels.cbegin(), labels.cend(), address,
                                        [](U64 a, const auto& label) { return a < label.second.start; });
    if (above == labels.cbegin() || address >= std::prev(above)->second.End())
        return 0;
    return std::prev(above)->first;
}

QList<CodeLabel> GetCodeLabelsOutsideFunctions()
{
    QMutexLocker lock(&SymbolLayerMutex);
    // Called for its effect: it fills Db().CodeLabels, which is copied below.
    KnownCodeLabels();
    QList<CodeLabel> labels;
    labels.reserve(qsizetype(Db().CodeLabels.size()));
    for (const auto& [symbol, range] : Db().CodeLabels)
        labels.append(CodeLabel{symbol, range});
    return labels;
}

// Tries each reading in turn and returns at the first that yields an address, so the order of the
// steps decides what an ambiguous text means.
CAddrRange ParseSymbolExpression(const QString& text, int* kind)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (kind)
        *kind = SYMBOL_EXPR_NONE;

    bool isNumber = false;
    // Numbers come first, so a name made only of hexadecimal digits, such as "add", is read as
    // 0xADD and not looked up. Digits too many for 64 bits fail the conversion and go on as a
    // name.
    const U64 number = text.toULongLong(&isNumber, 16);
    if (isNumber)
        return Found(kind, SYMBOL_EXPR_NUMBER, {number, 0});

    const SymbolHandleList named = FindSymbolsByName(text, true, true, false, true, true);
    for (const ELF_SYM_HANDLE h : std::as_const(named)) {
        const U64 address = GetSymbolAddress(h, false);
        if (address == U64_ALL_ONES)
            continue;
        // A subprogram's entry size is that of its return type; its code
        // size is what an expression of a function name stands for.
        const U64 size = IsFunctionSym(h) ? GetSymAddrRange(h).size : GetSymbolSize(h);
        // The size is kept only if the range does not wrap: at 0xFFFFFFFFFFFFFFF0 a size of 0x20
        // would end at 0x10, so 0 is returned instead.
        return Found(kind, SYMBOL_EXPR_SYMBOL_ADDRESS, {address, address + size > address ? size : 0});
    }
    // A second pass, so that any same-named symbol with an address wins over an earlier one that
    // has only a declaration line.
    for (const ELF_SYM_HANDLE h : std::as_const(named)) {
        const CSrcLoc declared = GetSymbolDeclLoc(h);
        if (!declared.IsValid())
            continue;
        const U64 address = GetSourceLineAddr(declared);
        if (address != U64_ALL_ONES)
            return Found(kind, SYMBOL_EXPR_DECLARATION_LINE, {address, 0});
    }

    const CSrcLoc location = ParseSourceLocation(text);
    if (location.IsValid()) {
        const U64 address = GetSourceLineAddr(location);
        if (address != U64_ALL_ONES)
            return Found(kind, SYMBOL_EXPR_SOURCE_LOCATION, {address, 0});
    }
    return {};
}

U64 GetAddrOfExpression(const QString& text)
{
    int kind = SYMBOL_EXPR_NONE;
    const CAddrRange found = ParseSymbolExpression(text, &kind);
    // The kind has to be asked, since the text "0" also gives a start of 0 but is a valid answer.
    return kind < 0 ? U64_ALL_ONES : found.start;
}

CSrcLoc ParseSourceLocation(const QString& text)
{
    QMutexLocker lock(&SymbolLayerMutex);
    SymbolLayerServices* services = InstalledSymbolLayerServices();
    return services ? services->ParseSourceLocation(text) : ParseSourceLocationText(text);
}

CSrcLoc ParseSourceLocationText(const QString& text)
{
    // The file part is matched lazily so that a drive letter ("C:/src/a.c:12")
    // stays part of it and a trailing ":column" is not.
    static const QRegularExpression pattern(QStringLiteral("^(.+?):(\\d+)(?::(\\d+))?$"));
    // "C:/src/a.c:12:5" splits into "C:/src/a.c", 12 and 5; without the last part the column is 0.
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    bool lineOk = false;
    const U32 line = match.captured(2).toUInt(&lineOk, 10);
    bool columnOk = true;
    const U32 column = match.hasCaptured(3) ? match.captured(3).toUInt(&columnOk, 10) : 0;
    if (!lineOk || !columnOk || line == 0)
        return {};
    const SourceFileId file = GetSourceFileIndex(match.captured(1).trimmed());
    if (file == UnknownSourceFileId)
        return {};
    return CSrcLoc{file, line, column, 0};
}
