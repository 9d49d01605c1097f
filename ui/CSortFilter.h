#pragma once
// The proxy between every table model and its view. It sorts by a rule the
// source model's object name chooses (text or number by column kind, with
// fixed tie-breaks, entry rows always last), filters top-level rows by the
// per-column texts of the filter bar (substring patterns for text columns,
// ranges for numeric ones) while marking where a text filter matched, and
// asks the model for fresh data of the items the view paints.
#include "foundation/Types.h"

#include <QMap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>

class CModelViewWindow;
class CTableModel;
class QTreeView;

// One column's filter. Integer bounds are stored converted to double.
struct FilterEntry {
    bool valid = false;
    int hasRange = 0;    // 1: minimum and maximum hold a numeric range
    int base = 0;        // the column's display format when set (0, 2, 8, 10, 16)
    int columnFlags = 0; // the column flags when set
    double maximum = 0;  // inclusive
    double minimum = 0;  // inclusive
    QString text;        // as typed
};

// Operator kinds of a filter text.
enum FilterOperator : int {
    FILTER_OP_NUMBER = 0, // a single number
    FILTER_OP_RANGE = 1,  // a-b
    FILTER_OP_GE = 2,
    FILTER_OP_LE = 3,
    FILTER_OP_GT = 4,
    FILTER_OP_LT = 5,
};

// The first operator that occurs in the text, in the order - <= >= > <; its
// position (-1 for none) and length.
int ParseFilterOperator(const QString& text, int* position, int* length);
// Where the filter text matches the cell text (case-insensitive, a leading
// or trailing star anchors the other end), or -1; the match length.
int MatchFilterText(const QString& cellText, const QString& filterText, int* length);
// Reads a filter text as a range of a numeric column with the given flags
// (64: floating point) and integer base; false when it is no range.
bool ParseFilterRange(const QString& text, int columnFlags, int base, double* minimum, double* maximum);

class CSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // The functions window's rows are records of that window; it installs
    // this reader so that sub-entries of a function keep address order. It
    // gives the record's start address and whether it has a parent record,
    // and answers false for an index that carries no record.
    using FunctionRecordReader = bool (*)(const QModelIndex& sourceIndex, U64* start, bool* hasParent);
    static FunctionRecordReader functionRecordReader;

    // The model becomes the parent; the caller sets it as source.
    CSortFilter(QTreeView* view, CTableModel* model);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void SetFilterText(int column, QString text);
    QString GetFilterText(int column) const;
    FilterEntry GetFilterEntry(int column) const;
    bool GetFilterRange(int column, double& minimum, double& maximum) const;
    // Clears the delegate's match highlights, filters and sorts again.
    void ApplyFilters();
    bool RowMatchesFilters(int sourceRow, const QModelIndex& sourceParent) const;

    int GetColumnFlags(int column) const;
    int GetColumnDisplayFormat(int column) const;
    bool IsEntryRow(const QModelIndex& index) const;

    QTreeView* GetView() const { return view; }

    // The window over this proxy, which decides whether a painted item needs
    // fresh data; set when the window attaches its model.
    QPointer<CModelViewWindow> window;

    // The active filters by column; the filter bar stores and removes
    // entries here directly and then calls ApplyFilters.
    QMap<int, FilterEntry> filters;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool CompareText(const QModelIndex& left, const QModelIndex& right) const;
    bool CompareNumbers(const QModelIndex& left, const QModelIndex& right, bool symbolsMode) const;
    bool CompareTieBreak(const QModelIndex& left, const QModelIndex& right, bool symbolsMode) const;
    bool DefaultRule(const QModelIndex& left, const QModelIndex& right) const;
    bool SymbolsRule(const QModelIndex& left, const QModelIndex& right) const;
    bool FunctionsRule(const QModelIndex& left, const QModelIndex& right) const;
    bool SourceFilesRule(const QModelIndex& left, const QModelIndex& right) const;
    bool CodeProfileRule(const QModelIndex& left, const QModelIndex& right) const;
    // The row whose flag is set sorts first in both orders.
    bool FirstInBothOrders(bool leftFirst, bool rightFirst) const;
    bool CellInRange(const QModelIndex& cell, const FilterEntry& entry, int flags) const;

    QTreeView* view = nullptr;
    CTableModel* sourceTableModel = nullptr;
};
