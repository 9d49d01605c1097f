// The reading side of the register model: where values come from, when the
// data manager is asked for them, and how they are shown.
#include "views/memory/registers/CRegistersDataModel.h"

#include "views/memory/registers/CRegisterLoadJob.h"

#include "target/ActiveTask.h"

#include "foundation/ColorFontTables.h"
#include "foundation/MemoryImage.h"
#include "foundation/NumberFormat.h"
#include "foundation/RegisterCache.h"
#include "foundation/TextHelpers.h"
#include "foundation/TypedValueText.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/CoreModule.h"
#include "ui/AppFonts.h"
#include "ui/CToolTip.h"

// The model's own receiver of its requests while no register window
// stands in for it.
class CRegistersDataModel::ValueForwarder : public CDeviceEventListener {
public:
    // The model owns its forwarder through a unique_ptr, so the reference kept here stays valid
    // for as long as the forwarder exists.
    explicit ValueForwarder(CRegistersDataModel& model)
        : m_model(model)
    {
    }
    // The three answers pass on only what identifies the data (address and size, register numbers,
    // or a name) and leave out access states. Cells are drawn from the caches again, so an answer
    // only has to find its rows and mark them current.
    void OnDeviceReadMemDone(U64 address, U32 count, const char*, U8* data, U8*) override
    {
        m_model.OnMemoryValueArrived(address, count, data);
    }
    void OnDeviceReadRegsDone(U32 count, U32* indexes, U64*, U8*) override
    {
        m_model.OnRegisterValuesArrived(count, indexes);
    }
    void OnDeviceReadSysRegDone(const char* name, U64) override
    {
        // A null name becomes an empty string, because QString and the comparison with the
        // register ids need a real text.
        m_model.OnSystemRegisterArrived(QString::fromLatin1(name ? name : ""));
    }

private:
    CRegistersDataModel& m_model;
};

CRegistersDataModel::CRegistersDataModel(QObject* owner)
    : CTableModel(owner)
{
}

CRegistersDataModel::~CRegistersDataModel()
{
    // The thread's tree is dropped unseen: it stops at its next item. The
    // status bar may be gone already.
    if (job) {
        // The flag must be set before the join: the thread looks at it between items, and without
        // it the destructor would wait for the whole load. The join in turn must come before the
        // job is released, since a thread that is still joinable must not be destroyed.
        job->cancel.store(true);
        if (job->thread.joinable())
            job->thread.join();
    }
}

namespace {

bool IsDeviceConnected()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

constexpr U32 kBackgroundReadFlags = 0x12;
constexpr U32 kHaltingReadFlags = 0x1A;

// Picks the access flags for both queued and immediate memory reads. Without a device, or when
// capability 0 is anything but 1, the halting set is used.
U32 RegisterReadFlags()
{
    CDevice* device = CDevice::Current();
    return device && device->GetCapability(0) == 1 ? kBackgroundReadFlags : kHaltingReadFlags;
}

// Bytes of a memory-mapped register: size/8, at most 8.
U32 RegisterByteCount(const CRegister* reg)
{
    // Integer division: 32 bits give 4 bytes, 128 bits are capped to 8, and a size below 8 bits
    // gives 0, which the cache look-up treats as no value.
    const U64 bytes = reg->size / 8;
    return bytes >= 8 ? 8 : U32(bytes);
}

bool IsCpuGroupKind(U32 kind)
{
    return kind == RIK_CPU_GROUP || kind == RIK_REG_GROUP;
}

// Integer texts without the core plug-in's type sizes: the value as it is.
QString FormatRegisterNumber(U64 value, int format, int digits)
{
    // Fallback for GetValueText when FormatTypedValue returns an empty text. A format other than
    // hexadecimal or binary, character included, ends up as plain unsigned decimal, where digits
    // plays no part.
    switch (format) {
    case DISPLAY_FORMAT_HEX: return FormatHexValue(value, digits, true, true, true);
    case 2: return FormatBinary(value, digits, true);
    default: return QString::number(value);
    }
}

} // namespace

