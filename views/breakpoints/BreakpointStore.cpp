/*
 * Keeps the program's breakpoint records in step with the device's tables. Reload copies the
 * tables, rebuilds the address maps slot by slot from old, waiting or fresh records, and then
 * derives the state of the source records from the addresses of their lines. StoreBreakpoint works
 * the other way: it spreads a source record over its line's addresses, and properties for an
 * address the device has not reported wait in m_pending until a Reload finds it. Lookups return
 * copies, except AddressRecord, which points into the map.
 */
#include "views/breakpoints/BreakpointStore.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "symbols/SourceLocation.h"
#include "target/CDevice.h"
#include "views/breakpoints/BreakpointSrcLocs.h"
#include "commands/breakpoints/HexText.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"
#include "target/trace/CodeAnalysis.h"

#include <QMutexLocker>

#include <memory>

namespace {

bool IsHiddenState(int state)
{
    // 3 has no name; the device sets it like the hidden state.
    return state == BP_STATE_ON_HIDDEN || state == 3;
}

// The member pointer picks the table, so one body serves all three record types. Without a device
// the list is empty, and a Reload then drops the address records, data breakpoints and
// tracepoints.
template <typename Record>
QList<Record> CopyDeviceTable(int (CDevice::*copy)(Record*) const)
{
    QList<Record> list;
    const CDevice* device = CDevice::Current();
    if (!device)
        return list;
    auto entries = std::make_unique<Record[]>(BP_LIST_SIZE);
    const int count = (device->*copy)(entries.get());
    for (int i = 0; i < count; ++i)
        list.append(entries[i]);
    return list;
}

QString SimplifiedLineText(const CSrcLoc& location)
{
    return SrcLocTextLine(location).simplified();
}

void RefreshSourceText(BP_PROPERTIES& record)
{
    // The line is read from the file when no document holds it yet: a
    // breakpoint set from a command on a file never shown would otherwise
    // keep no text and come back disabled after every program reload.
    SrcLocOpenInSourceWindow(record.SrcLoc, true);
    const QString text = SimplifiedLineText(record.SrcLoc);
    // A blank or unreadable line leaves the earlier text in place, since a relocation compares
    // this text to decide whether the breakpoint comes back disabled.
    if (!text.isEmpty())
        record.Source = text;
}

} // namespace

U64 SourceBreakpointKey(const CSrcLoc& location)
{
    return U64(U32(location.fileId * 31u + location.line + 22103u));
}

QList<U64> SourceLineStartAddrs(const CSrcLoc& location)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const CSrcLoc line{location.fileId, location.line, 0, 0};
    const QList<U64> statements = GetSourceLineStmtAddrs(line);
    // A statement row of the line counts once per run: a later one starts
    // a new block only when another line has a statement row between them
    // (a loop head, an interleaved line), as where a debugger stops.
    const auto otherStatementIn = [&line](U64 from, U64 to) {
        for (U64 x = from; x != U64_ALL_ONES && x < to; x = FindLineStartAfter(x)) {
            const CSrcLoc at = GetSourceLocAtAddr(x);
            if ((at.fileId != line.fileId || at.line != line.line)
                && GetSourceLineStmtAddrs(CSrcLoc{at.fileId, at.line, 0, 0}).contains(x))
                return true;
            // Stops the walk when the next line start does not advance, which would otherwise loop
            // forever.
            if (FindLineStartAfter(x) <= x)
                break;
        }
        return false;
    };
    QList<U64> starts;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (i == 0 || otherStatementIn(statements[i - 1], statements[i]))
            starts.append(statements[i]);
    }
    return starts;
}

