/*
 * Computes the sample table's cells and converts between record rows and times. The store keeps
 * microseconds, while the times worked out here are picoseconds: a record's time less the sample
 * origin, plus the data offset when it is placed on the common axis. Origin and offset are
 * file-wide, so the free functions and the model see the same values. With uniform spacing, rows
 * are placed by an averaged interval instead of their recorded times.
 */
#include "views/timeline/CDataSamplingModel.h"

#include "foundation/AxisSteps.h"
#include "foundation/NumberFormat.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "target/samples/SamplingStores.h"
#include "commands/SamplingTexts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Subtracted from record times in GetDataSampleTime and added back in GetDataSampleRowAtTime. It
// changes through the setter and also whenever row 0 is read before the store has wrapped.
U64 g_sampleTimeOrigin = 0;
I64 g_dataTimeOffset = 0;


U64 HeldDataRecords()
{
    return kvb_samples::RecordSize() == 0 ? 0 : kvb_samples::Held();
}

bool UniformSpacing(CDataSamplingSetupModel* setup)
{
    return setup && setup->IsUniformSampleSpacing();
}

U64 DataRowOfCommonTime(I64 commonPicoseconds)
{
    // The inverse of adding the offset. Times before the data begins count as 0: common time
    // 5000000 with an offset of 8000000 gives -3000000, so the search runs for time 0.
    const I64 own = commonPicoseconds - g_dataTimeOffset;
    const I64 row = GetDataSampleRowAtTime(CDataSamplingSetupModel::Current(), own < 0 ? 0 : U64(own));
    return row < 0 ? 0 : U64(row);
}

} // namespace

void SetDataSampleTimeOrigin(U64 picoseconds)
{
    g_sampleTimeOrigin = picoseconds;
}

I64 GetDataTimeOffset()
{
    return g_dataTimeOffset;
}

void SetDataTimeOffset(I64 picoseconds)
{
    g_dataTimeOffset = picoseconds;
}

double GetAverageSampleInterval()
{
    const U64 held = HeldDataRecords();
    if (held == 0)
        return 1e12;
    const U64 first = kvb_samples::RecordTime(0);
    const U64 last = kvb_samples::RecordTime(held - 1);
    const U64 span = last > first ? last - first : first - last;
    // Microseconds become picoseconds here: 5 records spanning 1000 us give 200000000 ps before
    // NiceAxisStep adjusts it. A single record has no span and returns 0, which callers that
    // divide must handle.
    const double interval = std::trunc(double(span) * 1e6 / double(held));
    return interval == 0 ? 0 : NiceAxisStep(interval, true);
}

U64 GetDataSampleTime(CDataSamplingSetupModel* setup, I64 row)
{
    U64 value = 0;
    if (UniformSpacing(setup))
        value = U64(GetAverageSampleInterval() * double(row));
    else
        value = kvb_samples::RecordTime(U64(row)) * kPicosecondsPerMicrosecond;
    // Until the store wraps, row 0 is the first sample, so reading it sets the origin: with row 0
    // at 500 us, a row at 750 us then yields 250000000 ps. After wrapping, row 0 is a later record
    // and the origin must stay, or all times would shift.
    if (row == 0 && kvb_samples::RecordSize() != 0 && !kvb_samples::Wrapped())
        g_sampleTimeOrigin = value;
    return value - g_sampleTimeOrigin;
}

I64 GetDataSampleRowAtTime(CDataSamplingSetupModel* setup, U64 picoseconds)
{
    if (!UniformSpacing(setup)) {
        U64 time = (picoseconds + g_sampleTimeOrigin) / kPicosecondsPerMicrosecond;
        return I64(kvb_samples::FindAtTime(time));
    }
    double interval = GetAverageSampleInterval();
    // Avoids dividing by zero when the held records span no time.
    if (interval == 0)
        interval = 1;
    return I64(U64(double(picoseconds) / interval));
}

