#include "views/data/CSymbolsDataModel.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/CacheState.h"
#include "foundation/MemoryImage.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "symbols/CCallFrame.h"
#include "symbols/CSymbol.h"
#include "target/BreakpointRecords.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "ui/AppIcons.h"
#include "views/data/CSymbolsWindow.h"

#include <QColor>
#include <QIcon>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool IsPointerOrReference(const CSymbol* symbol)
{
    return symbol
        && (symbol->GetTypeTag() == DW_TAG_pointer_type || symbol->GetTypeTag() == DW_TAG_reference_type);
}

bool HasMembersOrBases(const CSymbol& symbol)
{
    return symbol.GetChildCount() + symbol.GetBaseCount() > 0 && symbol.GetTypeTag() != DW_TAG_pointer_type
        && symbol.GetTypeTag() != DW_TAG_reference_type;
}

// The copy costs only the used slots, usually a handful.
bool HasActiveDataBreakpoint(U64 address)
{
    const CDevice* device = CDevice::Current();
    if (!device)
        return false;
    static std::vector<WP> used(BP_LIST_SIZE);
    const int n = device->WpListCopyUsed(used.data());
    for (int i = 0; i < n; ++i) {
        if (used[size_t(i)].Addr == address && used[size_t(i)].State == BP_STATE_ON)
            return true;
    }
    return false;
}

QString SymbolsModelZoneText(const QVariant& zone)
{
    return zone.toString();
}

// Why a value cannot go to the place a location gives it; empty when it
// can: a place in memory or in a register, known in the selected frame.
QString SymbolsModelUnwritableReason(const ELF_SYM_LOC& location)
{
    if (location.count == 0)
        return QStringLiteral("the program keeps no copy of it here");
    for (U32 i = 0; i < location.count && i < 2; ++i) {
        if (location.pieces[i].kind == ELF_LOC_CONST)
            return QStringLiteral("it is a value the compiler computes, with no place of its own");
    }
    if (!ELF_IsLocsResolved(location))
        return QStringLiteral("its place in the selected frame is not known");
    return {};
}

// The warning of an edit that writes nothing, and the model's answer to it.
bool SymbolsModelRefuseEdit(CSymbol& symbol, const QString& why)
{
    WriteLogWarning(QStringLiteral("%1 was not written: %2").arg(symbol.GetExpression(), why));
    return false;
}

} // namespace

CSymbolsDataModel::CSymbolsDataModel(CSymbolsWindow* owner) : CTableModel(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("SymbolsDataModel"));
}

CSymbolsDataModel::~CSymbolsDataModel() = default;

// ---------------------------------------------------------------- Tree

CSymbol* CSymbolsDataModel::ChildContainer(CSymbol* itemSymbol)
{
    if (!itemSymbol)
        return nullptr;
    // A pointer to something with members lists those members directly; the
    // pointee level itself is never a row.
    if (IsPointerOrReference(itemSymbol) && itemSymbol->GetChildCount() > 0) {
        CSymbol& pointee = itemSymbol->GetChild(0);
        if (pointee.IsValid() && HasMembersOrBases(pointee))
            return &pointee;
    }
    return itemSymbol;
}

bool CSymbolsDataModel::IsRootSymbol(const CSymbol* symbol)
{
    return !symbol->GetParent() || (symbol->GetUserData().toUInt() & CSymbol::RootFlag);
}

const CSymbol* CSymbolsDataModel::ItemParentOf(const CSymbol* symbol)
{
    const CSymbol* parent = symbol->GetParent();
    if (!parent)
        return nullptr;
    // Skip the pointee level: members of *p are rows of the item p.
    if (!IsPointerOrReference(parent) && !(parent->GetUserData().toUInt() & CSymbol::RootFlag)) {
        const CSymbol* grand = parent->GetParent();
        if (IsPointerOrReference(grand))
            return grand;
    }
    return parent;
}

CSymbol* CSymbolsDataModel::RootAt(int row) const
{
    return row >= 0 && row < int(m_roots.size()) ? m_roots[size_t(row)].get() : nullptr;
}

bool CSymbolsDataModel::HasEntryRow() const
{
    return m_owner && m_owner->TestFlag(WF_ENTRY_ROW);
}