// A window's listener takes precedence. Otherwise the forwarder is made on the first request and
// then kept, and the model keeps ownership of the pointer returned. Each request asks again, so a
// listener set later gets only the requests made after that.
CDeviceEventListener* CRegistersDataModel::Listener()
{
    if (valueListener)
        return valueListener;
    if (!forwarder)
        forwarder = std::make_unique<ValueForwarder>(*this);
    return forwarder.get();
}

// True when the core registers shown are those in the register cache, false when they come from
// the unwinder or a task. Reading, requesting and marking rows all branch on this, so they have to
// agree on it. No call stack, or a selected frame of 0 or below, counts as live.
bool CRegistersDataModel::IsLiveRegisterContext() const
{
    // A task's context shows the task's registers, frame 0 included.
    if (GetActiveTaskId() != 0)
        return false;
    const CCallStack* stack = CCallStack::Instance();
    return !stack || stack->GetSelectedFrameIndex() <= 0;
}

// Looks a value up without asking the target, in one of three places: by number for a core
// register, by id for a named CPU register, and in the memory image for a memory-mapped one.
// Returns false when nothing valid is held and then leaves value untouched. A null value pointer
// is allowed and turns the call into a test for presence, as IsValueMissing uses it.
bool CRegistersDataModel::GetCachedRegisterValue(const CRegister* reg, U64* value) const
{
    if (!reg)
        return false;
    U64 v = 0;
    bool valid = false;
    // The memory-mapped test is part of this condition so that a register placed in a CPU group
    // but living at an address is read from memory, not from the register cache.
    const bool cpuGroup = reg->parent && IsCpuGroupKind(reg->parent->kind) && !IsMemoryMappedRegister(reg);
    if (cpuGroup && reg->id.isEmpty()) {
        if (reg->index < 0)
            return false;
        const U32 number = U32(reg->index);
        if (IsLiveRegisterContext()) {
            // The number is checked against the cache's size first, since it comes from the loaded
            // register file and need not exist in this cache.
            if (RegCacheIsInitialized() && number < RegCacheCount()) {
                const U64* values = nullptr;
                const U8* states = nullptr;
                RegCacheRead(1, &number, &values, &states);
                // Pending entries count as valid, here and in the two other caches below, so a
                // cell keeps showing a number while its refresh is under way.
                valid = values && states && (*states == CS_VALID || *states == CS_PENDING);
                if (valid)
                    v = *values;
            }
        } else {
            const CCallStack* stack = CCallStack::Instance();
            const U32 frame = U32(stack ? stack->GetSelectedFrameIndex() : 0);
            const CoreRegTable* tables = Core::GetFrameRegTables(1);
            // The frame tables are indexed by the core module's own position, not by the register
            // number of the file. A negative position means there is no counterpart, and all three
            // sources below are then skipped.
            const int position = Core::GetCoreRegNumber(number);
            if (tables && frame < Core::GetFrameRegCacheFrames() && position >= 0) {
                const CoreRegTable& table = tables[frame];
                // Unlike the register cache, these tables mark a usable value with state 0. The
                // position is checked against this frame's own RegCount before either array is
                // touched.
                if (U32(position) < table.RegCount && table.Values && table.States && table.States[position] == 0) {
                    v = table.Values[position];
                    valid = true;
                }
            }
            // A task's registers beyond the unwinder's, in its own frame.
            if (!valid && frame == 0 && position >= 0)
                valid = FindTaskRegister(U32(position), &v);
            // A caller frame's registers beyond the unwinder's tables (the
            // floating-point ones): through the saves of the frames inside.
            if (!valid && frame > 0 && position >= 0 && tables && frame < Core::GetFrameRegCacheFrames()
                && U32(position) >= tables[frame].RegCount && stack) {
                // Starts as non-zero so that the value counts only if the call itself reports
                // state 0, not merely because it returned without an error.
                U8 state = 1;
                const CCallFrame& selected = stack->GetFrame(frame, CCallFrame::kVisibleStack);
                valid = !selected.IsEmpty() && selected.ReadLocationRegister(U32(position), &v, &state) == 0
                    && state == 0;
            }
        }
    } else if (cpuGroup) {
        void* object = nullptr;
        // The look-up hands the value back in the pointer slot itself. The pointer is converted to
        // a number below and must never be dereferenced.
        const int state = RegCacheFindNamed(reg->id.toLatin1().constData(), &object);
        valid = state == CS_VALID || state == CS_PENDING;
        if (valid)
            v = U64(reinterpret_cast<uintptr_t>(object));
    } else if (IsMemoryMappedRegister(reg)) {
        U64 address = 0;
        const U32 count = RegisterByteCount(reg);
        // A register without a resolvable address, or smaller than one byte, has nothing to look
        // up in the memory image.
        if (!GetItemAddress(reg, &address) || count == 0)
            return false;
        const CDevice* device = CDevice::Current();
        const char* zone = device ? device->ResolveMemZone(nullptr) : nullptr;
        U8 bytes[8] = {};
        const int state = GetMemoryImageApi().ReadBytes(zone, address, count, bytes, nullptr);
        valid = state == CS_VALID || state == CS_PENDING;
        const bool big = DataManagerDetail::IsTargetBigEndian();
        // Builds the number from its lowest byte up, whatever the target's byte order. With 4
        // bytes 12 34 56 78 on a big-endian target, i = 0 takes bytes[3] = 0x78 unshifted and i =
        // 3 takes bytes[0] = 0x12 shifted by 24, giving 0x12345678. The loop is skipped when the
        // bytes are not valid.
        for (U32 i = 0; valid && i < count; ++i)
            v |= U64(bytes[big ? count - 1 - i : i]) << (8 * i);
    }
    if (valid && value)
        *value = v;
    return valid;
}

