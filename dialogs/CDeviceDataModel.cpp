/*
 * Presents a list of device indexes as a flat table and caches what the probe library says about
 * each device. The dialog hands in its lists, BuildRows() narrows them to m_rows, and table row n
 * shows m_rows[n - 1] because row 0 is the filter row. data() gets a cell through CellText() and
 * the static getters, which call LoadDeviceInfo() when their map lacks the device. Filter texts
 * are only stored here; the proxy applies them. The caches belong to no single model, so a Reset()
 * of one empties the texts for all of them.
 */
#include "dialogs/CDeviceDataModel.h"

#include "target/TraxoApi.h"
#include "ui/AppColors.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHash>
#include <QSet>
#include <QSize>

#include <cstring>
#include <memory>

namespace {

constexpr int kFilterRowId = -1;
constexpr int kCoreNameBufferSize = 64;

// Shared by every model: each entry of the probe library's table is read
// once per reset, and each distinct text is held once.
struct DeviceCaches {
    // The maps below hold positions in these three lists, so between two resets the lists may only
    // grow; removing or sorting entries would misdirect the stored positions.
    QStringList names;
    QStringList manufacturers;
    QStringList coreNames;
    QHash<int, int> nameOf;         // device index -> position in names
    QHash<int, int> manufacturerOf; // device index -> position in manufacturers
    QHash<int, I32> coreIdOf;       // device index -> core id
    QHash<int, I64> flashSizeOf;
    QHash<int, I64> ramSizeOf;
    QHash<I32, int> coreNameOf; // core id -> position in coreNames
    QHash<int, int> columnWidths;
};

DeviceCaches& Caches()
{
    static DeviceCaches caches;
    return caches;
}

// Gives the key a position for its text and adds the text only when the list lacks it, so two
// devices of one manufacturer share a position. A key already known keeps its first text.
template <typename Key>
void InternDeviceText(QHash<Key, int>& map, QStringList& list, Key key, const QString& text)
{
    if (map.contains(key))
        return;
    int at = list.indexOf(text);
    if (at < 0) {
        at = int(list.size());
        list.append(text);
    }
    map.insert(key, at);
}

QString TextAt(const QStringList& list, const QHash<int, int>& map, int key)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? QString() : list.value(*it);
}

constexpr int kAlignLeftVCenter = int(Qt::AlignLeft | Qt::AlignVCenter);

const char* const kHeaders[CDeviceDataModel::COLUMN_COUNT] = {"Manufacturer", "Device",     "Core",
                                                              "NumCores",     "Flash Size", "RAM Size"};

} // namespace

// The two integer divisions pick the unit: 262,144 bytes give 256 / 1000 = 0 and so "256 KB",
// while 1,048,576 bytes give 1024 / 1000 = 1 and so the megabyte form. Kilobytes are cut, not
// rounded: 1,023 bytes read "0 KB".
QString FormatSizeText(I64 bytes)
{
    if (bytes / 1024 / 1000 == 0)
        return QString::number(bytes / 1024) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1024000.0, 'g', 6) + QStringLiteral(" MB");
}

// The map does both jobs: its keys are the lower-case forms, so values() comes out in their order,
// and the first spelling met wins. "beta", "Alpha", "ALPHA" becomes "Alpha", "beta".
QStringList SortTextsCaseInsensitive(const QStringList& texts)
{
    QMap<QString, QString> byKey;
    for (const QString& text : texts) {
        const QString key = text.toLower();
        if (!byKey.contains(key))
            byKey.insert(key, text);
    }
    return byKey.values();
}

CDeviceDataModel::CDeviceDataModel(QAbstractItemView* view)
    : QAbstractItemModel(view)
    , m_view(view)
{
    setObjectName(QStringLiteral("DeviceDataModel"));
    Reset();
}

// --- Device caches -----------------------------------------------------------

