/*
 * Keeps the list of sampled expressions, shows it as an editable table with statistics, and turns
 * a stored record into an expression's value. Each row owns its expression and the symbol it
 * evaluated to. UpdateSampleRanges gathers the memory the expressions read into merged ranges, and
 * raises a generation number that makes GetSampledProgram recompile a row's program on next use.
 * The current model, merged ranges, data size and type tables are file-wide state, so the free
 * functions work on the model constructed last. After rows are added or removed,
 * UpdateSampleRanges has to run before the ranges match them.
 */
#include "views/timeline/CDataSamplingSetupModel.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/ElfSymLoc.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"
#include "foundation/TypedValueText.h"
#include "symbols/CTypeDesc.h"
#include "symbols/ProgramGeneration.h"
#include "ui/AppIcons.h"
#include "ui/CModelViewWindow.h"
#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/DataSamplingStatistics.h"
#include "target/samples/SamplingStores.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Set by the constructor to the newest model and cleared when that model is destroyed, so users
// must allow for null.
CDataSamplingSetupModel* g_currentSetup = nullptr;
QList<ExprMemRange> g_mergedRanges;
U64 g_dataSize = 0;
U64 g_rangesGeneration = 1;
// Both tables are indexed by size in bytes and hold a base type code; 0 means no type of that size
// was entered.
U32 g_signedTypes[16] = {};
U32 g_unsignedTypes[16] = {};

// StatisticText shows "N/A" for a minimum change of plus this value and a maximum change of minus
// this value. Doubles of this magnitude lie far more than kNearlyEqual apart, so that comparison
// amounts to exact equality.
constexpr double kFloatLimit = 3.4028234663852886e38;
constexpr double kNearlyEqual = 1e-15;

CExpression& EmptyExpression()
{
    static CExpression empty;
    return empty;
}

// Indexed by column number, so the order must follow the COLUMN_ values and there must be an entry
// for each column below COLUMN_COUNT.
const char* const kSetupHeaders[] = {"Expression", "Type",    "Value",       "Min",        "Max",
                                     "Average",    "# Changes", "Min. Change", "Max. Change"};

bool IsFloatSymbol(const CSymbol& symbol)
{
    const U32 code = symbol.TypeDesc().GetBaseTypeCode();
    return symbol.TypeDesc().GetDeclarators().isEmpty() && (code == BT_FLOAT || code == BT_DOUBLE);
}

// The base type code the value is formatted with, 0 when none applies.
U32 PlainBaseType(const CSymbol& symbol)
{
    const CTypeDesc& type = symbol.TypeDesc();
    if (!type.GetDeclarators().isEmpty())
        return 0;
    return type.GetBaseTypeCode();
}

QString SampleWarning(const QString& reason, const QString& text)
{
    // A text of any length leaves room for the reason in the log's line.
    return QStringLiteral("Expression \"") + ElidedText(text) + QStringLiteral("\" cannot be graphed: ") + reason;
}

// The reason an evaluated expression cannot be sampled, or empty.
QString SamplingRefusal(const CExpression& expression, const CSymbol& symbol)
{
    static const QString notBase =
        QStringLiteral("the expression does not evaluate to a base type of size <= 8 bytes");
    // Checked first, so that the type and location tests below run on a valid symbol. A size of 8
    // bytes passes, 9 does not.
    if (!symbol.IsValid() || symbol.GetByteSize() > 8)
        return notBase;
    const U32 tag = symbol.TypeDesc().GetTypeTag();
    // Independent of the size test: a symbol of only 4 bytes is still refused if it has one of
    // these tags.
    if (tag == 19 || tag == 2 || tag == 23 || tag == 1 || symbol.GetEntryTag() == 0x2e)
        return notBase;
    if (expression.ContainsRegisterVariables())
        return QStringLiteral("the expression contains register variables");
    const ELF_SYM_LOC location = symbol.GetLocation();
    // A symbol with no location pieces counts as unknown. Otherwise both pieces looked at must be
    // of an accepted kind: one address piece passes, but an address followed by a piece of another
    // kind is refused.
    bool known = location.count > 0;
    for (U32 i = 0; i < location.count && i < 2; ++i) {
        const U32 kind = location.pieces[i].kind;
        known = known && (kind == ELF_LOC_CONST || kind == ELF_LOC_ADDR || kind == ELF_LOC_REG);
    }
    if (!known)
        return QStringLiteral("the expression contains at least one operand with an unknown data location");
    return {};
}

} // namespace