// A field has no cached value of its own: it is cut out of its register's. With mask 0xF0 and bit
// offset 4, a register value of 0xA5 gives 0xA0 after the mask and 0xA after the shift. Groups and
// peripherals return false.
bool CRegistersDataModel::GetItemValue(const CRegItem* item, U64* value) const
{
    if (const CRegister* reg = AsRegister(item))
        return GetCachedRegisterValue(reg, value);
    if (const CRegField* field = AsField(item)) {
        U64 v = 0;
        if (!GetCachedRegisterValue(AsRegister(field->parent), &v))
            return false;
        if (value)
            *value = RegShiftRight(v & field->mask, field->bitOffset);
        return true;
    }
    return false;
}

// Reads from the target within the call, unlike RequestRegisterValue, which queues a request and
// is answered through the listener. The tool tips use it when the cache has no value. Value must
// not be null here.
bool CRegistersDataModel::ReadRegisterValueNow(const CRegister* reg, U64* value) const
{
    // A register whose reading has a side effect is refused, so that hovering over a row cannot
    // change the target's state.
    if (!reg || reg->readAction != RA_NONE)
        return false;
    CDeviceDataManager* manager = CDeviceDataManager::Instance();
    if (IsMemoryMappedRegister(reg)) {
        U64 address = 0;
        if (!GetItemAddress(reg, &address))
            return false;
        const U32 count = reg->size >= 64 ? 8 : U32(reg->size / 8);
        U8 bytes[8] = {};
        U8 states[8] = {};
        if (count == 0 || manager->ReadMem(address, nullptr, count, 0, 0, RegisterReadFlags(), bytes, states) <= 0)
            return false;
        const bool big = DataManagerDetail::IsTargetBigEndian();
        U64 v = 0;
        for (U32 i = 0; i < count; ++i)
            v |= U64(bytes[big ? count - 1 - i : i]) << (8 * i);
        *value = v;
        return true;
    }
    // The id goes before the index, in the same order as in RequestRegisterValue: a register with
    // an id is reached by name even if it also has a number.
    if (!reg->id.isEmpty())
        return manager->ReadSysReg(reg->id.toLatin1().constData(), value) == 0;
    if (reg->index != -1)
        return manager->ReadRegs(U32(reg->index), value, nullptr) == 0;
    return false;
}

// ------------------------------------------------------------ requests

