// The writing side of the register model: the check column, item flags,
// and edited values checked, combined under the register's write rule and
// written through the catalogue commands.
#include "views/memory/registers/CRegistersDataModel.h"

#include "commands/CommandDispatch.h"
#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "foundation/TypedValueText.h"

#include <cstring>

// ------------------------------------------------------------ check column

bool CRegistersDataModel::IsCheckable(const QModelIndex& index) const
{
    // The boxes live in COL_AUTO alone, so a call for another column of the same row answers false
    // before the item is looked at.
    if (index.column() != COL_AUTO)
        return false;
    const CRegItem* item = ItemOf(index);
    if (!item)
        return false;
    // In selection mode a register can be ticked even when it is not memory mapped; fields are
    // left out because the mark belongs to the register as a whole.
    if (selectionMode)
        return item->kind != RIK_FIELD;
    switch (item->kind) {
    case RIK_PERIPHERAL_ROOT:
    case RIK_PERIPHERAL:
        return true;
    case RIK_REGISTER:
        return IsMemoryMappedRegister(item);
    // A field has no mark of its own and follows its register, so its box exists exactly when the
    // register's does.
    case RIK_FIELD:
        return IsMemoryMappedRegister(item->parent);
    default:
        return false;
    }
}

// A register answers from its own mark and a field from its register's. Anything above combines
// its children recursively, so one checked and one unchecked child give PartiallyChecked. No
// result is cached, which is why changing a mark also means telling the rows above it.
QVariant CRegistersDataModel::GetCheckState(const QModelIndex& index) const
{
    if (!IsCheckable(index))
        return {};
    const CRegItem* item = ItemOf(index);
    const CRegister* reg = AsRegister(AsField(item) ? item->parent : item);
    if (reg)
        return int((selectionMode ? reg->selected : reg->autoUpdate) ? Qt::Checked : Qt::Unchecked);
    bool anyChecked = false;
    bool anyUnchecked = false;
    // Children are asked for under column 0, by Qt convention the column that carries a row's
    // children; the index passed in points at COL_AUTO.
    const QModelIndex first = index.siblingAtColumn(0);
    const int rows = rowCount(first);
    for (int row = 0; row < rows; ++row) {
        const QVariant state = GetCheckState(this->index(row, COL_AUTO, first));
        // A child without a box, such as a register that is not memory mapped, has no say in its
        // parent's state.
        if (!state.isValid())
            continue;
        switch (state.toInt()) {
        // One mixed child settles the answer, so the remaining rows need not be visited.
        case Qt::PartiallyChecked: return int(Qt::PartiallyChecked);
        case Qt::Checked: anyChecked = true; break;
        default: anyUnchecked = true; break;
        }
    }
    if (anyChecked && anyUnchecked)
        return int(Qt::PartiallyChecked);
    // A container in which no child has a box ends up here with both flags false and shows as
    // Unchecked.
    return int(anyChecked ? Qt::Checked : Qt::Unchecked);
}

void CRegistersDataModel::SetCheckedRecursive(const QModelIndex& index, bool checked)
{
    CRegItem* item = ItemOf(index);
    if (!item)
        return;
    // The marks are set in one walk over the items; then the row, the rows
    // above it (whose mixed marks follow) and, when a mark changed, every
    // row below are told, the rows of each item in one change, in the order
    // the rows show. A walk through the model's indexes for each level took
    // minutes on trees of many thousand peripherals; a project open clears
    // the marks of a tree that has none set.
    bool changed = false;
    // A call on another column changes no mark; it still tells the row and the rows above it, then
    // stops at the test of changed.
    if (index.column() == COL_AUTO) {
        QList<CRegItem*> pending{item};
        while (!pending.isEmpty()) {
            CRegItem* next = pending.takeLast();
            if (CRegister* reg = AsRegister(next)) {
                bool& mark = selectionMode ? reg->selected : reg->autoUpdate;
                // The comparison has to come before the assignment, or a change would never be
                // noticed. Once true, the flag stays true for the rest of the walk.
                changed = changed || mark != checked;
                mark = checked;
                // Nothing below a register holds a mark, so its fields are not put on the stack.
                continue;
            }
            pending.append(next->children);
        }
    }
    const QList<int> roles{Qt::CheckStateRole};
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(COL_COUNT - 1), roles);
    for (const CRegItem* above = item->parent; above; above = above->parent) {
        const QModelIndex cell = IndexOf(above, COL_AUTO);
        emit dataChanged(cell, cell, roles);
    }
    // With no mark changed, the rows below still show the right state, and the walk over them is
    // saved.
    if (!changed)
        return;
    QList<const CRegItem*> parents;
    if (!item->children.isEmpty())
        parents.append(item);
    while (!parents.isEmpty()) {
        const CRegItem* next = parents.takeLast();
        emit dataChanged(IndexOf(next->children.first(), 0), IndexOf(next->children.last(), COL_COUNT - 1), roles);
        // Children go onto the stack last to first because takeLast takes from the end; the first
        // child's subtree is therefore reported before the second's.
        for (auto child = next->children.crbegin(); child != next->children.crend(); ++child) {
            if (!(*child)->children.isEmpty())
                parents.append(*child);
        }
    }
}