CDataSamplingSetupModel::CDataSamplingSetupModel(QObject* parent) : CTableModel(parent)
{
    setObjectName(QStringLiteral("DataSamplingSetupModel"));
    SetDataSampleTimeOrigin(0);
    g_currentSetup = this;
}

CDataSamplingSetupModel::~CDataSamplingSetupModel()
{
    ReleaseExpressions();
    // Only the model that is still current clears the pointer; destroying an older one must not
    // detach a newer one.
    if (g_currentSetup == this)
        g_currentSetup = nullptr;
}

CDataSamplingSetupModel* CDataSamplingSetupModel::Current()
{
    return g_currentSetup;
}

QModelIndex CDataSamplingSetupModel::index(int row, int column, const QModelIndex& parent) const
{
    // A row equal to the expression count is valid: it is the entry row below the last expression,
    // which has no element in m_items. Code that indexes m_items must rule it out first.
    if (parent.isValid() || row < 0 || row > GetExpressionCount() || column < 0 || column >= COLUMN_COUNT)
        return {};
    return createIndex(row, column, quintptr(row));
}

QModelIndex CDataSamplingSetupModel::parent(const QModelIndex&) const
{
    return {};
}

int CDataSamplingSetupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : GetExpressionCount() + 1;
}

int CDataSamplingSetupModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

bool CDataSamplingSetupModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid();
}

bool CDataSamplingSetupModel::removeRows(int, int, const QModelIndex&)
{
    return false;
}

Qt::ItemFlags CDataSamplingSetupModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = CTableModel::flags(index);
    // Expression cells can be edited in place, and on the entry row every column can, since text
    // typed anywhere there adds an expression.
    if (index.isValid() && (flags & Qt::ItemIsEnabled)
        && (index.column() == COLUMN_EXPRESSION || index.row() == GetExpressionCount()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant CDataSamplingSetupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT)
        return QString::fromLatin1(kSetupHeaders[section]);
    return CTableModel::headerData(section, orientation, role);
}

CExpression* CDataSamplingSetupModel::GetExpression(int row) const
{
    // Callers get a usable pointer for any row, the entry row included. The empty expression is
    // one shared object, so it must not be changed through this pointer; a real row's pointer
    // lasts only until that row is removed.
    if (row < 0 || row >= GetExpressionCount())
        return &EmptyExpression();
    return m_items[size_t(row)].expression.get();
}

CSymbol CDataSamplingSetupModel::GetExpressionSymbol(int row) const
{
    if (row < 0 || row >= GetExpressionCount())
        return {};
    return m_items[size_t(row)].symbol;
}

QString CDataSamplingSetupModel::GetExpressionText(int row) const
{
    return GetExpression(row)->GetText();
}

int CDataSamplingSetupModel::FindExpressionObject(const CExpression* expression) const
{
    // Matches by identity, so two rows with the same text stay distinct, whereas FindExpression
    // returns the first row with equal text.
    for (int row = 0; row < GetExpressionCount(); ++row) {
        if (m_items[size_t(row)].expression.get() == expression)
            return row;
    }
    return -1;
}

std::shared_ptr<const SampledExpressionProgram> CDataSamplingSetupModel::GetSampledProgram(int row) const
{
    if (row < 0 || row >= GetExpressionCount())
        return nullptr;
    const Item& item = m_items[size_t(row)];
    const U64 generation = CurrentProgramGeneration();
    // The program depends on the merged ranges and on the loaded program's symbols, so a change in
    // either generation recompiles it. The stamps are stored whatever Compile returns: a null
    // result is kept too and not tried again for each sample.
    if (item.programRanges != g_rangesGeneration || item.programGeneration != generation) {
        item.programRanges = g_rangesGeneration;
        item.programGeneration = generation;
        item.program = SampledExpressionProgram::Compile(*item.expression, g_mergedRanges);
    }
    return item.program;
}

int CDataSamplingSetupModel::FindExpression(const QString& text) const
{
    for (int row = 0; row < GetExpressionCount(); ++row) {
        if (m_items[size_t(row)].expression->GetText() == text)
            return row;
    }
    return -1;
}