void CDeviceDataModel::LoadDeviceInfo(int deviceIndex)
{
    // Starts from an all-zero record, so that whatever the library doesn't fill in reads as a null
    // text, core 0 or size 0. SizeOfStruct has to be set after the memset, which would wipe it.
    auto info = std::make_unique<TRAXOARM_DEVICE_INFO>();
    std::memset(info.get(), 0, sizeof(TRAXOARM_DEVICE_INFO));
    info->SizeOfStruct = sizeof(TRAXOARM_DEVICE_INFO);
    const bool loaded = IsTraxoApiLoaded();
    if (deviceIndex >= 0 && loaded)
        Traxo().TRAXOARM_DEVICE_GetInfo(deviceIndex, info.get());
    char coreName[kCoreNameBufferSize] = {};
    if (loaded)
        Traxo().TRAXOARM_Core2CoreName(info->Core, coreName, kCoreNameBufferSize);
    coreName[kCoreNameBufferSize - 1] = '\0';

    DeviceCaches& c = Caches();
    // fromUtf8() copies, so the cache keeps no pointer taken from the record. A name already known
    // stays, while the core id and the sizes are overwritten.
    InternDeviceText(c.nameOf, c.names, deviceIndex, QString::fromUtf8(info->sName ? info->sName : ""));
    InternDeviceText(c.manufacturerOf, c.manufacturers, deviceIndex,
                     QString::fromUtf8(info->sManufacturer ? info->sManufacturer : ""));
    const I32 core = I32(info->Core);
    InternDeviceText(c.coreNameOf, c.coreNames, core, QString::fromUtf8(coreName));
    c.coreIdOf.insert(deviceIndex, core);
    c.flashSizeOf.insert(deviceIndex, info->FlashSize);
    c.ramSizeOf.insert(deviceIndex, info->RAMSize);
}

QString CDeviceDataModel::GetDeviceName(int deviceIndex)
{
    DeviceCaches& c = Caches();
    if (!c.nameOf.contains(deviceIndex))
        LoadDeviceInfo(deviceIndex);
    return TextAt(c.names, c.nameOf, deviceIndex);
}

QString CDeviceDataModel::GetManufacturer(int deviceIndex)
{
    DeviceCaches& c = Caches();
    if (!c.manufacturerOf.contains(deviceIndex))
        LoadDeviceInfo(deviceIndex);
    return TextAt(c.manufacturers, c.manufacturerOf, deviceIndex);
}

I32 CDeviceDataModel::GetCoreId(int deviceIndex)
{
    DeviceCaches& c = Caches();
    if (!c.coreIdOf.contains(deviceIndex))
        LoadDeviceInfo(deviceIndex);
    return c.coreIdOf.value(deviceIndex, 0);
}

I64 CDeviceDataModel::GetFlashSize(int deviceIndex)
{
    DeviceCaches& c = Caches();
    if (!c.flashSizeOf.contains(deviceIndex))
        LoadDeviceInfo(deviceIndex);
    return c.flashSizeOf.value(deviceIndex, 0);
}

I64 CDeviceDataModel::GetRamSize(int deviceIndex)
{
    DeviceCaches& c = Caches();
    if (!c.ramSizeOf.contains(deviceIndex))
        LoadDeviceInfo(deviceIndex);
    return c.ramSizeOf.value(deviceIndex, 0);
}

// Doesn't read the library itself. Callers get the id from GetCoreId() first, whose load also
// stores that core's name, and Reset() clears both maps together, so the name is there when the id
// is.
QString CDeviceDataModel::GetCoreName(I32 coreId)
{
    const DeviceCaches& c = Caches();
    const auto it = c.coreNameOf.constFind(coreId);
    return it == c.coreNameOf.constEnd() ? QString() : c.coreNames.value(*it);
}

// The hash has no order, so its entries are walked to find the smallest index: if devices 12 and 7
// share the name, both hold the same position and 7 is returned. Entries not read yet can't be
// found, so the rows have to be built, with families set, before a name is looked up.
int CDeviceDataModel::FindDeviceIndex(const QString& name)
{
    const DeviceCaches& c = Caches();
    const int at = int(c.names.indexOf(name));
    if (at < 0)
        return -1;
    int lowest = -1;
    for (auto it = c.nameOf.constBegin(); it != c.nameOf.constEnd(); ++it) {
        if (it.value() == at && (lowest == -1 || it.key() < lowest))
            lowest = it.key();
    }
    return lowest;
}

