#pragma once
// The power sampling table: one row per record of the power sample store,
// computed on request. Display texts for the table, export texts (role 55)
// for the comma-separated file, numbers (role 33) and the row of a time
// (role 54) for the table's time search and the timeline's power pane.
#include "foundation/Types.h"
#include "ui/CTableWidget.h"

#include <QAbstractTableModel>

class CPowerSamplingModel : public QAbstractTableModel, public TimeRowLookup {
    Q_OBJECT
public:
    explicit CPowerSamplingModel(QObject* parent);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Go To Time with times of any size, in microseconds on the common axis.
    U64 GetRowOfTime(U64 timeUs) const override;

    // The moving average's length (0 off), inside a reset of the model.
    void SetAverageLength(int samples);

    // Milliamperes: the record's value, or the moving average over n
    // samples ending at the row.
    static double ValueOfRow(U64 row, int averageLength);
    // Three decimals, with " mA " behind it when asked.
    static QString ValueText(U64 row, int averageLength, bool withUnit);
    // Microseconds since the first sample plus the power time offset.
    static I64 TimeOfRowUs(U64 row);
};

// The position of the power samples on the common time axis (picoseconds).
I64 GetPowerTimeOffset();
void SetPowerTimeOffset(I64 picoseconds);