QModelIndex CSymbolsDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return {};
    if (!parent.isValid()) {
        if (row < RootCount() || (row == RootCount() && HasEntryRow()))
            return createIndex(row, column, nullptr);
        return {};
    }
    CSymbol* parentSymbol = SymbolOf(parent);
    if (!parentSymbol)
        return {};
    if (row >= rowCount(parent))
        return {};
    // The index names its parent item's symbol; its own symbol is built
    // from there once the parent's children are enabled.
    return createIndex(row, column, parentSymbol);
}

QModelIndex CSymbolsDataModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    const auto* parentSymbol = static_cast<const CSymbol*>(child.internalPointer());
    if (IsRootSymbol(parentSymbol))
        return createIndex(parentSymbol->GetIndex(), 0, nullptr);
    return createIndex(parentSymbol->GetIndex(), 0, const_cast<CSymbol*>(ItemParentOf(parentSymbol)));
}

int CSymbolsDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return RootCount() + (HasEntryRow() ? 1 : 0);
    if (parent.column() != 0)
        return 0;
    // The rows exist before their symbols are built: counted on the item's
    // own symbol, which always exists for an index that has children.
    CSymbol* symbol = SymbolOf(parent);
    if (!symbol)
        return 0;
    CSymbol* container = ChildContainer(symbol);
    if (container->GetChildCount() == 0)
        return 0;
    if (container != symbol)
        return int(container->GetChildCount() + container->GetBaseCount());
    return int(symbol->GetChildCount() + symbol->GetBaseCount());
}

int CSymbolsDataModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

bool CSymbolsDataModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    return rowCount(parent) > 0;
}

CSymbol* CSymbolsDataModel::SymbolOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    auto* parentSymbol = static_cast<CSymbol*>(index.internalPointer());
    if (!parentSymbol)
        return RootAt(index.row());
    // Children carry symbols only while their parent item is expanded.
    const QModelIndex parentIndex = parent(index);
    if (!CTableModel::data(parentIndex, ExpandedRole).toBool())
        return nullptr;
    CSymbol* container = ChildContainer(parentSymbol);
    CSymbol& child = container->GetChild(U32(index.row()));
    return child.IsValid() || &child != &CSymbol::GetNullChild() ? &child : nullptr;
}

bool CSymbolsDataModel::IsEntryRow(const QModelIndex& index) const
{
    return index.isValid() && !index.internalPointer() && HasEntryRow() && index.row() == RootCount();
}

QList<QModelIndex> CSymbolsDataModel::GetPointerAncestors(const QModelIndex& index) const
{
    QList<QModelIndex> ancestors;
    for (QModelIndex item = parent(index); item.isValid(); item = parent(item)) {
        if (IsPointerOrReference(SymbolOf(item)))
            ancestors.append(item);
    }
    return ancestors;
}

// ---------------------------------------------------------------- Data

QString CSymbolsDataModel::ColumnText(const QModelIndex& index, CSymbol& symbol) const
{
    switch (index.column()) {
    case COLUMN_NAME:
        return symbol.GetName();
    case COLUMN_VALUE:
        return symbol.FormatValue(m_owner ? m_owner->GetItemDisplayFormat(index) : 0, true);
    case COLUMN_LOCATION:
        // Grouped as the value column and the other windows write addresses.
        return symbol.GetLocationText(true);
    case COLUMN_SIZE:
        return symbol.GetSizeText(true);
    case COLUMN_TYPE:
        return symbol.GetTypeName();
    case COLUMN_ACCESS:
        return symbol.GetAccessText();
    case COLUMN_SCOPE:
        return symbol.GetScopeText();
    default:
        return {};
    }
}