// Returns false only for an expression that is too complex. One refused for another reason is
// logged but still gets its row. No model signal is sent and the merged ranges are left alone, so
// both are up to the caller.
bool CDataSamplingSetupModel::AddSampledExpression(const QString& text)
{
    Item item;
    item.expression = std::make_unique<CExpression>(text);
    item.expression->Evaluate(ExpressionContext::Current());
    // Kept, it would be evaluated for every sample and written to the
    // per-user file.
    if (item.expression->IsTooComplex()) {
        WriteLogWarning(SampleWarning(item.expression->GetErrorText(), text));
        return false;
    }
    CSymbol symbol = item.expression->GetResult();
    const bool valid = symbol.IsValid();
    const QString refusal = SamplingRefusal(*item.expression, symbol);
    symbol.SetName(text);
    if (valid)
        symbol.MarkAsRoot();
    if (!refusal.isEmpty())
        WriteLogWarning(SampleWarning(refusal, text));
    item.symbol = symbol;
    // Has to come after Evaluate, which is what reads memory, and before the item is moved into
    // the list.
    item.ranges = item.expression->GetRangesRead();
    m_items.push_back(std::move(item));
    return true;
}

void CDataSamplingSetupModel::RemoveExpression(int row)
{
    if (row >= 0 && row < GetExpressionCount())
        m_items.erase(m_items.begin() + row);
}

void CDataSamplingSetupModel::ReleaseExpressions()
{
    m_items.clear();
}

void CDataSamplingSetupModel::Clear()
{
    // The list is emptied between BeginReset and EndReset, so views do not hold on to indexes of
    // rows that are gone. Raising the generation marks programs compiled for the old ranges as
    // stale.
    ClearCache(0);
    BeginReset();
    SetDataSampleTimeOrigin(0);
    ReleaseExpressions();
    g_mergedRanges.clear();
    g_dataSize = 0;
    ++g_rangesGeneration;
    EndReset();
}

void CDataSamplingSetupModel::Reset()
{
    // Keeps the expressions and their ranges; only the time base starts afresh, and views are told
    // to read their cells again.
    SetDataSampleTimeOrigin(0);
    EmitDataChanged(QModelIndex(), QModelIndex());
}

int CDataSamplingSetupModel::DisplayFormatOfRow(int row) const
{
    auto* window = qobject_cast<CModelViewWindow*>(QObject::parent());
    if (!window)
        return 0;
    // A row's own format, stored under column 0, wins over the window's. A stored 0 counts as not
    // set, and without a parent window the result is 0.
    const QVariant stored = CTableModel::data(index(row, 0), DisplayFormatRole);
    if (stored.isValid() && stored.toInt() != 0)
        return stored.toInt();
    return window->GetDisplayFormat();
}

QString CDataSamplingSetupModel::FormatSampledValue(int row, double value, bool grouped) const
{
    if (row < 0 || row >= GetExpressionCount())
        return {};
    const int format = DisplayFormatOfRow(row);
    const CSymbol& symbol = m_items[size_t(row)].symbol;
    const U64 size = symbol.GetByteSize();
    const U32 code = PlainBaseType(symbol);
    if (IsFloatSymbol(symbol) && code == BT_FLOAT)
        return FormatFloatValue(float(value), format, 0, true, grouped);
    if (IsFloatSymbol(symbol))
        return FormatDoubleValue(value, format, 0, true, grouped);
    U32 typeCode = code;
    // Types without a usable integer code, such as pointers, are formatted as the integer of their
    // size: a 4-byte pointer has code 0 and takes the table entry for size 4. This relies on
    // UpdateBaseTypeTables having filled the tables.
    if (typeCode == 0 || typeCode > BT_ULONGLONG)
        typeCode = BaseTypeOfSize(size, symbol.TypeDesc().IsSigned());
    // Negative values keep their two's-complement bits.
    const U64 bits = value < 0 ? U64(I64(value)) : U64(value);
    // The formatter is given the address of all 64 bits and the type tells how to read them. For
    // -2.0 they are 0xFFFFFFFFFFFFFFFE, whose low four bytes read as a signed 32-bit -2. A
    // fraction is cut off: 3.7 becomes 3.
    return FormatTypedValue(&bits, symbol.GetElfClass(), typeCode, format, 0, true, grouped);
}