void CRegistersDataModel::RequestItemValue(const QModelIndex& index)
{
    CRegItem* item = ItemOf(index);
    if (CRegField* field = AsField(item))
        item = field->parent;
    const CRegister* reg = AsRegister(item);
    // Another frame's or a task's core registers are the unwinder's values,
    // already at hand: nothing is asked of the target, so nothing would
    // answer a row marked requested.
    const bool fromFrame = reg && IsCoreRegister(reg) && !IsLiveRegisterContext() && !DataManagerDetail::IsRunning();
    if (IsDeviceConnected() && reg && !fromFrame) {
        // Core registers are fetched a group at a time, so the parent row is marked, not just this
        // one. Other registers are asked for singly, and the mark stays with the row itself.
        if (IsCoreRegister(reg)) {
            const QModelIndex parentRow = index.parent();
            if (parentRow.isValid())
                SetItemRoleRecursive(parentRow, UpdateStateRole, ITEM_DATA_REQUESTED, true, false);
        } else {
            SetItemRoleRecursive(index, UpdateStateRole, ITEM_DATA_REQUESTED, false, true);
        }
        RequestRegisterValue(reg);
        return;
    }
    // No answer will come on this path, so the row is marked current at once. The check beforehand
    // spares a row that is already current a needless change signal.
    if (index.isValid() && data(index, UpdateStateRole).toInt() != ITEM_DATA_CURRENT) {
        setData(index, ITEM_DATA_CURRENT, UpdateStateRole);
        EmitDataChanged(index, index);
    }
}

void CRegistersDataModel::RequestRegisterValue(const CRegister* reg)
{
    // Automatic refreshes must not trigger a read side effect, so such registers are never asked
    // for.
    if (!reg || reg->readAction != RA_NONE)
        return;
    CDeviceDataManager* manager = CDeviceDataManager::Instance();
    if (IsMemoryMappedRegister(reg)) {
        U64 address = 0;
        if (!GetItemAddress(reg, &address))
            return;
        manager->RequestMem(Listener(), address, U32(reg->size / 8), nullptr, 0, 0, RegisterReadFlags());
    } else if (!reg->id.isEmpty()) {
        manager->RequestSysReg(Listener(), reg->id.toLatin1().constData());
    } else {
        RequestGroupRegisters(reg->parent);
    }
}

// Sends one request for all core registers of the group, in the order CollectRegisters gives.
// OnRegisterValuesArrived recognises the group by the count and the first number of that request,
// so a change to what is collected or to its order has to be matched there.
void CRegistersDataModel::RequestGroupRegisters(CRegItem* group)
{
    // Nothing is asked while the target runs, nor while another frame or a task is selected, since
    // the register cache is not what the rows show then.
    if (!group || !IsCpuGroupKind(group->kind) || DataManagerDetail::IsRunning() || !IsLiveRegisterContext())
        return;
    CDeviceDataManager* manager = CDeviceDataManager::Instance();
    // The list is a buffer of the data manager's, and RequestRegs is given only the count. The
    // numbers must therefore be in place before the call.
    U32* list = manager->VisibleRegList();
    U32 count = 0;
    for (const CRegItem* item : CollectRegisters(group, false)) {
        if (!IsCoreRegister(item))
            continue;
        // The test comes before the store, so 999 registers still go out, while a thousandth core
        // register abandons the whole request and not just the excess.
        if (count >= U32(kMaxRegisterRequest))
            return; // a group this large is never requested
        list[count++] = U32(AsRegister(item)->index);
    }
    if (count > 0)
        manager->RequestRegs(Listener(), count);
}

QList<QModelIndex> CRegistersDataModel::DisplayedRows(int column) const
{
    if (view)
        return view->DisplayedRows(column);
    QList<QModelIndex> rows;
    // Depth first, each row before its children. The index added carries the wanted column, but
    // the descent goes through column 0, where the children hang.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parentIndex) {
        const int count = rowCount(parentIndex);
        for (int row = 0; row < count; ++row) {
            const QModelIndex child = index(row, column, parentIndex);
            rows << child;
            walk(index(row, 0, parentIndex));
        }
    };
    walk(QModelIndex());
    return rows;
}