QVariant CSymbolsDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        CSymbol* symbol = SymbolOf(index);
        if (!symbol || !symbol->IsValid())
            return QString();
        return ColumnText(index, *symbol);
    }
    case Qt::DecorationRole: {
        if (index.column() != COLUMN_NAME)
            return {};
        if (IsEntryRow(index)) {
            const QVariant background = data(index, Qt::BackgroundRole);
            const QColor colour = background.value<QColor>();
            const bool light = !colour.isValid() || colour.lightnessF() > 0.5;
            return GetIcon(light ? QStringLiteral("control-000-small.png")
                                 : QStringLiteral("control-000-small-bright.png"));
        }
        CSymbol* symbol = SymbolOf(index);
        if (!symbol || symbol->GetAddress() == ~U64(0) || !HasActiveDataBreakpoint(symbol->GetAddress()))
            return {};
        static const QIcon mark = GetIcon(QStringLiteral("watchpoint-small.png"));
        return mark;
    }
    case Qt::BackgroundRole: {
        const QVariant colour = CTableModel::data(index, role);
        if (colour.value<QColor>().alpha() == 0)
            return {};
        return colour;
    }
    case ValueRole: {
        CSymbol* symbol = SymbolOf(index);
        if (index.column() == COLUMN_NAME || index.column() == COLUMN_VALUE) {
            if (!symbol)
                return qulonglong(U64_ALL_ONES);
            bool ok = false;
            const U64 value = symbol->GetUnsignedValue(&ok, true);
            return qulonglong(ok ? value : U64_ALL_ONES);
        }
        if (index.column() == COLUMN_LOCATION)
            return qulonglong(symbol ? symbol->GetAddress() : U64_ALL_ONES);
        if (index.column() == COLUMN_SIZE)
            return qulonglong(symbol ? symbol->GetByteSize() : 0);
        return {};
    }
    case RegularRowRole:
        return true;
    case EntryRowRole:
        return IsEntryRow(index);
    case ToolTipTitleColumnRole:
        return 0;
    case KeyTextRole: {
        if (index.column() == COLUMN_NAME) {
            // A child not built yet still needs a key of its own among its
            // siblings: the item keys that hold its states are taken from
            // this text.
            CSymbol* symbol = SymbolOf(index);
            if (symbol)
                return symbol->GetExpression();
            return index.internalPointer() ? QStringLiteral("#%1").arg(index.row()) : QString();
        }
        return data(index, Qt::DisplayRole);
    }
    case BranchIconRole: {
        CSymbol* symbol = SymbolOf(index);
        if (!symbol || symbol->GetChildCount() + symbol->GetBaseCount() > 0)
            return {};
        const bool function = (symbol->GetHandle() && IsFunctionSym(symbol->GetHandle()))
            || symbol->GetTypeTag() == DW_TAG_subroutine_type
            || (IsPointerOrReference(symbol) && symbol->TypeDesc().GetBaseTypeCode() == 0
                && symbol->GetTypeName().contains(QLatin1String("(*)")));
        return function ? QVariant(GetIcon(QStringLiteral("function-single.png"))) : QVariant();
    }
    default:
        return CTableModel::data(index, role);
    }
}

QVariant CSymbolsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (m_owner) {
            const QString title = m_owner->GetColumnTitleOverride(section);
            if (!title.isEmpty())
                return title;
        }
        static const char* const titles[COLUMN_COUNT] = {"Name", "Value",   "Location", "Size",
                                                         "Refresh", "Type", "Access",   "Scope"};
        if (section >= 0 && section < COLUMN_COUNT)
            return QString::fromLatin1(titles[section]);
    }
    return CTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- Edits

bool CSymbolsDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole)
        return CTableModel::setData(index, value, role);
    if (!index.isValid())
        return false;
    const QString text = value.toString();
    if (IsEntryRow(index)) {
        if (!text.isEmpty()) {
            FormatCommandEcho(CommandId::WindowAdd, m_owner->GetName(), text);
            TriggerCommandAction(CommandId::WindowAdd);
        }
        return true;
    }
    if (index.column() == COLUMN_NAME && m_owner) {
        m_owner->SetItemText(index, text);
        return true;
    }
    CSymbol* symbol = SymbolOf(index);
    if (index.column() != COLUMN_VALUE || !symbol)
        return false;
    return WriteValue(index, *symbol, text);
}

QString CSymbolsDataModel::ZoneOf(const QModelIndex& index) const
{
    return SymbolsModelZoneText(CTableModel::data(index, MemZoneRole));
}

