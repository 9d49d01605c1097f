#pragma once
// The item model of the code profile: owns one statistics tree, keeps its
// counters current, holds the load and coverage filters and the display
// options, and shows the tree as six columns with texts, icons, coverage
// bars, check boxes and sort keys. The code profile window's instance is
// published process-wide; dialogs make instances of their own.
#include "ui/CTableModel.h"
#include "target/trace/CodeProfileStatistics.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <vector>

// Filter types.
enum : int { CP_FILTER_LOAD = 1, CP_FILTER_COVERAGE = 2 };

struct CP_FILTER {
    QString Pattern;
    U64 Address = ~U64(0);
    int Include = 0;
};

struct CP_FILTER_SET {
    QList<CP_FILTER> Filters;
    CodeProfileExclusionSet Excluded;
};

class CCodeProfileDataModel : public CTableModel {
    Q_OBJECT
public:
    enum Column : int { COL_NAME, COL_SOURCE_COVERAGE, COL_INST_COVERAGE, COL_RUN_COUNT, COL_FETCH_COUNT, COL_LOAD };
    static constexpr int COLUMN_COUNT = 6;

    // What the owning window tells the model; without an owner the model
    // answers as a plain model (no bars, no placeholders).
    struct Owner {
        QPointer<QObject> window;
        std::function<QModelIndex()> currentIndex;   // a source index
        std::function<bool()> sortDescending;
        std::function<int(int)> columnWidth;
    };

    explicit CCodeProfileDataModel(QObject* parent = nullptr);
    ~CCodeProfileDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Clear() override;
    void ClearValueCache() override;

    void SetOwner(const Owner& owner) { m_owner = owner; }
    bool HasOwner() const { return !m_owner.window.isNull(); }

    void Rebuild(bool lazy, bool sort);
    void SetRoot(const CCodeProfileNode& node);
    void SetOption(U32 option, bool on);
    U32 Options() const { return m_options; }
    bool ExpandNode(const QModelIndex& index, bool renewLinks);
    bool IsExcluded(const CCodeProfileNode& node, int filterType) const;
    void CollectCodeRanges();
    const QAddrRanges& CodeRanges() const { return m_codeRanges; }
    // Replaces the window's requested ranges (empty removes them).
    void SetWindowCodeRanges(QObject* window, const QAddrRanges& ranges);
    void EmitDataChangedThrottled();
    bool IsFlat() const;
    void UpdateStatistics();
    // What a recount changed, for a window that announces only the rows it
    // shows.
    struct CountChanges {
        // The maxima moved: every row's bar is drawn to another scale.
        bool rescaled = false;
        // Those of the watched nodes whose counters changed, their share of
        // the load included, in the order given.
        std::vector<const CCodeProfileNode*> watched;
        // The nodes whose counts changed, not only their share of the load
        // (which moves with every other row's): they may sort elsewhere.
        std::vector<const CCodeProfileNode*> counted;
    };
    // After the execution counts changed: recounts what holds the changed
    // addresses (all of it when the counters cannot say), announcing
    // nothing, and compares the watched nodes (the rows in view) only.
    CountChanges RecountChanges(const std::vector<const CCodeProfileNode*>& watched);
    // Announces rows first to last (column-0 indexes of one parent) as
    // changed in every column.
    void AnnounceRows(const QModelIndex& first, const QModelIndex& last);
    void UpdateInstLineCounts(int block);
    // Counts ahead, at most limit ranges a call, the ranges the next recount
    // would count again; true once none is left, at once when there are no
    // more than limit or the recount will be a whole one.
    bool CountAhead(size_t limit);
    // The fetches counted in the data ranges of the whole tree; summed again
    // only after a recount that may have changed them.
    U64 DataFetchCount();

    // Filters.
    void AddFilters(const QStringList& patterns, bool include, int filterType);
    void RemoveAllFilters();
    void ToggleFilters();
    CCodeProfileNode CollectExcludedNodes(int filterType) const;
    int GetFilterCheckState(const CCodeProfileNode& node, int filterType) const;
    const CP_FILTER_SET& FilterSet(int filterType) const;
    void SetFilterSets(const CP_FILTER_SET& load, const CP_FILTER_SET& coverage);

    CCodeProfileNode& Root() { return m_root; }
    const CCodeProfileNode& Root() const { return m_root; }
    // The node of an index; the empty node for an invalid one.
    const CCodeProfileNode& NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const CCodeProfileNode& node, int column = 0) const;
    const CodeProfileStatsContext& Stats() const { return m_stats; }
    QString GetDisplayText(const CCodeProfileNode& node) const;
    QString CoverageText(const CCodeProfileNode& node, int column) const;

    // The process-wide model of the code profile window.
    static CCodeProfileDataModel* Instance();
    static void SetInstance(CCodeProfileDataModel* model);

protected:
    CCodeProfileNode* MutableNode(const QModelIndex& index) const;
    CP_FILTER_SET& MutableFilterSet(int filterType);
    void ApplyFilterList(CP_FILTER_SET& set, int first);
    void ApplyFilter(CCodeProfileNode& node, const CP_FILTER& filter, CP_FILTER_SET& set, U64 depth);
    void RunFilterCommand(int commandId, const CCodeProfileNode& node) const;

private:
    void PrepareStats();
    // Recounts, noting the nodes whose counts changed; true when the maxima
    // moved.
    bool Recount(std::vector<const CCodeProfileNode*>* counted);
    QVariant SortKey(const CCodeProfileNode& node, int column) const;
    QVariant SecondarySortKey(const CCodeProfileNode& node, int column) const;
    QVariant BarBrush(const QModelIndex& index, const CCodeProfileNode& node) const;
    QVariant Icon(const CCodeProfileNode& node) const;

    CodeProfileStatsContext m_stats;
    CP_FILTER_SET m_loadFilters;
    CP_FILTER_SET m_coverageFilters;
    bool m_lazy = true;
    U32 m_options = 0;
    QAddrRanges m_codeRanges;
    CCodeProfileNode m_root;
    Owner m_owner;
    QTimer m_trailingEmission;
    // The execution counters' change mark the tree's counts reflect.
    bool m_haveCountedMark = false;
    U64 m_countedMark = 0;
    // The ranges being counted ahead of the next recount.
    std::vector<CAddrRange> m_aheadRanges;
    size_t m_aheadNext = 0;
    // The tree's data fetch sum, and whether it must be taken again.
    U64 m_dataFetchCount = 0;
    bool m_dataFetchCountStale = true;
    // The watched nodes' counters before a refresh's recount.
    std::vector<CP_COUNTERS> m_countersBefore;
};

// The text of the location's source line, without line ends; empty when the
// source views do not hold the file.
QString CodeProfileSourceLineText(const CSrcLoc& loc);

// Resets the execution counts and refreshes the process-wide model.
void ResetCodeProfile();