QString CDataSamplingSetupModel::StatisticText(int row, int column) const
{
    const double value = DataGraphStatistic(row, unsigned(column));
    switch (column) {
    case COLUMN_AVERAGE: {
        const double whole = std::round(value);
        // A whole average is printed as an integer, 12 rather than a floating-point text, while
        // 12.5 takes the line below. The 9.2e18 bound keeps the cast within I64, whose maximum is
        // about 9.22e18.
        if (std::fabs(value - whole) <= kNearlyEqual && std::fabs(whole) < 9.2e18)
            return FormatInt64Grouped(I64(whole), true);
        return FormatDoubleGrouped(value);
    }
    case COLUMN_CHANGES:
        return FormatDoubleGrouped(value);
    case COLUMN_MIN_CHANGE:
        if (std::fabs(value - kFloatLimit) <= kNearlyEqual)
            return QStringLiteral("N/A");
        return FormatSampledValue(row, value, true);
    case COLUMN_MAX_CHANGE:
        if (std::fabs(value + kFloatLimit) <= kNearlyEqual)
            return QStringLiteral("N/A");
        return FormatSampledValue(row, value, true);
    default:
        return FormatSampledValue(row, value, true);
    }
}

QVariant CDataSamplingSetupModel::data(const QModelIndex& index, int role) const
{
    const bool addRow = index.isValid() && index.row() == GetExpressionCount();
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // Also guards the m_items access below, as the entry row has no item.
        if (!index.isValid() || addRow)
            return {};
        if (column == COLUMN_EXPRESSION)
            return GetExpressionText(row);
        if (column == COLUMN_TYPE) {
            const CSymbol& symbol = m_items[size_t(row)].symbol;
            return symbol.IsValid() ? QVariant(symbol.GetTypeName()) : CTableModel::data(index, role);
        }
        return StatisticText(row, column);
    case Qt::EditRole:
        if (index.isValid() && !addRow && column == COLUMN_EXPRESSION)
            return GetExpressionText(row);
        return CTableModel::data(index, role);
    case Qt::DecorationRole:
        if (addRow && column == COLUMN_EXPRESSION)
            return GetIcon(QStringLiteral("control-000-small.png"));
        return {};
    case Qt::FontRole:
        if (auto* window = qobject_cast<CModelViewWindow*>(QObject::parent()))
            return window->GetColumnFont(column);
        return CTableModel::data(index, role);
    case ValueRole:
        // Gives the raw number behind the text, so the "N/A" limits appear here as plain values.
        if (column >= COLUMN_VALUE && column <= COLUMN_MAX_CHANGE)
            return DataGraphStatistic(row, unsigned(column));
        return CTableModel::data(index, role);
    case EntryRowRole:
        return addRow;
    case ToolTipTitleColumnRole:
        return 0;
    default:
        return CTableModel::data(index, role);
    }
}

bool CDataSamplingSetupModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Qt::EditRole && index.isValid()) {
        const QString text = value.toString();
        // The entry row itself never changes: its text becomes a Window.Add command and false is
        // returned. Empty text adds nothing.
        if (index.row() == GetExpressionCount()) {
            if (!text.isEmpty())
                ExecuteCommand(CommandId::WindowAdd, QStringLiteral("Data Sampling"), text);
            return false;
        }
        if (index.column() == COLUMN_EXPRESSION) {
            // Taken as a copy before the commands run, because the row it came from is removed by
            // the first of them. A changed expression is thus a removal by old text followed by an
            // add; unchanged text falls through to the base class.
            const QString old = GetExpressionText(index.row());
            if (text != old) {
                ExecuteCommand(CommandId::WindowRemove, QStringLiteral("Data Sampling"), old);
                ExecuteCommand(CommandId::WindowAdd, QStringLiteral("Data Sampling"), text);
                return true;
            }
        }
    }
    return CTableModel::setData(index, value, role);
}

// ---- Module services