bool CSymbolsDataModel::WriteValue(const QModelIndex& index, CSymbol& symbol, const QString& text)
{
    bool isText = false;
    const int format = CTableModel::data(index, DisplayFormatRole).toInt();
    QString why;
    QByteArray bytes = ValueTextToBytes(symbol, text, format, &isText, &why);
    if (bytes.isEmpty())
        return SymbolsModelRefuseEdit(symbol, !why.isEmpty() ? why
                                              : QStringLiteral("\"%1\" is no value of its type (%2)")
                                                    .arg(text, symbol.GetTypeName()));
    const QByteArray zone = ZoneOf(index).toUtf8();
    const char* zoneArg = zone.isEmpty() ? nullptr : zone.constData();
    CDevice* device = CDevice::Current();
    const U32 flags = device ? device->GetMemAccessFlags(false) : 0;
    CDeviceDataManager* data = CDeviceDataManager::Instance();
    if (isText) {
        const U64 address = symbol.GetReferencedAddress();
        if (address == U64_ALL_ONES)
            return SymbolsModelRefuseEdit(symbol, QStringLiteral("the text has no address to go to"));
        // An array takes no more than it holds, the NUL among its bytes; a
        // pointer's target is cut at the text limit; a single item (a
        // character) takes a text of its own size or nothing, so that no
        // byte beside it is written.
        const bool isArray = symbol.GetTypeTag() == DW_TAG_array_type;
        const bool isPointer = symbol.GetTypeTag() == DW_TAG_pointer_type;
        U64 limit = isArray ? symbol.GetByteSize() : isPointer ? kMaxPointedTextWrite : symbol.GetByteSize();
        if (limit == 0)
            return SymbolsModelRefuseEdit(symbol, QStringLiteral("it has no size"));
        if (!isArray && !isPointer && U64(bytes.size()) > limit) {
            WriteLogWarning(QStringLiteral("The value \"%1\" does not fit %2 (%3 bytes): nothing written")
                                .arg(text, symbol.GetExpression())
                                .arg(limit));
            return false;
        }
        if (U64(bytes.size()) > limit) {
            bytes.truncate(qsizetype(limit));
            if (symbol.GetTypeTag() == DW_TAG_array_type || symbol.GetTypeTag() == DW_TAG_pointer_type)
                bytes[bytes.size() - 1] = '\0';
        }
        data->WriteMem(address, U32(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()), 0, 0, flags,
                       zoneArg);
        return true;
    }
    const U64 size = symbol.GetByteSize();
    if (size == 0)
        return SymbolsModelRefuseEdit(symbol, QStringLiteral("it has no size"));
    const qsizetype width = qsizetype(qMin<U64>(size, 8));
    const QByteArray current = symbol.GetValueBytes();
    // The value it holds already: nothing to write.
    if (current.size() >= width && bytes.size() >= width && bytes.left(width) == current.left(width))
        return false;
    ELF_SYM_LOC location = symbol.GetLocation();
    if (U64(bytes.size()) < size)
        bytes.append(QByteArray(qsizetype(size) - bytes.size(), '\0'));
    bytes.truncate(width);
    // A part of a register goes in with the register's other bytes as
    // they are.
    if (!symbol.MergeIntoRegister(&bytes, &location))
        return SymbolsModelRefuseEdit(symbol, QStringLiteral("the register that holds it could not be read"));
    const U64 writeSize = U64(bytes.size());
    if (const QString reason = SymbolsModelUnwritableReason(location); !reason.isEmpty())
        return SymbolsModelRefuseEdit(symbol, reason);
    const I64 offset = FrameValueOffset(location);
    if (offset != 0) {
        U64 v = 0;
        for (int i = 0; i < qMin<int>(8, int(bytes.size())); ++i)
            v |= U64(U8(bytes[i])) << (8 * i);
        bytes = ValueBytes8(v - U64(offset));
    }
    if (U64(bytes.size()) < writeSize)
        bytes.append(QByteArray(qsizetype(writeSize) - bytes.size(), '\0'));
    // A write the target access layer cannot place is no success: the row
    // would keep its old value without a word.
    if (data->WriteSymDataAsync(&location, U32(qMin<U64>(writeSize, 8)), zoneArg, flags,
                                reinterpret_cast<const U8*>(bytes.constData()))
        != 0)
        return SymbolsModelRefuseEdit(
            symbol, QStringLiteral("its location (%1) takes no value").arg(GetSymbolLocationText(location)));
    return true;
}

QByteArray CSymbolsDataModel::ValueTextToBytes(const CSymbol& symbol, const QString& text, int displayFormat,
                                               bool* isText, QString* why)
{
    if (isText)
        *isText = false;
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    if (symbol.GetBitSize() != 0)
        return symbol.BitFieldUnitBytes(text, displayFormat, why);
    bytes = symbol.ParseValueText(text, symbol.InputNumberBase(text, displayFormat));
    if (!bytes.isEmpty())
        return bytes;
    if (symbol.IsTextValueShown()) {
        bytes = text.toLatin1();
        if (symbol.GetTypeTag() == DW_TAG_array_type || symbol.GetTypeTag() == DW_TAG_pointer_type)
            bytes.append('\0');
        if (isText)
            *isText = true;
    }
    return bytes;
}