// --- Model -------------------------------------------------------------------

void CDeviceDataModel::Reset()
{
    beginResetModel();
    m_selectedDevice = -1;
    m_allDevices.clear();
    m_rows.clear();
    m_coreFamilies.clear();
    DeviceCaches& c = Caches();
    c.names.clear();
    c.manufacturers.clear();
    c.coreNames.clear();
    c.nameOf.clear();
    c.manufacturerOf.clear();
    c.coreIdOf.clear();
    c.coreNameOf.clear();
    c.columnWidths.clear();
    m_filterTexts.clear();
    endResetModel();
}

// Has to run between beginResetModel() and endResetModel(), as in the three setters, since it
// replaces the rows without telling the views. With families set it asks GetCoreId() for each
// device and so reads the whole list into the caches. The rows keep the order of m_allDevices.
void CDeviceDataModel::BuildRows()
{
    if (!m_coreFamilies.isEmpty()) {
        m_rows.clear();
        for (I32 device : m_allDevices) {
            const I32 core = GetCoreId(device);
            // The family is the top byte of the core id: 0x0E000000 gives 14. The shift is
            // unsigned so that an id with its highest bit set gives 128 to 255 instead of a
            // negative number.
            if (!m_coreFamilies.contains(I32(U32(core) >> 24)))
                continue;
            if (!m_allowedCores.isEmpty() && !m_allowedCores.contains(core))
                continue;
            m_rows.append(device);
        }
    } else {
        // An allowed-core list without families restricts nothing here; the
        // dialog never hands in that combination.
        m_rows = m_allDevices;
    }
}

void CDeviceDataModel::SetCoreFamilies(const QList<I32>& families)
{
    beginResetModel();
    m_selectedDevice = -1;
    m_coreFamilies = families;
    BuildRows();
    endResetModel();
}

void CDeviceDataModel::SetAllowedCores(const QList<I32>& cores)
{
    beginResetModel();
    m_selectedDevice = -1;
    m_allowedCores = cores;
    BuildRows();
    endResetModel();
}

void CDeviceDataModel::SetAllDevices(const QList<I32>& devices)
{
    beginResetModel();
    m_selectedDevice = -1;
    m_allDevices = devices;
    BuildRows();
    endResetModel();
}

