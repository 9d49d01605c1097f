/*
 * Presents the frames of the shared CCallStack as a flat table, with a closing row that gives the
 * reason the unwinding stopped. The row count comes from the remembered frame count and not from
 * the live list, so the two can differ for a while and code that indexes the list checks its size
 * first. Parameter texts are built ahead by UpdateParameterTexts and joined to the function name
 * when the view asks for it. The window writes the remembered values and brackets a change of the
 * row count with a reset.
 */
#include "views/callstack/CCallStackDataModel.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "symbols/FrameParameters.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"
#include "ui/CModelViewWindow.h"

namespace {

const QString kNotAvailable = QStringLiteral("N/A");

QString HexText(U64 value)
{
    return FormatHexValue(value, Core::GetAddressHexDigits(), false, true, true);
}

// This is the live list, which may already be shorter than the rows the view knows. Check an index
// that comes from a row against its size.
const QList<CCallFrame>& Frames()
{
    return CCallStack::Instance()->GetFrames();
}

} // namespace

// For example 9 gives 1, 10 gives 2, 999 gives 3 and 1000 gives 4. The result is a minimum width
// for QString::arg, which pads but does not cut, so 12345 still prints all five digits.
int CallStackColumnWidth(U64 value)
{
    if (value <= 9)
        return 1;
    if (value < 100)
        return 2;
    if (value < 1000)
        return 3;
    return 4;
}

CCallStackDataModel::CCallStackDataModel(QObject* ownerObject) : CTableModel(ownerObject)
{
    setObjectName(QStringLiteral("CallStackDataModel"));
    LoadIcons();
}

CCallStackDataModel::~CCallStackDataModel() = default;

// Also called by the window when a colour changes, so it must be able to run again and replace the
// pixmaps.
void CCallStackDataModel::LoadIcons()
{
    m_currentArrow = GetPixmap(QStringLiteral("arrow-pc.png"));
    m_outerArrow = GetPixmap(QStringLiteral("arrow-pc-yellow.png"));
}

// The frames, the parameter texts and the remembered count go together inside one reset, so the
// view cannot ask for rows that have lost their frames. With the count at 0 and the unreadable
// flag off, rowCount is 0 and even the closing row disappears.
void CCallStackDataModel::Clear()
{
    ClearValueCache();
    BeginReset();
    CCallStack::Instance()->Clear();
    m_parameterTexts.clear();
    rememberedFrameCount = 0;
    rememberedContextUnreadable = false;
    rememberedFunction = 0;
    rememberedTask = 0;
    EndReset();
}

// With three frames, rows 0 to 2 are frames and row 3 is the closing one. Without frames, row 0
// qualifies if the context was unreadable. This must agree with rowCount, or a frame would be
// treated as the closing row.
bool CCallStackDataModel::IsStopReasonRow(int row) const
{
    if (rememberedFrameCount <= 0)
        return rememberedContextUnreadable && row == 0;
    return row == rememberedFrameCount;
}

void CCallStackDataModel::UpdateParameterTexts(bool firstOnly, bool emitChange)
{
    // A full update starts from an empty list, because the loop appends and the position in the
    // list is the frame number. With firstOnly the other frames keep the texts they have.
    if (!firstOnly)
        m_parameterTexts.clear();
    const bool names = SysVarIsOn(PREF_CALLSTACK_PARAM_NAMES);
    const bool values = SysVarIsOn(PREF_CALLSTACK_PARAM_VALUES);
    const bool types = SysVarIsOn(PREF_CALLSTACK_PARAM_TYPES);
    if (!names && !values && !types)
        return;
    // firstOnly limits the work to frame 0, and to nothing when the list is empty.
    const int frames = firstOnly ? qMin(1, int(Frames().size())) : int(Frames().size());
    for (int i = 0; i < frames; ++i) {
        QList<CSymbol> parameters;
        const int n = EvaluateFrameParameters(i, parameters);
        QString text;
        // With all three preferences on, an int a of 1 and an int b of 2 become "int a=1, int
        // b=2". A negative count skips this loop and is turned into "?" below.
        for (int j = 0; j < n; ++j) {
            const CSymbol& p = parameters[j];
            if (!text.isEmpty())
                text += QStringLiteral(", ");
            if (types)
                text += p.GetTypeName();
            if (names) {
                if (!text.isEmpty())
                    text += QLatin1Char(' ');
                text += p.GetName();
            }
            if (values) {
                if (!text.isEmpty())
                    text += names ? QLatin1Char('=') : QLatin1Char(' ');
                text += p.FormatValue(0, true);
            }
        }
        // The two special texts keep an evaluation that failed apart from a function without
        // parameters. FunctionText relies on the "?" to choose its form.
        if (n < 0)
            text = QStringLiteral("?");
        else if (n == 0)
            text = QStringLiteral("void");
        // Frame 0 is overwritten in place, or appended if there are no texts yet, so the positions
        // of the other frames do not shift.
        if (firstOnly) {
            if (m_parameterTexts.isEmpty())
                m_parameterTexts.append(text);
            else
                m_parameterTexts[0] = text;
            break;
        }
        m_parameterTexts.append(text);
    }
    if (emitChange)
        EmitDataChanged(QModelIndex(), QModelIndex());
}

