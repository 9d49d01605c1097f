#pragma once
// The two-level table of the breakpoint window: source breakpoints with one
// child row per code address that holds a breakpoint, then address
// breakpoints, then data breakpoints, then tracepoints. It presents what the
// breakpoint manager holds and keeps no store of its own; every reload reads
// the manager's lists again and keeps the rows that were there in their
// places. Ticking a check box runs the matching enable or disable command,
// so that the change is echoed like a typed one. User-interface thread only.
#include "target/BreakpointRecords.h"
#include "ui/CTableModel.h"
#include "commands/breakpoints/BreakpointProperties.h"

#include <memory>
#include <vector>

enum BP_ROW_KINDS : int {
    BP_ROW_SOURCE = 1,
    BP_ROW_ADDRESS = 2,
    BP_ROW_DATA = 3,
    BP_ROW_TRACE_START = 4,
    BP_ROW_TRACE_STOP = 5,
};

struct BreakpointRow {
    U64 key = 0;
    int kind = 0;
    int state = 0;
    QString location;
    QString typeText;
    QString extras;
    QList<TextColorRange> extrasColours;
    int row = 0;
    BreakpointRow* parent = nullptr;
    std::vector<std::unique_ptr<BreakpointRow>> children;
    // The record the row shows, of its kind.
    BP_PROPERTIES breakpoint;
    WP watchpoint{};
    TP tracepoint{};
};

class CBreakpointsDataModel : public CTableModel {
    Q_OBJECT
public:
    enum Column { COLUMN_CHECK = 0, COLUMN_TYPE = 1, COLUMN_LOCATION = 2, COLUMN_EXTRAS = 3 };

    explicit CBreakpointsDataModel(QObject* parent);
    ~CBreakpointsDataModel() override;

    // Rebuilds the rows from the breakpoint manager's lists.
    void Reload();
    void Clear() override;

    BP_PROPERTIES BreakpointAt(const QModelIndex& index) const;
    WP WatchpointAt(const QModelIndex& index) const;
    TP TracepointAt(const QModelIndex& index) const;
    bool AreRowsFlat() const;
    bool HasCodeBreakpoints() const;
    bool HasWatchpoints() const;
    bool HasTracepoints() const;
    // The model index of the top-level row with the key; invalid when none.
    QModelIndex FindRow(U64 key) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Keys of the rows (item key role).
    static U64 WatchpointRowKey(const WP& record);
    static U64 TracepointRowKey(const TP& record);

signals:
    // The rows were rebuilt; the window draws the extras' colours again.
    void RowsRebuilt();

private:
    const BreakpointRow* RowOf(const QModelIndex& index) const;
    std::vector<std::unique_ptr<BreakpointRow>> BuildRows() const;

    std::vector<std::unique_ptr<BreakpointRow>> m_rows;
};