void FormatDataSampleTime(QString* out, U64 row)
{
    const I64 t = I64(GetDataSampleTime(CDataSamplingSetupModel::Current(), I64(row))) + g_dataTimeOffset;
    *out = DisplayTimeFromPicoseconds(sample_time::SinceTimeMarker(t));
}

void FormatDataSampleTimeSeconds(QString* out, U64 row)
{
    // Unlike the display text, the exported time is not made relative to the time marker.
    const I64 t = I64(GetDataSampleTime(CDataSamplingSetupModel::Current(), I64(row))) + g_dataTimeOffset;
    *out = ExportSecondsFromPicoseconds(t);
}

CDataSamplingModel::CDataSamplingModel(QObject* parent) : CTableModel(parent)
{
    setObjectName(QStringLiteral("DataSamplingModel"));
}

QModelIndex CDataSamplingModel::index(int row, int column, const QModelIndex& parent) const
{
    // A time lookup, not a cell: row carries microseconds, and data() reads them back from the
    // internal id under TimeRowRole. It must precede the range check. The U32 cast restores values
    // above INT_MAX, so 3000000000 us passed as -1294967296 survives; times beyond 32 bits need
    // GetRowOfTime.
    if (column == TimeRowRole)
        return createIndex(0, 0, quintptr(U32(row)));
    if (parent.isValid() || row < 0 || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex CDataSamplingModel::parent(const QModelIndex&) const
{
    return {};
}

int CDataSamplingModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(std::min<U64>(HeldDataRecords(), U64(INT_MAX)));
}

int CDataSamplingModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
    return (setup ? setup->GetExpressionCount() : 0) + 2;
}

bool CDataSamplingModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid();
}

U64 CDataSamplingModel::GetRowOfTime(U64 timeUs) const
{
    // Caps the time so that its product in picoseconds still fits an I64.
    const U64 limit = U64(INT64_MAX) / kPicosecondsPerMicrosecond;
    return DataRowOfCommonTime(I64(std::min(timeUs, limit) * kPicosecondsPerMicrosecond));
}

QVariant CDataSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
        if (section < 0)
            return {};
        if (section == 0)
            return QStringLiteral("Index");
        if (section == 1)
            return QStringLiteral("Time");
        CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
        return u' ' + (setup ? setup->GetExpressionText(section - 2) : QString());
    }
    if (role == Qt::TextAlignmentRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return CTableModel::headerData(section, orientation, role);
}

QVariant CDataSamplingModel::data(const QModelIndex& index, int role) const
{
    if (role == TimeRowRole) {
        const U64 us = U64(U32(index.internalId()));
        return QVariant::fromValue<qulonglong>(DataRowOfCommonTime(I64(us * kPicosecondsPerMicrosecond)));
    }
    if (!index.isValid())
        return CTableModel::data(index, role);
    CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
    const int row = index.row();
    const int column = index.column();
    const int expression = column - 2;
    // A lambda, so that the expression is evaluated only in the branches that need its value.
    const auto value = [&] {
        return setup && expression >= 0 ? GetSampledExpressionValue(setup->GetExpression(expression), U64(row)) : 0.0;
    };
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0)
            return FormatInt32Grouped(row, true);
        if (column == 1) {
            QString text;
            FormatDataSampleTime(&text, U64(row));
            return text;
        }
        return setup ? setup->FormatSampledValue(expression, value(), true) : QString();
    case Qt::FontRole:
        return {};
    case ValueRole:
        if (column == 1)
            return QVariant::fromValue<qlonglong>(I64(GetDataSampleTime(setup, row)) + g_dataTimeOffset);
        return value();
    case ExportTextRole:
        if (column == 0)
            return QString::number(row);
        if (column == 1) {
            QString text;
            FormatDataSampleTimeSeconds(&text, U64(row));
            return text;
        }
        return setup ? setup->FormatSampledValue(expression, value(), false) : QString();
    default:
        return CTableModel::data(index, role);
    }
}