// The answer is matched to rows by start address alone; the bytes are only checked for null, since
// cells are drawn from the memory image. Sizes other than 1, 2, 4 and 8 are ignored as they cannot
// be the answer for one register.
void CRegistersDataModel::OnMemoryValueArrived(U64 address, U32 size, const U8* bytes)
{
    if (!bytes || (size != 1 && size != 2 && size != 4 && size != 8))
        return;
    for (const QModelIndex& row : DisplayedRows(COL_NAME)) {
        CRegItem* item = ItemOf(row);
        // A field row is judged by its register's address, so fields in view are marked even if
        // the register's own row has scrolled out of view.
        if (AsField(item))
            item = item->parent;
        U64 itemAddress = 0;
        if (!IsMemoryMappedRegister(item) || !GetItemAddress(item, &itemAddress) || itemAddress != address)
            continue;
        SetItemRoleRecursive(row, UpdateStateRole, ITEM_DATA_CURRENT, true, true);
    }
}

// In the live context this marks whole groups that match the answer. Otherwise the numbers are not
// compared at all, and each displayed row is marked current and repainted.
void CRegistersDataModel::OnRegisterValuesArrived(U32 count, const U32* numbers)
{
    if (!numbers || count == 0)
        return;
    const bool live = IsLiveRegisterContext();
    QSet<const CRegItem*> marked;
    for (const QModelIndex& row : DisplayedRows(COL_VALUE)) {
        const CRegItem* item = ItemOf(row);
        if (!item)
            continue;
        if (live) {
            // A register's row stands for its group: the group's own row
            // may be scrolled out of view above the registers in view.
            QModelIndex groupRow = row;
            // Climbs from a field or register to the first row that is neither. The sibling step
            // is needed because parent() need not give an index in the value column.
            while (item && (item->kind == RIK_REGISTER || item->kind == RIK_FIELD)) {
                groupRow = groupRow.parent().siblingAtColumn(COL_VALUE);
                item = ItemOf(groupRow);
            }
            // An answer for 17 registers starting at number 0 fits only a group with 17 children
            // whose first has index 0. As count is not zero here, the size test also guarantees
            // that first() has an element. The marked set keeps a group from being updated once
            // for each of its rows in view.
            if (!item || item->kind != RIK_CPU_GROUP || U32(item->children.size()) != count || marked.contains(item))
                continue;
            const CRegister* first = AsRegister(item->children.first());
            if (!first || U32(first->index) != numbers[0])
                continue;
            marked.insert(item);
            SetItemRoleRecursive(groupRow, UpdateStateRole, ITEM_DATA_CURRENT, true, true);
        } else {
            // Another frame's or a task's registers: a row already current
            // shows new values all the same, so the view has to repaint it.
            if (data(row, UpdateStateRole).toInt() != ITEM_DATA_CURRENT)
                setData(row, ITEM_DATA_CURRENT, UpdateStateRole);
            EmitDataChanged(row, row);
        }
    }
}

// System registers are matched by id, the same text RequestRegisterValue sent. Field rows are not
// matched themselves; they are reached through their register's row.
void CRegistersDataModel::OnSystemRegisterArrived(const QString& name)
{
    for (const QModelIndex& row : DisplayedRows(COL_VALUE)) {
        const CRegister* reg = AsRegister(ItemOf(row));
        if (reg && reg->id == name)
            SetItemRoleRecursive(row, UpdateStateRole, ITEM_DATA_CURRENT, true, true);
    }
}

// Makes a row's value stale so that it is fetched again. Without a connected device nothing is
// dropped, because the value could not be replaced.
void CRegistersDataModel::InvalidateItem(const QModelIndex& index)
{
    if (!IsDeviceConnected())
        return;
    const CRegItem* item = ItemOf(index);
    if (AsField(item)) {
        // The row above a field is its register or a neighbouring field, and if it is in view it
        // passes the invalidation on itself. Only the topmost field in view goes on to the
        // register, which is thus not invalidated once per field.
        if (view && view->RowAboveVisible(index))
            return;
        InvalidateItem(index.parent());
        return;
    }
    const CRegister* reg = AsRegister(item);
    if (!reg)
        return;
    // The cache entry is dropped before the base class handles the row, so the old number no
    // longer counts as valid when the row is next drawn.
    if (reg->index >= 0 && RegCacheIsInitialized() && U32(reg->index) < RegCacheCount())
        RegCacheSetState(U32(reg->index), CS_NOT_CACHED);
    CTableModel::InvalidateItem(index);
}