void BreakpointStore::Reload()
{
    const QList<BP> entries = CopyDeviceTable<BP>(&CDevice::BpListCopyUsed);
    QMap<U64, BP_PROPERTIES> hidden;
    QMap<U64, BP_PROPERTIES> address;
    for (const BP& slot : entries) {
        BP_PROPERTIES record;
        bool fromPending = false;
        // Later sources win: a visible record replaces a hidden one, and waiting properties
        // replace both. Taking the waiting record out of m_pending applies it once.
        if (m_hidden.contains(slot.Addr))
            record = m_hidden.value(slot.Addr);
        if (m_address.contains(slot.Addr))
            record = m_address.value(slot.Addr);
        if (m_pending.contains(slot.Addr)) {
            // Properties a relocation stored before the device held the
            // address.
            record = m_pending.take(slot.Addr);
            // The waiting record becomes a plain address record, so its source location is
            // dropped.
            record.SrcLoc = CSrcLoc{};
            record.Address = slot.Addr;
            fromPending = true;
        }
        if (!record.Exists())
            record = BP_PROPERTIES::ConstructAt(slot.Addr, slot.State, slot.PermittedType);
        // The device decides state, type and hit count, while conditions and actions stay as the
        // record had them. IsDerived starts false and is set again by the aggregation below.
        record.State = slot.State;
        record.ActualType = slot.ImplType;
        record.HitCount = slot.HitCount;
        record.IsDerived = false;
        const QString text = GetInstructionText(slot.Addr).simplified();
        if (!text.isEmpty())
            record.Source = text;
        // The flag could not be set when the properties were stored, because the device had no
        // entry for the address then.
        if (fromPending)
            MarkConditionFlag(record);
        (IsHiddenState(slot.State) ? hidden : address).insert(slot.Addr, record);
    }
    // Replacing whole maps is what removes records whose address has left the device's table.
    m_hidden = hidden;
    m_address = address;
    for (const BP& slot : entries) {
        // Tries the whole function first and falls back to the single instruction when that yields
        // nothing.
        if (!IsInstructionTextCached(slot.Addr) && AnalyzeFunctionAt(slot.Addr) <= 0)
            AnalyzeInstruction(slot.Addr);
    }
    // Has to follow the assignment of m_address, which the aggregation searches and marks.
    for (auto it = m_source.begin(); it != m_source.end(); ++it)
        it.value() = AggregateSourceBreakpoint(it.value());
    m_watchpoints = CopyDeviceTable<WP>(&CDevice::WpListCopyUsed);
    m_tracepoints = CopyDeviceTable<TP>(&CDevice::TpListCopyUsed);
}

// The first known address gives state and type; a later one that differs makes the state mixed.
// On, on stays on; on, disabled becomes mixed. With none of the line's addresses in m_address, the
// record keeps its own state, as it does between a set and the device's answer.
BP_PROPERTIES BreakpointStore::AggregateSourceBreakpoint(const BP_PROPERTIES& source)
{
    if (!source.IsOnSrcLoc())
        return source;
    BP_PROPERTIES result = source;
    bool first = true;
    for (const U64 address : SourceLineStartAddrs(source.SrcLoc)) {
        auto it = m_address.find(address);
        if (it == m_address.end())
            continue;
        it->IsDerived = true;
        if (first) {
            result.State = it->State;
            result.ActualType = it->ActualType;
            first = false;
            continue;
        }
        if (result.State != BP_STATE_MIXED && it->State != result.State)
            result.State = BP_STATE_MIXED;
    }
    return result;
}

void BreakpointStore::Clear()
{
    m_address.clear();
    m_source.clear();
    // Left behind, waiting properties would attach themselves to whatever is next set at the same
    // address.
    m_pending.clear();
    m_watchpoints.clear();
    m_tracepoints.clear();
}

void BreakpointStore::SetSourceBreakpoint(const CSrcLoc& location, BP_STATES state, BP_TYPES permittedType)
{
    const U64 key = SourceBreakpointKey(location);
    // A known line keeps its condition, actions and other properties when it is set again; a new
    // line starts from an empty record.
    BP_PROPERTIES record = m_source.value(key);
    record.SrcLoc = location;
    // All ones marks a record without an address of its own.
    record.Address = ~U64(0);
    record.State = state;
    record.PermittedType = permittedType;
    RefreshSourceText(record);
    m_source.insert(key, record);
}

void BreakpointStore::RemoveSourceBreakpoint(const CSrcLoc& location)
{
    // The line's address records stay until a Reload no longer finds them in the device's table.
    m_source.remove(SourceBreakpointKey(location));
}

void BreakpointStore::RemoveSourceBreakpoints()
{
    m_source.clear();
}

void BreakpointStore::MarkConditionFlag(const BP_PROPERTIES& record) const
{
    if (CDevice* device = CDevice::Current())
        device->SetBpConditionFlag(record.Address,
                                   record.SkipCount > 0 || !record.TaskName.isEmpty() || !record.Condition.isEmpty());
}

