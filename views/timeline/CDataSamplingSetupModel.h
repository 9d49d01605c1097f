#pragma once
// The setup page of the data sampling window: one row per sampled
// expression, in the order they were added, then one empty row for typing a
// new one; nine columns (expression, type, value and six statistics). The
// model owns the expressions: each is evaluated once against the target when
// added, which gives its result symbol and the memory it reads; the ranges
// of all expressions, merged, are what the probe samples, and every sample
// record's value of an expression is that expression evaluated again on the
// record's bytes.
#include "foundation/Types.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/ExprMemoryImage.h"
#include "ui/CTableModel.h"
#include "views/timeline/SampledExpressionProgram.h"

#include <QList>
#include <QString>

#include <memory>

class CDataSamplingSetupModel : public CTableModel {
    Q_OBJECT
public:
    enum Column : int {
        COLUMN_EXPRESSION = 0,
        COLUMN_TYPE,
        COLUMN_VALUE,
        COLUMN_MIN,
        COLUMN_MAX,
        COLUMN_AVERAGE,
        COLUMN_CHANGES,
        COLUMN_MIN_CHANGE,
        COLUMN_MAX_CHANGE,
        COLUMN_COUNT
    };

    explicit CDataSamplingSetupModel(QObject* parent);
    ~CDataSamplingSetupModel() override;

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
    void Reset() override;

    int GetExpressionCount() const { return int(m_items.size()); }
    // The empty expression for a row outside the list.
    CExpression* GetExpression(int row) const;
    CSymbol GetExpressionSymbol(int row) const;
    QString GetExpressionText(int row) const;
    int FindExpression(const QString& text) const;
    // Evaluates the text against the target and appends it, with a warning
    // when it cannot be sampled (it is listed all the same).
    // False, with a warning, for a text too long or too deep to be an
    // expression: it is not added.
    bool AddSampledExpression(const QString& text);
    // Removes and deletes the row's expression (inside the window's reset).
    void RemoveExpression(int row);
    void ReleaseExpressions();

    bool IsUniformSampleSpacing() const { return m_uniform; }
    void SetUniformSampleSpacing(bool on) { m_uniform = on; }

    // The text of a value of the row's expression in its display format.
    QString FormatSampledValue(int row, double value, bool grouped) const;

    static CDataSamplingSetupModel* Current();

    // The row's expression compiled for the records of the current ranges
    // (once, at the first need after they or the program changed); null
    // for a row outside the list or an expression evaluated in full.
    std::shared_ptr<const SampledExpressionProgram> GetSampledProgram(int row) const;
    // The row of an expression object of the list; -1 for none.
    int FindExpressionObject(const CExpression* expression) const;

private:
    struct Item {
        std::unique_ptr<CExpression> expression;
        CSymbol symbol;
        QList<ExprMemRange> ranges;
        mutable std::shared_ptr<const SampledExpressionProgram> program;
        // The ranges and the program the program was compiled for.
        mutable U64 programRanges = 0;
        mutable U64 programGeneration = 0;
    };
    int DisplayFormatOfRow(int row) const;
    QString StatisticText(int row, int column) const;

    std::vector<Item> m_items;
    bool m_uniform = false;
};

// The merged ranges of all expressions (sorted, overlapping and touching
// ones joined) and the sum of their sizes before merging.
void UpdateSampleRanges(CDataSamplingSetupModel* model);
// Ranges as a sample record lays them out: sorted by address, empty ones
// left out, overlapping and touching ones joined.
QList<ExprMemRange> MergeSampleRanges(QList<ExprMemRange> ranges);
QList<ExprMemRange> GetMergedSampleRanges();
U64 GetSampleDataSize();
// The base types by byte size, signed and unsigned, from the core plug-in.
void UpdateBaseTypeTables();
U32 BaseTypeOfSize(U64 size, bool isSigned);
// The value of an expression in a sample record (0 when it cannot be read):
// through its compiled program when it is one of the list's and has one.
double GetSampledExpressionValue(CExpression* expression, U64 record);
// Counts every change of the merged ranges (programs compiled for older
// ones are compiled again).
U64 GetSampleRangesGeneration();
// Statistic kind 1-8 of the data pane's graph of the row; 0 above 8.
double GetDataGraphStatistic(int row, unsigned kind);