QList<ExprMemRange> MergeSampleRanges(QList<ExprMemRange> ranges)
{
    ranges.removeIf([](const ExprMemRange& range) { return range.size == 0; });
    // Sorting by address lets one pass merge everything, since each range can then only touch or
    // overlap the last merged one.
    std::sort(ranges.begin(), ranges.end(),
              [](const ExprMemRange& a, const ExprMemRange& b) { return a.address < b.address; });
    QList<ExprMemRange> merged;
    for (const ExprMemRange& range : ranges) {
        // An end past the top of the address space is capped: 0xFFFFFFFFFFFFFFF0 plus 0x20 wraps
        // to 0x10, so the end becomes 0xFFFFFFFFFFFFFFFF.
        const U64 end = range.address + range.size < range.address ? ~U64(0) : range.address + range.size;
        if (!merged.isEmpty()) {
            ExprMemRange& last = merged.last();
            const U64 lastEnd = last.address + last.size < last.address ? ~U64(0) : last.address + last.size;
            // Equality joins ranges that merely touch: 0x100 and 0x104 of 4 bytes each become
            // 0x100 of 8. The larger end is kept because a range may lie wholly inside the last
            // one.
            if (range.address <= lastEnd) {
                last.size = std::max(lastEnd, end) - last.address;
                continue;
            }
        }
        merged << ExprMemRange{range.address, end - range.address};
    }
    return merged;
}

void UpdateSampleRanges(CDataSamplingSetupModel* model)
{
    QList<ExprMemRange> ranges;
    U64 size = 0;
    for (int row = 0; model && row < model->GetExpressionCount(); ++row) {
        for (const ExprMemRange& range : model->GetExpression(row)->GetRangesRead()) {
            if (range.size == 0)
                continue;
            ranges << range;
            // Summed before merging, so shared memory counts once per reader: two expressions
            // reading the same 4 bytes give a data size of 8 but one merged range of 4. A null
            // model leaves the ranges empty and the size 0.
            size += range.size;
        }
    }
    g_mergedRanges = MergeSampleRanges(ranges);
    g_dataSize = size;
    ++g_rangesGeneration;
}

U64 GetSampleRangesGeneration()
{
    return g_rangesGeneration;
}

QList<ExprMemRange> GetMergedSampleRanges()
{
    return g_mergedRanges;
}

U64 GetSampleDataSize()
{
    return g_dataSize;
}

void UpdateBaseTypeTables()
{
    // The sizes follow the program's ELF class (32-bit until one is known).
    U64 elfClass = 1;
    CDataSamplingSetupModel* model = g_currentSetup;
    for (int row = 0; model && row < model->GetExpressionCount(); ++row) {
        // The first row with a nonzero ELF class decides for all.
        if (const U32 known = model->GetExpressionSymbol(row).GetElfClass()) {
            elfClass = known;
            break;
        }
    }
    for (U32 code = BT_CHAR; code <= BT_ULONGLONG; ++code) {
        const TypedValueTypeInfo info = QueryTypedValueType(elfClass, code);
        // Keeps the size within the 16-element tables. When several types share a size and
        // signedness, the highest code wins because it is written last.
        if (info.size <= 0 || info.size >= 16)
            continue;
        (info.isSigned ? g_signedTypes : g_unsignedTypes)[info.size] = code;
    }
}

U32 BaseTypeOfSize(U64 size, bool isSigned)
{
    if (size >= 16)
        return 0;
    return (isSigned ? g_signedTypes : g_unsignedTypes)[size];
}

double GetSampledExpressionValue(CExpression* expression, U64 record)
{
    if (!expression || expression->GetText().isEmpty())
        return 0;
    const U32 recordSize = kvb_samples::RecordSize();
    const U8* bytes = kvb_samples::RecordData(record);
    // Eight bytes of the record size are not counted as sample data: a 12-byte record leaves 4,
    // and one of 8 bytes or fewer leaves none.
    const U64 size = bytes && recordSize > 8 ? U64(recordSize - 8) : 0;
    if (const CDataSamplingSetupModel* model = g_currentSetup) {
        // An expression that is not one of the model's rows is looked up as -1 and yields no
        // program. It is then evaluated in full below, as is a row whose program is null.
        if (const auto program = model->GetSampledProgram(model->FindExpressionObject(expression)))
            return program->Evaluate(bytes, size);
    }
    return SampledExpressionProgram::EvaluateInFull(*expression, g_mergedRanges, size ? bytes : nullptr, size);
}

double GetDataGraphStatistic(int row, unsigned kind)
{
    // The kind is a column number of the setup table, as passed by data() and StatisticText.
    return DataGraphStatistic(row, kind);
}