// A source record must already be in m_source. It is stored there first, then a copy for each
// address of its line goes through this method again with pending set, so addresses not yet
// reported cause no warning.
void BreakpointStore::StoreBreakpoint(const BP_PROPERTIES& record, bool pending)
{
    const auto notSet = [] { WriteLogWarning(BreakpointDiagText(121)); };
    if (record.IsOnSrcLoc()) {
        const U64 key = SourceBreakpointKey(record.SrcLoc);
        if (!m_source.contains(key)) {
            notSet();
            return;
        }
        BP_PROPERTIES stored = record;
        RefreshSourceText(stored);
        m_source.insert(key, stored);
        for (const U64 address : SourceLineStartAddrs(record.SrcLoc)) {
            BP_PROPERTIES copy = stored;
            copy.CopyAtAddress(address);
            copy.IsDerived = true;
            // Each address keeps its own state and condition value.
            if (m_address.contains(address)) {
                const BP_PROPERTIES& old = m_address[address];
                copy.State = old.State;
                copy.ActualType = old.ActualType;
                copy.HitCount = old.HitCount;
                copy.LastCondValue = old.LastCondValue;
                copy.Source = old.Source;
            }
            // An address the device has not reported yet takes the
            // properties when it does.
            StoreBreakpoint(copy, true);
        }
        return;
    }
    if (record.Address == ~U64(0))
        return;
    // The device may hold the address already although no reload has
    // shown it yet.
    if (!m_address.contains(record.Address))
        Reload();
    // Still absent after the Reload means the device has no visible entry here; a hidden one
    // counts as absent too. A second waiting record for the same address replaces the first.
    if (!m_address.contains(record.Address)) {
        if (pending)
            m_pending.insert(record.Address, record);
        else
            notSet();
        return;
    }
    m_address.insert(record.Address, record);
    MarkConditionFlag(record);
}

BP_PROPERTIES BreakpointStore::FindBreakpoint(U64 address) const
{
    return m_address.value(address);
}

// The pointer reaches into m_address, which Reload replaces and Clear empties, so fetch it again
// after either.
BP_PROPERTIES* BreakpointStore::AddressRecord(U64 address)
{
    auto it = m_address.find(address);
    return it == m_address.end() ? nullptr : &it.value();
}

BP_PROPERTIES BreakpointStore::FindBreakpointOnSrcLoc(const CSrcLoc& location) const
{
    if (!location.IsValid())
        return BP_PROPERTIES();
    return m_source.value(SourceBreakpointKey(location));
}

BP_PROPERTIES BreakpointStore::FindBreakpointByLocation(const QString& text) const
{
    U64 address = 0;
    // Text that reads as a hex number is taken as an address and not tried as a source location.
    // Other text is moved to a line with code first, so naming a comment line finds the breakpoint
    // on the code line after it.
    if (ReadHexNumber(text, &address))
        return FindBreakpoint(address);
    QString error;
    const CSrcLoc location = ResolveBreakpointSrcLoc(text, &error);
    if (!location.IsValid())
        return BP_PROPERTIES();
    return FindBreakpointOnSrcLoc(location);
}

QList<BP_PROPERTIES> BreakpointStore::GetCodeBreakpoints() const
{
    // A line breakpoint can appear more than once: as its source record and as the address records
    // marked IsDerived. Hidden and waiting records are left out.
    QList<BP_PROPERTIES> list = m_source.values();
    list += m_address.values();
    return list;
}

QList<WP> BreakpointStore::FindWatchpoints(const QStringList& arguments) const
{
    QList<WP> found;
    for (const WP& record : m_watchpoints) {
        if (WatchpointMatchesArgs(record, arguments))
            found.append(record);
    }
    return found;
}

QList<WP> BreakpointStore::FindWatchpointsAtAddr(U64 address) const
{
    if (address == ~U64(0))
        return {};
    // The search compares text, so the address is written out with the target's digit count, or 8
    // digits when that count is 0.
    const int digits = TargetAddressDigits();
    return FindWatchpoints({FormatHexValue(address, digits ? digits : 8, true, false, false)});
}

QList<WP> BreakpointStore::FindWatchpointsOnSymbol(const QString& text) const
{
    return FindWatchpoints({text});
}

TP BreakpointStore::FindTracepointOnSrcLoc(const CSrcLoc& location) const
{
    if (!location.IsValid())
        return EmptyTracepoint();
    for (const TP& record : m_tracepoints) {
        // Only file and line are compared; the first match in table order wins.
        if (record.SrcLoc.fileId == location.fileId && record.SrcLoc.line == location.line)
            return record;
    }
    return EmptyTracepoint();
}

TP BreakpointStore::FindTracepointAt(U64 address) const
{
    for (const TP& record : m_tracepoints) {
        if (record.Addr == address)
            return record;
    }
    return EmptyTracepoint();
}

TP BreakpointStore::FindTracepointByLocation(const QString& text) const
{
    U64 address = 0;
    if (ReadHexNumber(text, &address))
        return FindTracepointAt(address);
    // A tracepoint keeps the line it was set on, which need not have code
    // (a function's opening line): that line first, then the line with code
    // the text moves to.
    const CSrcLoc parsed = ParseSourceLocation(text, true);
    const TP exact = FindTracepointOnSrcLoc(CSrcLoc{parsed.fileId, parsed.line, 0, 0});
    if (TracepointExists(exact))
        return exact;
    QString error;
    const CSrcLoc location = ResolveBreakpointSrcLoc(text, &error);
    return FindTracepointOnSrcLoc(location);
}