Qt::ItemFlags CRegistersDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = CTableModel::flags(index);
    const CRegItem* item = ItemOf(index);
    if (!item)
        return result;
    // Write-only items can be edited as well, since an edit needs no readable value. Items with
    // any other access stay read-only in the view.
    if (index.column() == COL_VALUE && (item->access == REG_ACCESS_WRITE_ONLY || item->access == REG_ACCESS_READ_WRITE)
        && !GetInaccessibleRole(index))
        result |= Qt::ItemIsEditable;
    if (index.column() == COL_AUTO && IsCheckable(index))
        result |= Qt::ItemIsUserCheckable;
    return result;
}

bool CRegistersDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Qt::CheckStateRole) {
        // Anything other than Checked clears the marks, PartiallyChecked included.
        SetCheckedRecursive(index, value.toInt() == Qt::Checked);
        return true;
    }
    // Text that cannot be parsed falls through to the base class, which then decides the result.
    if (role == Qt::EditRole && SetValueFromText(index, value.toString()))
        return true;
    return CTableModel::setData(index, value, role);
}

// ------------------------------------------------------------ writing

bool CRegistersDataModel::CheckWriteConstraint(const CRegItem* item, U64 newValue, U64 oldValue) const
{
    // An unchanged value is turned down silently, ahead of the constraint, so confirming an edit
    // without changing it neither warns nor writes.
    if (!item || newValue == oldValue)
        return false;
    const REG_WRITE_CONSTRAINT c = GetWriteConstraint(item, CoreRegisterBits());
    // Equal values have already left above, so with writeAsRead set whatever arrives here is
    // refused. Both bounds are themselves allowed values.
    if (c.writeAsRead || newValue < c.minimum || newValue > c.maximum) {
        WriteLogWarning(QStringLiteral("Cannot write register ") + QuoteString(item->name) + QStringLiteral(": value ")
                        + FormatHexValue(newValue, 0, true, false, false)
                        + QStringLiteral(" does not fulfill write constraint."));
        return false;
    }
    return true;
}

bool CRegistersDataModel::ParseEditText(const QModelIndex& index, const CRegItem* item, QString text,
                                        U64* value) const
{
    const int format = ValueFormatOf(index, item);
    // Blanks and the bracketed marks are stripped before the conversion, so text that still
    // carries them from the display can be parsed.
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1String("[0.]")).remove(QLatin1String("[1.]")).remove(QLatin1String("[.]"));
    bool ok = false;
    // Floating-point text is stored as its bit pattern, not as a rounded integer: "1.0" becomes
    // 0x3F800000 here and 0x3FF0000000000000 in the double branch. The 32 float bits land in the
    // low half of the value, with zeros above.
    if (format == 10 && item->type == 11) {
        const float f = text.toFloat(&ok);
        U32 bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        *value = bits;
    } else if (format == 10 && item->type == 12) {
        const double d = text.toDouble(&ok);
        std::memcpy(value, &d, sizeof d);
    } else {
        *value = U64(ParseIntegerText(text, format, &ok));
    }
    return ok;
}

bool CRegistersDataModel::SetValueFromText(const QModelIndex& index, const QString& text)
{
    CRegItem* item = ItemOf(index);
    if (!item)
        return false;
    U64 value = 0;
    if (!ParseEditText(index, item, text, &value))
        return false;
    const CRegField* field = AsField(item);
    // Both kinds of edit need the value of the whole register, since a field is written by
    // rewriting the register around it.
    const CRegItem* regItem = field && field->parent ? field->parent : item;
    U64 current = 0;
    GetCachedRegisterValue(AsRegister(regItem), &current);
    if (const CRegister* reg = AsRegister(item)) {
        // A register edit is the field case with a full mask and no shift.
        WriteRegisterValue(index, value, U64_ALL_ONES, 0, current, reg->modifiedWriteValues);
    } else if (field) {
        // A field's own rule wins over its register's: it has inherited the
        // register's unless it names one.
        WriteRegisterValue(index.parent(), value, field->mask, field->bitOffset, current, field->modifiedWriteValues);
    }
    return true;
}