// Announces the whole table as changed, so the row that loses the highlight is repainted as well
// as the one that gains it. The filter row keeps both corner indexes valid even without devices.
void CDeviceDataModel::SelectDevice(int deviceIndex)
{
    m_selectedDevice = deviceIndex;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QModelIndex CDeviceDataModel::IndexOfDevice(int deviceIndex) const
{
    const int at = int(m_rows.indexOf(deviceIndex));
    return at < 0 ? QModelIndex() : index(at + 1, 0);
}

int CDeviceDataModel::DeviceAtRow(int row) const
{
    return row >= 1 && row <= m_rows.size() ? m_rows.at(row - 1) : -1;
}

QString CDeviceDataModel::GetFilterText(int column) const
{
    const QString text = m_filterTexts.value(column);
    return text.isEmpty() ? QStringLiteral("*") : text;
}

void CDeviceDataModel::StoreFilterText(int column, const QString& text)
{
    m_filterTexts.insert(column, text);
}

// The widths are cached by column alone, so after a font change the old ones would stay in use
// without this.
void CDeviceDataModel::ClearColumnWidths()
{
    beginResetModel();
    Caches().columnWidths.clear();
    endResetModel();
}

int CDeviceDataModel::GetColumnWidth(int column) const
{
    DeviceCaches& c = Caches();
    const auto it = c.columnWidths.constFind(column);
    if (it != c.columnWidths.constEnd())
        return *it;
    // Without a view, 8 pixels a character stand in for the font: "Energy Micro_" has 13
    // characters, so column 0 gets 13 * 8 + 18 = 122.
    const auto textWidth = [this](const char* text) {
        const QString s = QString::fromLatin1(text);
        return m_view ? QFontMetrics(m_view->font()).horizontalAdvance(s) : int(s.size()) * 8;
    };
    int width = 70;
    switch (column) {
    case 0:
        width = textWidth("Energy Micro_") + 18;
        break;
    case 1:
        width = textWidth("STM32L152VC-A (allow opt. bytes)_");
        break;
    case 2:
        width = textWidth("PowerPC (Nexus)____") + 18;
        break;
    default:
        break;
    }
    c.columnWidths.insert(column, width);
    return width;
}

// Takes the texts from m_rows, not from the rows the proxy lets through, so a filter in one column
// doesn't shorten the choices of the other. Without families the cached lists are returned in the
// order they were read.
QStringList CDeviceDataModel::ChoicesOf(int column) const
{
    if (m_coreFamilies.isEmpty())
        return column == 0 ? Caches().manufacturers : Caches().coreNames;
    QStringList texts;
    for (I32 device : m_rows) {
        const I32 core = GetCoreId(device);
        if (!m_coreFamilies.contains(I32(U32(core) >> 24)))
            continue;
        texts.append(column == 0 ? GetManufacturer(device) : GetCoreName(core));
    }
    return SortTextsCaseInsensitive(texts);
}

QStringList CDeviceDataModel::GetManufacturerChoices() const
{
    return ChoicesOf(0);
}

QStringList CDeviceDataModel::GetCoreChoices() const
{
    return ChoicesOf(2);
}

QString CDeviceDataModel::CellText(int deviceIndex, int column) const
{
    switch (column) {
    case 0:
        return GetManufacturer(deviceIndex);
    case 1:
        return GetDeviceName(deviceIndex);
    case 2:
        return GetCoreName(GetCoreId(deviceIndex));
    case 3:
        return QStringLiteral("1");
    case 4:
        return FormatSizeText(GetFlashSize(deviceIndex));
    case 5:
        return FormatSizeText(GetRamSize(deviceIndex));
    default:
        return QString();
    }
}

// --- Item model interface -------------------------------------------------------

QModelIndex CDeviceDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // Columns are limited to the six, so that views and model checks never
    // meet an index outside the table.
    if (parent.isValid() || row < 0 || row > m_rows.size() || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    return createIndex(row, column, quintptr(qintptr(row == 0 ? kFilterRowId : m_rows.at(row - 1))));
}

QModelIndex CDeviceDataModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

// The filter row counts even when no device is shown, so the table has at least one row. A valid
// parent gives 0, because no cell has children.
int CDeviceDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + 1;
}

int CDeviceDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CDeviceDataModel::data(const QModelIndex& index, int role) const
{
    // The row check stops an index that outlived a longer list, which would otherwise reach
    // m_rows.at() out of range.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int column = index.column();
    const bool filterRow = index.row() == 0;
    const int device = filterRow ? -1 : m_rows.at(index.row() - 1);
    switch (role) {
    case Qt::DisplayRole:
        if (filterRow)
            return GetFilterText(column);
        return column < COLUMN_COUNT ? QVariant(CellText(device, column)) : QVariant();
    case Qt::EditRole:
        return filterRow ? QVariant(GetFilterText(column)) : QVariant();
    case Qt::ToolTipRole:
        return filterRow ? QVariant(QString()) : data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        return kAlignLeftVCenter;
    case Qt::BackgroundRole:
        if (!filterRow && device == m_selectedDevice)
            return GetHighlightColor(m_view && m_view->hasFocus());
        return QVariant();
    case Qt::ForegroundRole:
        if (!filterRow && device == m_selectedDevice)
            return GetHighlightedTextColor(m_view && m_view->hasFocus());
        return QVariant();
    case Qt::SizeHintRole:
        return QSize(GetColumnWidth(column), 0);
    default:
        return QVariant();
    }
}

bool CDeviceDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Filter texts arrive through the proxy.
    return QAbstractItemModel::setData(index, value, role);
}

QVariant CDeviceDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        if (orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT)
            return QString::fromLatin1(kHeaders[section]);
        return QVariant();
    case Qt::TextAlignmentRole:
        return kAlignLeftVCenter;
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}

// Device rows are not selectable, so the highlight comes from m_selectedDevice through data() and
// not from the view's selection. Only the filter row is editable, which lets the dialog switch on
// all edit triggers without device rows opening editors.
Qt::ItemFlags CDeviceDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.row() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}
