#pragma once
// The samples table of the data sampling window: one row per record of the
// KVB sample store, oldest first; the columns "Index", "Time" and one per
// sampled expression. Nothing is copied out of the store: every cell is
// computed when asked. This module also holds the sample time base the
// window, both models and the timeline's data pane share.
#include "foundation/Types.h"
#include "ui/CTableModel.h"
#include "ui/CTableWidget.h"

class CDataSamplingSetupModel;

class CDataSamplingModel : public CTableModel, public TimeRowLookup {
    Q_OBJECT
public:
    explicit CDataSamplingModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Go To Time with times of any size, in microseconds on the common axis.
    U64 GetRowOfTime(U64 timeUs) const override;
};

// Picoseconds since the sample time origin.
U64 GetDataSampleTime(CDataSamplingSetupModel* setup, I64 row);
I64 GetDataSampleRowAtTime(CDataSamplingSetupModel* setup, U64 picoseconds);
// The spacing of uniform sample spacing (picoseconds).
double GetAverageSampleInterval();
void FormatDataSampleTime(QString* out, U64 row);
void FormatDataSampleTimeSeconds(QString* out, U64 row);

void SetDataSampleTimeOrigin(U64 picoseconds);
I64 GetDataTimeOffset();
void SetDataTimeOffset(I64 picoseconds);