// ------------------------------------------------------------ display

int CRegistersDataModel::ValueFormatOf(const QModelIndex& index, const CRegItem* item) const
{
    // Fields share one format for the whole model, while registers take theirs from the window,
    // row by row. A 0 from either falls to the defaults below: binary for a field, decimal for a
    // floating-point register without fields, hexadecimal for the rest.
    int format = 0;
    if (AsField(item))
        format = fieldDisplayFormat;
    else if (view)
        format = view->DisplayFormat(index);
    if (format != 0)
        return format;
    if (AsField(item))
        return 2;
    const bool floating = (item->type == 11 || item->type == 12) && item->children.isEmpty();
    return floating ? 10 : 16;
}

// Sums up the one-bit fields as letters, upper case when set and lower case when clear, in child
// order. For N, Z, C and V at bits 31 to 28, a value of 0xA0000000 gives "NzCv".
QString CRegistersDataModel::GetFlagLetters(const CRegister* reg) const
{
    QList<const CRegField*> flags;
    for (const CRegItem* child : reg->children) {
        const CRegField* field = AsField(child);
        if (field && field->bitWidth == 1)
            flags << field;
    }
    // With more than ten one-bit fields the letters are left out altogether, not cut short.
    if (flags.size() > 10)
        return {};
    U64 value = 0;
    if (!GetCachedRegisterValue(reg, &value))
        return {};
    QString letters;
    for (const CRegField* field : std::as_const(flags)) {
        if (field->name.isEmpty())
            continue;
        const QChar letter = field->name.at(0);
        letters += (value & field->mask) ? letter.toUpper() : letter.toLower();
    }
    return letters;
}

// Gives the text of the value column: a mode name or register count for groups, a formatted number
// for registers and fields. It reads caches only, so drawing a cell never starts a target read.
QString CRegistersDataModel::GetValueText(const QModelIndex& index) const
{
    const CRegItem* item = ItemOf(index);
    if (!item)
        return {};
    if (item->kind != RIK_REGISTER && item->kind != RIK_FIELD) {
        const CRegGroup* group = AsGroup(item);
        if (item->kind == RIK_CPU_GROUP && group && group->cpuModeItem) {
            const CORE_PLUGIN_API& api = Core::GetPluginApi();
            uint32_t mode = 0;
            // Both plug-in functions are optional. Mode and name start out zeroed, so if they are
            // absent the cell is empty, and the terminator set afterwards keeps a name that fills
            // the buffer from running past its end.
            if (api.GetRegGroupMode)
                api.GetRegGroupMode(&mode);
            char name[64] = {};
            if (api.GetModeName)
                api.GetModeName(mode, name, sizeof name);
            name[sizeof name - 1] = 0;
            return QString::fromLatin1(name);
        }
        return QString::number(item->registerCount) + QStringLiteral(" Registers");
    }
    const bool connected = IsDeviceConnected();
    // Dashes mean that a connected device has given no value yet or that reading has a side
    // effect; without a connection the cell stays blank.
    const QString missing = connected ? QStringLiteral("--------") : QString();
    const CRegister* reg = AsRegister(item);
    const CRegField* field = AsField(item);
    if ((reg && reg->readAction != RA_NONE) || (field && field->readAction != RA_NONE))
        return missing;
    U64 value = 0;
    if (!GetItemValue(item, &value))
        return missing;
    const int format = ValueFormatOf(index, item);
    const U64 width = reg ? reg->size : field->bitWidth;
    // Hexadecimal digits are rounded up, so a 5-bit field gets (5 + 3) / 4 = 2 digits and a 32-bit
    // register 8. Binary takes one digit per bit, and other formats ask for no padding.
    const int digits = format == DISPLAY_FORMAT_HEX ? int((width + 3) / 4) : format == 2 ? int(width) : 0;
    QString text = FormatTypedValue(&value, 0, item->type, format, digits, true, true);
    if (text.isEmpty())
        text = FormatRegisterNumber(value, format, digits);
    if (reg && IsCoreRegister(reg)) {
        const QString letters = GetFlagLetters(reg);
        if (!letters.isEmpty())
            text += QStringLiteral(" (") + letters + QLatin1Char(')');
    }
    if (field) {
        // The map is searched with the shifted field value, not the register's bits. An entry with
        // an empty name leaves the plain number standing.
        const auto it = field->enumValues.constFind(value);
        if (it != field->enumValues.constEnd() && !it->name.isEmpty())
            text = it->name + QLatin1Char('(') + text + QLatin1Char(')');
    }
    return text;
}

