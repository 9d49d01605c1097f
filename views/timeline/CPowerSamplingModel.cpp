/*
 * A table model over the power sample store: it keeps no samples itself and computes each cell
 * from the store when a view or an export asks for it. Each row is one sample with its index, time
 * and current, and a moving average column is present only while the filter length is above zero.
 * One time offset, shared by all instances, shifts the times shown and is taken off again when a
 * time is turned back into a row. That lookup is reachable directly or through a specially packed
 * index.
 */
#include "views/timeline/CPowerSamplingModel.h"

#include "foundation/ColorFontTables.h"
#include "foundation/NumberFormat.h"
#include "ui/AppFonts.h"
#include "ui/ItemDataRoles.h"
#include "target/samples/SamplingStores.h"
#include "commands/SamplingTexts.h"

#include <QFontMetrics>

#include <algorithm>
#include <climits>
#include <QSize>

namespace {

// In picoseconds, while the sample times are in microseconds, hence the factor of 1000000 wherever
// the two meet.
I64 g_powerTimeOffset = 0;

constexpr int kPowerBaseColumns = 3;

int PowerAverageLength()
{
    return sample_time::PowerAverageFilterLength();
}

int PowerColumnCount()
{
    return PowerAverageLength() > 0 ? kPowerBaseColumns + 1 : kPowerBaseColumns;
}

// Width hints in widths of "0".
constexpr int kPowerColumnWidths[] = {12, 17, 18, 18};

// Takes off the offset that TimeOfRowUs adds. A time before the start counts as 0, and the store's
// "no row" value of all ones becomes row 0, so the caller cannot tell a miss from the first row.
U64 PowerRowOfTimeUs(I64 commonUs)
{
    const I64 own = commonUs - g_powerTimeOffset / 1000000;
    const U64 row = power_samples::RowAtUs(own < 0 ? 0 : U64(own));
    return row == ~U64(0) ? 0 : row;
}

} // namespace

I64 GetPowerTimeOffset()
{
    return g_powerTimeOffset;
}

void SetPowerTimeOffset(I64 picoseconds)
{
    // No model signal is sent, so views show the new times only when they next ask for data.
    g_powerTimeOffset = picoseconds;
}

CPowerSamplingModel::CPowerSamplingModel(QObject* parent) : QAbstractTableModel(parent) {}

QModelIndex CPowerSamplingModel::index(int row, int column, const QModelIndex& parent) const
{
    // Here the row argument carries a time in microseconds, kept in the index's internal id for
    // data() to resolve. The test comes before the range checks because a time above 2147483647
    // arrives as a negative int; the unsigned cast restores it, up to 4294967295.
    if (column == TimeRowRole)
        return createIndex(0, 0, quintptr(U32(row)));
    if (parent.isValid() || row < 0 || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex CPowerSamplingModel::parent(const QModelIndex&) const
{
    return {};
}

int CPowerSamplingModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Qt counts rows in int, so a larger store is cut off at INT_MAX rows.
    return int(std::min<U64>(power_samples::Count(), U64(INT_MAX)));
}

int CPowerSamplingModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : PowerColumnCount();
}

Qt::ItemFlags CPowerSamplingModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

double CPowerSamplingModel::ValueOfRow(U64 row, int averageLength)
{
    double value = 0;
    // A length of 0 means the raw sample, and a raw row past the end gives 0.
    if (averageLength != 0)
        value = power_samples::MovingAverage(row, averageLength);
    else if (row < power_samples::Count())
        value = double(power_samples::Value(row));
    // At this scale the stored numbers are thousandths of a milliampere: 12345 becomes 12.345.
    // With other scales the number is used as it is.
    if (power_samples::ValueScale() == 1000000)
        value /= 1000.0;
    return value;
}

QString CPowerSamplingModel::ValueText(U64 row, int averageLength, bool withUnit)
{
    QString text = QString::number(ValueOfRow(row, averageLength), 'f', 3);
    if (withUnit && !text.isEmpty())
        text += QStringLiteral(" mA ");
    return text;
}

I64 CPowerSamplingModel::TimeOfRowUs(U64 row)
{
    // The cast to signed comes before the subtraction. With a first sample at 5000000, a row at
    // 5000250 and an offset of 2000000 ps, the result is 250 + 2 = 252.
    const I64 since = I64(power_samples::TimeUs(row)) - power_samples::FirstTimeUs();
    return since + g_powerTimeOffset / 1000000;
}

U64 CPowerSamplingModel::GetRowOfTime(U64 timeUs) const
{
    // Without the limit, a time above INT64_MAX would turn negative in the cast and land on row 0.
    return PowerRowOfTimeUs(I64(std::min<U64>(timeUs, U64(INT64_MAX))));
}

QVariant CPowerSamplingModel::data(const QModelIndex& index, int role) const
{
    // Answers the packed index made by index(), whose row and column are both 0 and say nothing
    // about the sample wanted.
    if (role == TimeRowRole)
        return QVariant::fromValue<qulonglong>(PowerRowOfTimeUs(I64(U32(index.internalId()))));
    if (!index.isValid())
        return {};
    const U64 row = U64(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0:
            return FormatInt32Grouped(index.row(), true);
        case 1: {
            // Computed in picoseconds and not through TimeOfRowUs, whose division drops any part
            // of the offset below one microsecond.
            const I64 since = I64(power_samples::TimeUs(row)) - power_samples::FirstTimeUs();
            return DisplayTimeFromPicoseconds(sample_time::SinceTimeMarker(since * 1000000 + g_powerTimeOffset));
        }
        case 2:
            return ValueText(row, 0, true);
        case 3:
            return ValueText(row, PowerAverageLength(), true);
        default:
            return {};
        }
    case ExportTextRole:
        switch (column) {
        case 0:
            return QString::number(index.row());
        case 1:
            return ExportSecondsFromMicroseconds(TimeOfRowUs(row));
        case 2:
            // Export leaves the unit out of the cells, as the export header already has it in
            // brackets.
            return ValueText(row, 0, false);
        case 3:
            return ValueText(row, PowerAverageLength(), false);
        default:
            return {};
        }
    case ValueRole:
        switch (column) {
        case 1:
            return QVariant::fromValue<qlonglong>(TimeOfRowUs(row));
        case 2:
            return ValueOfRow(row, 0);
        case 3:
            return ValueOfRow(row, PowerAverageLength());
        default:
            return {};
        }
    default:
        return {};
    }
}

QVariant CPowerSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // All four sections are answered even while the average column is hidden. The two name tables
    // and kPowerColumnWidths share this index, so a new column needs an entry in each.
    if (orientation != Qt::Horizontal || section < 0 || section > 3)
        return {};
    static const char* const kDisplay[] = {"Index", "Time", "Ch 0", "Ch 0 Avg"};
    static const char* const kExport[] = {"Index", "Time", "Ch 0 [mA]", "Ch 0 Avg [mA]"};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(kDisplay[section]);
    case ExportTextRole:
        return QString::fromLatin1(kExport[section]);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::SizeHintRole: {
        const QFontMetrics metrics(GetApplicationFont(FONT_ITEM_NAME));
        // With a digit 7 pixels wide, the Time column asks for 17 * 7 = 119 pixels.
        return QSize(kPowerColumnWidths[section] * metrics.horizontalAdvance(u'0'), 0);
    }
    default:
        return {};
    }
}

void CPowerSamplingModel::SetAverageLength(int samples)
{
    // The new length can add or remove the fourth column as well as change its values, so the
    // change has to happen inside a full model reset.
    beginResetModel();
    sample_time::SetPowerAverageFilterLength(samples);
    endResetModel();
}