// ---------------------------------------------------------------- Root list

void CSymbolsDataModel::RenumberRoots()
{
    for (size_t row = 0; row < m_roots.size(); ++row)
        m_roots[row]->SetIndex(I32(row));
}

void CSymbolsDataModel::SetRoots(const QList<CSymbol>& symbols)
{
    BeginReset();
    m_roots.clear();
    for (const CSymbol& symbol : symbols)
        m_roots.push_back(std::make_unique<CSymbol>(symbol));
    RenumberRoots();
    ClearCache(UpdateStateRole + 1);
    EndReset();
}

bool CSymbolsDataModel::InsertRoot(const CSymbol& symbol, int row)
{
    if (!symbol.IsValid() || row < 0 || row > RootCount())
        return false;
    beginInsertRows(QModelIndex(), row, row);
    auto copy = std::make_unique<CSymbol>(symbol);
    copy->SetValueBytes({});
    m_roots.insert(m_roots.begin() + row, std::move(copy));
    // The rows behind keep their places in the tree only when their numbers
    // follow.
    RenumberRoots();
    endInsertRows();
    return true;
}

void CSymbolsDataModel::RemoveRoot(const QModelIndex& index)
{
    if (!index.isValid() || index.internalPointer() || index.row() >= RootCount())
        return;
    BeginReset();
    m_roots.erase(m_roots.begin() + index.row());
    RenumberRoots();
    EndReset();
}

void CSymbolsDataModel::MoveRoot(int from, int to)
{
    if (from < 0 || to < 0 || from >= RootCount() || to >= RootCount() || from == to)
        return;
    auto moved = std::move(m_roots[size_t(from)]);
    m_roots.erase(m_roots.begin() + from);
    m_roots.insert(m_roots.begin() + to, std::move(moved));
    RenumberRoots();
}

CSymbol* CSymbolsDataModel::FindSymbolById(U32 serial) const
{
    for (const auto& root : m_roots) {
        if (root->GetSerial() == serial)
            return root.get();
    }
    for (const auto& root : m_roots) {
        const CSymbol& found = root->FindDescendant(serial, 0);
        if (found.IsValid())
            return const_cast<CSymbol*>(&found);
    }
    return nullptr;
}

bool CSymbolsDataModel::IsStructured(const CSymbol& symbol)
{
    const int tag = symbol.GetTypeTag();
    return tag == DW_TAG_structure_type || tag == DW_TAG_union_type || tag == DW_TAG_class_type;
}

bool CSymbolsDataModel::SameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b)
{
    if (a.count != b.count)
        return false;
    for (U32 i = 0; i < a.count && i < 2; ++i) {
        if (!(a.pieces[i] == b.pieces[i]))
            return false;
    }
    return true;
}

bool CSymbolsDataModel::HaveRootLocationsChanged(const QList<CSymbol>& symbols) const
{
    if (symbols.size() != RootCount())
        return true;
    for (int row = 0; row < RootCount(); ++row) {
        if (!SameLocation(symbols[row].GetLocation(), m_roots[size_t(row)]->GetLocation()))
            return true;
    }
    return false;
}

void CSymbolsDataModel::Clear()
{
    BeginReset();
    m_roots.clear();
    EndReset();
    CTableModel::Clear();
}

void CSymbolsDataModel::ClearValueCache()
{
    for (const auto& root : m_roots)
        root->ClearValues();
    CTableModel::ClearValueCache();
}

// ---------------------------------------------------------------- Value requests

unsigned CSymbolsDataModel::StateOf(const QModelIndex& index) const
{
    return CTableModel::data(index, UpdateStateRole).toUInt();
}

void CSymbolsDataModel::SetState(const QModelIndex& index, unsigned state)
{
    SetItemRoleRecursive(index, UpdateStateRole, state, false, true);
}