// ------------------------------------------------------------ tool tips

namespace {

void FillRegisterToolTip(const CRegItem* item, const QStringList& names, const QStringList& values, bool always)
{
    // The tool tip is a single shared object: the rows go into it, and the callers return only its
    // title. It is reset first so that rows of the item shown before do not linger.
    CToolTip* tip = CToolTip::Instance();
    tip->Reset();
    tip->title = GetItemDisplayName(item);
    tip->SetText(item->description);
    if (always || !names.isEmpty())
        tip->SetRows(names, values);
}

} // namespace

QString CRegistersDataModel::GetToolTipText(const QModelIndex& index) const
{
    const CRegItem* item = ItemOf(index);
    if (!item)
        return {};
    // Comes before the choice by kind: an index with a check state explains the check box,
    // whatever item it belongs to.
    if (GetCheckState(index).isValid())
        return QStringLiteral("Check to update SFR while CPU is running");
    switch (item->kind) {
    case RIK_REGISTER: return GetRegisterToolTip(item);
    case RIK_FIELD: return GetFieldToolTip(item);
    case RIK_PERIPHERAL: return GetPeripheralToolTip(item);
    default: return {};
    }
}

QString CRegistersDataModel::GetRegisterToolTip(const CRegItem* item) const
{
    const CRegister* reg = AsRegister(item);
    if (!reg)
        return {};
    QStringList names;
    QStringList values;
    if (reg->readAction != RA_NONE) {
        names << QStringLiteral("read side effect");
        values << ReadActionName(reg->readAction);
    }
    U64 value = 0;
    // The cache is tried first, and only a miss costs a read from the target. If both fail, the
    // value rows are left out and the rest of the tip is still shown.
    if (GetCachedRegisterValue(reg, &value) || ReadRegisterValueNow(reg, &value)) {
        const int digits = int(reg->size / 4);
        QString dec = FormatTypedValue(&value, 0, reg->type, 10, digits, false, true).trimmed();
        QString hex = FormatTypedValue(&value, 0, reg->type, 16, digits, false, true).trimmed();
        if (dec.isEmpty())
            dec = QString::number(value);
        if (hex.isEmpty())
            hex = FormatHexValue(value, digits, false, true, true);
        names << QStringLiteral("Dec") << QStringLiteral("Hex");
        values << dec << hex;
        const QChar c(ushort(value & 0xFF));
        // Only a value that is a single character as a whole gets this row: 0x41 shows "A", while
        // 0x141 shows nothing although its low byte is the same.
        if (value >= 1 && value <= 254 && c.isPrint()) {
            names << QStringLiteral("Text");
            values << QString(c);
        }
    }
    U64 address = 0;
    if (IsMemoryMappedRegister(reg) && GetItemAddress(reg, &address)) {
        names << QStringLiteral("Address");
        values << FormatHexValue(address, Core::GetAddressHexDigits(), true, true, false);
    }
    FillRegisterToolTip(reg, names, values, false);
    return CToolTip::Instance()->GetTitle();
}

