#pragma once
// The breakpoint manager's store of record: every code breakpoint, data
// breakpoint and tracepoint it knows. The device's tables say what is set
// on the target; every reload rebuilds the address-level records from
// copies of them (taken under the device's lock) and merges back the
// properties only the program keeps: source locations, conditions,
// actions, the remembered code text. User-interface thread only.
#include "target/BreakpointRecords.h"
#include "commands/breakpoints/BreakpointProperties.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Key of a source breakpoint: file × 31 + line + 22103, 32-bit unsigned.
U64 SourceBreakpointKey(const CSrcLoc& location);
// The code addresses of a line: its statement rows of the line table that
// start a line, ascending.
QList<U64> SourceLineStartAddrs(const CSrcLoc& location);

class BreakpointStore {
public:
    // Rebuilds the address records, aggregates the source records and
    // copies the data-breakpoint and tracepoint tables.
    void Reload();
    // Empties everything but the hidden address breakpoints.
    void Clear();

    void SetSourceBreakpoint(const CSrcLoc& location, BP_STATES state, BP_TYPES permittedType);
    void RemoveSourceBreakpoint(const CSrcLoc& location);
    void RemoveSourceBreakpoints();
    // Stores edited properties of a breakpoint the store holds (warning 121
    // otherwise) and marks the device's entry for evaluation on a hit when
    // it has a condition, a task filter or a skip count. With pending, an
    // address the device does not hold yet keeps the record until the
    // address appears (a relocation stores right after queueing its jobs).
    void StoreBreakpoint(const BP_PROPERTIES& record, bool pending = false);

    BP_PROPERTIES FindBreakpoint(U64 address) const;
    BP_PROPERTIES FindBreakpointOnSrcLoc(const CSrcLoc& location) const;
    BP_PROPERTIES FindBreakpointByLocation(const QString& text) const;
    // Source records in key order, then address records in address order.
    QList<BP_PROPERTIES> GetCodeBreakpoints() const;
    // The record the condition test keeps its last value in; null when the
    // address has none.
    BP_PROPERTIES* AddressRecord(U64 address);

    QList<WP> GetWatchpoints() const { return m_watchpoints; }
    QList<WP> FindWatchpoints(const QStringList& arguments) const;
    QList<WP> FindWatchpointsAtAddr(U64 address) const;
    QList<WP> FindWatchpointsOnSymbol(const QString& text) const;

    QList<TP> GetTracepoints() const { return m_tracepoints; }
    TP FindTracepointOnSrcLoc(const CSrcLoc& location) const;
    TP FindTracepointAt(U64 address) const;
    TP FindTracepointByLocation(const QString& text) const;

private:
    BP_PROPERTIES AggregateSourceBreakpoint(const BP_PROPERTIES& source);
    void MarkConditionFlag(const BP_PROPERTIES& record) const;

    QMap<U64, BP_PROPERTIES> m_hidden;
    QMap<U64, BP_PROPERTIES> m_address;
    QMap<U64, BP_PROPERTIES> m_source;
    QMap<U64, BP_PROPERTIES> m_pending;
    QList<WP> m_watchpoints;
    QList<TP> m_tracepoints;
};