// Works out the word to write so that the register ends up as close to the wanted value as its
// rule permits. Take mask 0xF0, shift 4, value 0x3 and current 0xA5, which give d = 0x30. A plain
// modify writes 0x35. One-to-clear computes 0xA5 & ~0x30 = 0x85 and then keeps 0x80: a 1 just
// where a set bit has to go.
U64 CRegistersDataModel::ComputeWriteValue(U64 value, U64 mask, U32 shift, U64 current, U32 rule)
{
    const U64 d = mask & RegShiftLeft(value, shift);
    U64 result = 0;
    switch (rule) {
    case MWV_ONE_TO_CLEAR: result = current & ~d; break;
    case MWV_ONE_TO_SET: result = current | d; break;
    case MWV_ONE_TO_TOGGLE: result = current ^ d; break;
    case MWV_ZERO_TO_CLEAR: result = current & d; break;
    case MWV_ZERO_TO_SET: result = current | ~d; break;
    case MWV_ZERO_TO_TOGGLE: result = current ^ ~d; break;
    // MWV_CLEAR and MWV_SET ignore the entered value; the mask alone decides the bits.
    case MWV_CLEAR: result = current & ~mask; break;
    case MWV_SET: result = current | mask; break;
    // Plain modify keeps the current bits outside the mask and leaves at once, as it needs no
    // neutral bits.
    default: return d | (current & ~mask);
    }
    // With a full mask there are no other bits to protect.
    if (mask == U64_ALL_ONES)
        return result;
    // A field edit leaves the other bits alone: they get the value that has
    // no effect under the rule (0 where writing 1 acts, 1 where 0 acts).
    switch (rule) {
    case MWV_ONE_TO_CLEAR:
    case MWV_ONE_TO_TOGGLE:
        return result & mask;
    case MWV_ZERO_TO_CLEAR:
    case MWV_ZERO_TO_TOGGLE:
        return result | ~mask;
    // The two to-set rules need no correction: outside the mask, one-to-set rewrites the current
    // bits, and zero-to-set has ones there already.
    default:
        return result;
    }
}

bool CRegistersDataModel::WriteRegisterValue(const QModelIndex& registerIndex, U64 value, U64 mask, U32 shift,
                                             U64 current, U32 rule)
{
    const CRegister* reg = AsRegister(ItemOf(registerIndex));
    // The old value is brought down to bit 0 to be comparable with the entered one: current 0xA5
    // with mask 0xF0 and shift 4 gives 0xA.
    if (!reg || !CheckWriteConstraint(reg, value, RegShiftRight(current & mask, shift)))
        return false;
    const U64 written = ComputeWriteValue(value, mask, shift, current, rule);
    const QModelIndex parentIndex = registerIndex.parent();
    // The new state is set before the command goes out, and stays set whatever the command
    // returns.
    if (parentIndex.isValid())
        SetItemRoleRecursive(parentIndex, UpdateStateRole, ITEM_DATA_REQUESTED, true, true);
    // The order decides the route: a memory-mapped register is written by address even if it has
    // an id, and the name is used when there is neither.
    if (IsMemoryMappedRegister(reg))
        return WriteMemoryMappedRegister(reg, written);
    if (!reg->id.isEmpty())
        return WriteRegisterById(reg, written);
    return WriteRegisterByName(reg, written);
}

namespace {

QString CommandNumberText(U64 value)
{
    return FormatHexValue(value, 0, true, false, false);
}

} // namespace

bool CRegistersDataModel::WriteRegisterById(const CRegister* reg, U64 value)
{
    // The command text has to be prepared before the command runs; the other two writers keep the
    // same order.
    FormatCommandEcho(kCommandSetReg, reg->id, CommandNumberText(value));
    return ExecuteCommand(kCommandSetReg) == 0;
}

bool CRegistersDataModel::WriteRegisterByName(const CRegister* reg, U64 value)
{
    FormatCommandEcho(kCommandSetReg, reg->name, CommandNumberText(value));
    return TriggerCommandAction(kCommandSetReg) == 0;
}

bool CRegistersDataModel::WriteMemoryMappedRegister(const CRegister* reg, U64 value)
{
    U64 address = 0;
    if (!GetItemAddress(reg, &address))
        return false;
    const U64 bytes = reg->size / 8;
    // Sizes are in bits, so 32 gives 4 bytes and the U32 command. 64 bits and more use the U64
    // command, while 24 bits give 3 bytes, match no command and write nothing.
    const int command = bytes >= 8 ? kCommandWriteU64
        : bytes == 4               ? kCommandWriteU32
        : bytes == 2               ? kCommandWriteU16
        : bytes == 1               ? kCommandWriteU8
                                   : -1;
    if (command < 0)
        return false;
    FormatCommandEcho(command, CommandNumberText(address), CommandNumberText(value));
    TriggerCommandAction(command);
    // True means the command was triggered; unlike in the two writers above, its result is not
    // part of the answer.
    return true;
}