QString CRegistersDataModel::GetFieldToolTip(const CRegItem* item) const
{
    const CRegField* field = AsField(item);
    if (!field)
        return {};
    QStringList names;
    QStringList values;
    if (field->readAction != RA_NONE) {
        names << QStringLiteral("read side effect");
        values << ReadActionName(field->readAction);
    } else {
        const CRegister* reg = AsRegister(field->parent);
        U64 registerValue = 0;
        // A field without a side effect may sit in a register that has one. ReadRegisterValueNow
        // then refuses the read, and the value rows are missing unless the cache holds the
        // register.
        if (GetCachedRegisterValue(reg, &registerValue) || ReadRegisterValueNow(reg, &registerValue)) {
            const U64 value = RegShiftRight(registerValue & field->mask, field->bitOffset);
            const auto it = field->enumValues.constFind(value);
            // A value with an enumeration entry shows its description. Without one, values above 1
            // are spelled out in several bases, while 0 and 1 look the same in each and get a
            // single row.
            if (it != field->enumValues.constEnd()) {
                names << QStringLiteral("value");
                values << FormatUInt64Grouped(value, true) + QLatin1Char(' ') + Parenthesize(it->description);
            } else if (value > 1) {
                const int digits = field->bitWidth / 8;
                names << QStringLiteral("hex") << QStringLiteral("dec") << QStringLiteral("bin");
                values << FormatHexValue(value, digits, true, true, true) << QString::number(value)
                       << FormatBinary(value, field->bitWidth, false);
                const QChar c(ushort(value & 0xFF));
                if (c.isPrint()) {
                    names << QStringLiteral("ascii");
                    values << QString(c);
                }
            } else {
                names << QStringLiteral("value");
                values << FormatUInt64Grouped(value, true);
            }
        }
    }
    FillRegisterToolTip(field, names, values, true);
    return CToolTip::Instance()->GetTitle();
}

QString CRegistersDataModel::GetPeripheralToolTip(const CRegItem* item) const
{
    const CRegPeripheral* peripheral = AsPeripheral(item);
    if (!peripheral)
        return {};
    FillRegisterToolTip(peripheral, {QStringLiteral("Address")},
                        {FormatHexValue(peripheral->baseAddress, Core::GetAddressHexDigits(), true, true, false)}, false);
    return CToolTip::Instance()->GetTitle();
}

// ------------------------------------------------------------ greyed values

bool CRegistersDataModel::IsValueMissing(const QModelIndex& index) const
{
    const CRegItem* item = ItemOf(index);
    if (const CRegister* reg = AsRegister(item))
        return !GetCachedRegisterValue(reg, nullptr);
    const QModelIndex first = index.siblingAtColumn(0);
    const int rows = rowCount(first);
    for (int row = 0; row < rows; ++row) {
        if (!GetInaccessibleRole(this->index(row, index.column(), first)))
            return false;
    }
    return true;
}

// Decides whether a cell is greyed. The order matters: without a connection only held values
// count, then come the check boxes, then the peripherals, and the item flags decide what is left.
// While disconnected it recurses through IsValueMissing down the tree.
bool CRegistersDataModel::GetInaccessibleRole(const QModelIndex& index) const
{
    const CRegItem* item = ItemOf(index);
    if (!item)
        return false;
    if (!IsDeviceConnected())
        return IsValueMissing(index);
    if (index.column() == COL_AUTO && IsCheckable(index))
        return item->kind == RIK_FIELD;
    CDevice* device = CDevice::Current();
    if (device && device->HasBMACapability()) {
        // The walk goes up to the root because the item may be a register or field deep inside a
        // peripheral. With this capability nothing below the peripherals is greyed, whatever the
        // item flags say.
        for (const CRegItem* up = item; up; up = up->parent) {
            if (up->kind == RIK_PERIPHERAL_ROOT || up->kind == RIK_PERIPHERAL)
                return false;
        }
    }
    return (int(CTableModel::flags(index)) & ITEM_INACTIVE_FLAGS) != 0;
}

QFont CRegistersDataModel::ValueGroupFont()
{
    return GetApplicationFont(FONT_ITEM_NAME);
}