void CSymbolsDataModel::RequestItemValue(const QModelIndex& index)
{
    if (!m_owner)
        return;
    // Reads while the target runs only with background access.
    if (!m_owner->TestFlag(WF_REFRESH_WHILE_RUNNING)) {
        CDevice* device = CDevice::Current();
        if (device && device->IsConnected() && !device->IsTargetHaltedCopy())
            return;
    }
    const QModelIndex item = index.sibling(index.row(), 0);
    CSymbol* symbol = SymbolOf(item);
    if (!symbol || !symbol->IsValid())
        return;
    // A value below a pointer waits for the pointer's own value.
    for (const QModelIndex& ancestor : GetPointerAncestors(item)) {
        if (StateOf(ancestor) == ITEM_DATA_REQUESTED)
            return;
    }
    for (const QModelIndex& ancestor : GetPointerAncestors(item)) {
        if (StateOf(ancestor) == ITEM_DATA_OUTDATED) {
            RequestItemValue(ancestor);
            return;
        }
    }
    const ELF_SYM_LOC location = symbol->GetLocation();
    if (location.count == 0) {
        symbol->SetValueBytes({});
        symbol->SetTextValue({});
        SetState(item, ITEM_DATA_CURRENT);
        return;
    }
    const QByteArray zone = ZoneOf(item).toUtf8();
    const char* zoneArg = zone.isEmpty() ? nullptr : zone.constData();
    CDeviceDataManager* manager = CDeviceDataManager::Instance();
    const int tag = symbol->GetTypeTag();
    if (tag == DW_TAG_structure_type || tag == DW_TAG_union_type || tag == DW_TAG_class_type) {
        SetState(item, ITEM_DATA_CURRENT);
        return;
    }
    if (tag == DW_TAG_array_type) {
        if (symbol->IsTextValueShown() && symbol->GetAddress() != U64_ALL_ONES) {
            SetState(item, ITEM_DATA_REQUESTED);
            manager->RequestMem(m_owner, symbol->GetAddress(), U32(qMin<U64>(symbol->GetByteSize(), 32)), zoneArg,
                                0, DataManagerDetail::AccessWidth(), 0);
        } else {
            SetState(item, ITEM_DATA_CURRENT);
        }
        return;
    }
    const U64 size = symbol->GetByteSize();
    if (size > 8 || (symbol->GetHandle() && IsFunctionSym(symbol->GetHandle()))) {
        SetState(item, ITEM_DATA_CURRENT);
        return;
    }
    if (size == 0)
        return;
    CDevice* device = CDevice::Current();
    SetState(item, ITEM_DATA_REQUESTED);
    ReadAheadInArray(item, location, zoneArg);
    manager->RequestSymData(m_owner, &location, U32(size), device ? device->GetMemAccessFlags(false) : 0, zoneArg);
}

namespace {

// Arrays with fewer elements ask for each one as before.
constexpr U32 kReadAheadMinElements = 256;
constexpr U64 kReadAheadBytes = 4096;

} // namespace

void CSymbolsDataModel::ReadAheadInArray(const QModelIndex& item, const ELF_SYM_LOC& location, const char* zone)
{
    // While the target runs every value is read afresh anyway.
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected() || !device->IsTargetHaltedCopy())
        return;
    if (location.count != 1 || !ELF_IsLocInMemory(location.pieces[0]))
        return;
    const CSymbol* array = SymbolOf(parent(item));
    if (!array || array->GetTypeTag() != DW_TAG_array_type || array->GetChildCount() < kReadAheadMinElements)
        return;
    const U64 start = array->GetAddress();
    const U64 size = array->GetByteSize();
    const U64 at = location.pieces[0].address;
    if (start == U64_ALL_ONES || size == 0 || at < start || at - start >= size)
        return;
    // Once per block: the element's own bytes say whether it is asked for.
    if (GetMemoryImageApi().StateOfRange(zone, at, 1) != CS_NOT_CACHED)
        return;
    const U64 length = std::min(size - (at - start), kReadAheadBytes);
    CDeviceDataManager::Instance()->RequestMissingMem(at, U32(length), zone, 0, DataManagerDetail::AccessWidth(),
                                                      device->GetMemAccessFlags(false));
}

void CSymbolsDataModel::RequestChildValues(const QModelIndex& index)
{
    const QModelIndex item = index.sibling(index.row(), 0);
    if (!CTableModel::data(item, ExpandedRole).toBool() || !m_owner)
        return;
    const QList<QModelIndex> visible = m_owner->GetVisibleItems();
    const QList<QModelIndex> candidates =
        visible.isEmpty() ? QList<QModelIndex>() : GetPointerAncestors(visible.first());
    const int rows = rowCount(item);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = index.model() == this ? this->index(row, 0, item) : QModelIndex();
        if (!SymbolOf(child))
            continue;
        if (visible.contains(child) || candidates.contains(child))
            RequestItemValue(child);
    }
}