// The rows follow the frame count of the last refresh, which changes only
// inside a reset: the call stack itself changes under the view (a halt
// trims it to frame 0, a pass publishes a new list) before the window
// hears of it.
int CCallStackDataModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The extra row belongs to the stop reason: five frames give six rows, and row 5 is the
    // closing one.
    if (rememberedFrameCount <= 0)
        return rememberedContextUnreadable ? 1 : 0;
    return rememberedFrameCount + 1;
}

int CCallStackDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CCallStackDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case COLUMN_FUNCTION:
            return QStringLiteral("Function");
        case COLUMN_STACK_FRAME:
            return QStringLiteral("Stack Frame");
        case COLUMN_SOURCE:
            return QStringLiteral("Source");
        case COLUMN_PC:
            return QStringLiteral("PC");
        case COLUMN_RETURN_ADDRESS:
            return QStringLiteral("Return Address");
        case COLUMN_STACK_USED:
            return QStringLiteral("Stack Used");
        default:
            break;
        }
    }
    return CTableModel::headerData(section, orientation, role);
}

// A function f is shown as "f (int a=1)" with parameters, "f (void)" without, and "f()" when they
// could not be evaluated. An empty text, as when all three parameter preferences are off, leaves
// the plain name. A frame beyond the list yields an empty text too, since QList::value returns a
// default there.
QString CCallStackDataModel::FunctionText(int frame) const
{
    const CCallFrame& f = Frames()[frame];
    const QString name = f.GetFunctionName();
    const QString p = m_parameterTexts.value(frame);
    if (f.ruleSource == 1)
        return name;
    if (p == QLatin1String("?"))
        return name + QStringLiteral("()");
    if (!p.isEmpty())
        return name + QStringLiteral(" (") + p + QLatin1Char(')');
    return name;
}

QString CCallStackDataModel::DisplayText(int row, int column) const
{
    const CCallStack* stack = CCallStack::Instance();
    if (IsStopReasonRow(row))
        return column == COLUMN_FUNCTION ? stack->FormatUnwindStopReason() : QString();
    // The live list may have been trimmed since the last refresh; such rows show as blank until
    // the window resets the model.
    if (row >= Frames().size())
        return {};
    const CCallFrame& f = Frames()[row];
    switch (column) {
    case COLUMN_FUNCTION:
        return FunctionText(row);
    case COLUMN_STACK_FRAME: {
        if (f.spState != 0)
            return kNotAvailable;
        // All rows pad to the width of the largest frame, so the sizes line up. With a largest
        // size of 128 the width is 3, and a frame of 16 bytes is printed with one leading space.
        // qMax keeps a negative size from becoming a huge unsigned number.
        const int width = CallStackColumnWidth(U64(qMax(0, stack->GetLargestFrameSize())));
        return QStringLiteral("%1").arg(f.frameSize, width) + QStringLiteral(" @ ") + HexText(f.sp);
    }
    case COLUMN_SOURCE:
        return f.GetSourceText();
    case COLUMN_PC:
        return f.pcState != 0 ? kNotAvailable : HexText(f.pc);
    case COLUMN_RETURN_ADDRESS:
        return f.GetReturnAddressText();
    case COLUMN_STACK_USED: {
        // The usage of row 0 sets the width for the whole column.
        const int width = CallStackColumnWidth(stack->GetStackUsage(0));
        return QStringLiteral("%1").arg(stack->GetStackUsage(row), width);
    }
    default:
        return {};
    }
}

QVariant CCallStackDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount() || index.column() < 0
        || index.column() >= COLUMN_COUNT)
        return {};
    const int row = index.row();
    const int column = index.column();
    const bool stopRow = IsStopReasonRow(row);
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(row, column);
    case Qt::DecorationRole: {
        // The arrow follows the selected frame, so whoever changes the selection must announce a
        // data change for it to move. Frame 0 and outer frames use different pixmaps.
        const int selected = CCallStack::Instance()->GetSelectedFrameIndex();
        if (column != COLUMN_FUNCTION || row != selected)
            return {};
        const QPixmap& arrow = selected == 0 ? m_currentArrow : m_outerArrow;
        return arrow.isNull() ? QVariant() : QVariant(arrow);
    }
    // Raw numbers, without the "N/A" handling of the display text: the PC is returned here even if
    // pcState marks it as unavailable.
    case ValueRole: {
        if (stopRow || row >= Frames().size())
            return {};
        const CCallFrame& f = Frames()[row];
        switch (column) {
        case COLUMN_PC:
            return qulonglong(f.pc);
        case COLUMN_RETURN_ADDRESS:
            return qulonglong(f.returnAddress);
        case COLUMN_STACK_USED:
            return qulonglong(CCallStack::Instance()->GetStackUsage(row));
        default:
            return {};
        }
    }
    // False for the closing row, which is how CCallStackItemDelegate knows to paint it across the
    // whole width.
    case RegularRowRole:
        return !stopRow;
    case ToolTipTitleColumnRole:
        return 0;
    default:
        return CTableModel::data(index, role);
    }
}
