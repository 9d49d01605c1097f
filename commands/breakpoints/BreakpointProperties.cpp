/*
 * Decides whether a code breakpoint hit halts, and turns the breakpoint record into text for
 * windows and files. A record starts with defaults that also serve as the mark for an unset field
 * when two records are merged. Checking the task filter leaves the record unchanged, but
 * evaluating the condition stores the last value in it, so the same record must be evaluated at
 * each hit, not a fresh copy. The plain text colour is shared by all records and is captured on
 * construction or description.
 */
#include "commands/breakpoints/BreakpointProperties.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "commands/BreakpointEnums.h"
#include "commands/CommandLayerServices.h"
#include "foundation/ColorFontTables.h"
#include "foundation/ColorLightness.h"
#include "foundation/FoundationServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/SourceLocation.h"
#include "target/CDevice.h"

#include <QColor>

#include <optional>

namespace {

QRgb g_plainTextColor = 0;
bool g_plainTextColorCaptured = false;

void CaptureDescriptionColor()
{
    if (g_plainTextColorCaptured)
        return;
    // Black until a window framework gives its palette; taken once then.
    const RgbaColor palette = Foundation().PaletteTextColor();
    // The alpha byte is forced to opaque. While the palette is invalid the flag stays false, so
    // the next construction or description tries again and black serves until then.
    g_plainTextColor = palette.IsValid() ? palette.Argb() | 0xFF000000u : 0xFF000000u;
    g_plainTextColorCaptured = palette.IsValid();
}

bool TargetConnected()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

// Appends one piece; a coloured piece also gets its range.
void AppendPiece(QString& text, QList<TextColorRange>* ranges, const QString& piece, QRgb color, bool plain)
{
    // The range starts at the length of the text so far, so it must be recorded before the piece
    // is appended. A piece in the plain colour gets no range; alpha is ignored in that comparison.
    if (!plain && ranges && (color & 0xFFFFFFu) != (g_plainTextColor & 0xFFFFFFu))
        ranges->append({int(text.size()), int(piece.size()), U32(color & 0xFFFFFFu)});
    text += piece;
}

} // namespace

int TargetAddressDigits()
{
    const CDevice* device = CDevice::Current();
    const U32 size = device ? device->GetTargetAddressSize() : 0;
    return int(size) * 2;
}

BP_PROPERTIES::BP_PROPERTIES()
{
    CaptureDescriptionColor();
}

BP_PROPERTIES BP_PROPERTIES::ConstructAt(U64 address, BP_STATES state, BP_TYPES permittedType)
{
    BP_PROPERTIES record;
    record.Address = address;
    record.State = state;
    record.PermittedType = permittedType;
    return record;
}

BP_PROPERTIES BP_PROPERTIES::ConstructOnSrcLoc(const CSrcLoc& location)
{
    BP_PROPERTIES record;
    record.SrcLoc = location;
    return record;
}

void BP_PROPERTIES::MergeDefaults(const BP_PROPERTIES& other)
{
    // A field deliberately set to its default cannot be told from an unset one: a SkipCount of 0
    // here takes the other record's 3.
    const BP_PROPERTIES defaults;
    if (Address == defaults.Address)
        Address = other.Address;
    if (State == defaults.State)
        State = other.State;
    if (PermittedType == defaults.PermittedType)
        PermittedType = other.PermittedType;
    if (Condition.isEmpty())
        Condition = other.Condition;
    if (TriggerOnChange == defaults.TriggerOnChange)
        TriggerOnChange = other.TriggerOnChange;
    if (ReloadSkip == defaults.ReloadSkip)
        ReloadSkip = other.ReloadSkip;
    if (SkipCount == defaults.SkipCount)
        SkipCount = other.SkipCount;
    if (TaskName.isEmpty())
        TaskName = other.TaskName;
    if (ConsoleMsg.isEmpty())
        ConsoleMsg = other.ConsoleMsg;
    if (PopupMsg.isEmpty())
        PopupMsg = other.PopupMsg;
    if (ScriptCallback.isEmpty())
        ScriptCallback = other.ScriptCallback;
}

BP_PROPERTIES BP_PROPERTIES::CopyAtAddress(U64 address)
{
    // Changes this record first, then returns a copy of it. The location is cleared because a
    // valid one takes precedence over the address in the text methods.
    Address = address;
    SrcLoc = CSrcLoc{};
    return *this;
}

BP_CONDITION BP_PROPERTIES::GetCondition() const
{
    return {Condition, TaskName, TriggerOnChange, ReloadSkip, SkipCount};
}

BP_ACTIONS BP_PROPERTIES::GetActions() const
{
    return {ConsoleMsg, PopupMsg, ScriptCallback};
}

QString BP_PROPERTIES::GetDisplayLocation() const
{
    if (SrcLoc.IsValid()) {
        const ELF_SYM_HANDLE function = GetFunctionAtSourceLoc(SrcLoc);
        // The function name is used only when the line's address is the function's own address; a
        // breakpoint further down in the body shows its file and line instead.
        if (function != 0 && GetSymbolAddress(function, true) == GetSourceLineAddr(SrcLoc))
            return GetSymbolDisplayName(function, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS);
        return SrcLocToString(SrcLoc);
    }
    return FormatHexValue(Address, TargetAddressDigits(), false, true, false);
}

QString BP_PROPERTIES::GetLocationText() const
{
    if (SrcLoc.IsValid())
        return SrcLocToNumberText(SrcLoc);
    const int digits = TargetAddressDigits();
    // Uses 8 digits while the address size is unknown, so 0x1234 is then written as 0x00001234.
    return FormatHexValue(Address, digits ? digits : 8, true, false, false);
}

QString BP_PROPERTIES::GetDescription(QList<TextColorRange>* ranges) const
{
    CaptureDescriptionColor();
    const QRgb word = ShiftColorLightness(RgbaColor::FromArgb(g_plainTextColor), 110).Argb();
    const QRgb value = QColor::fromRgba(Foundation().ApplicationColor(COLOR_SYNTAX_KEYWORD).Argb()).darker(115).rgb();
    QString text;
    const auto piece = [&](const QString& t, QRgb color) { AppendPiece(text, ranges, t, color, false); };
    // The comma goes in only after earlier text, and as plain text so that it gets no range.
    const auto separator = [&] {
        if (!text.isEmpty())
            AppendPiece(text, ranges, QStringLiteral(", "), 0, true);
    };
    // Condition, task and skip count read as one phrase, such as "When x>3 in task Idle and 2
    // skipped"; a skip count of 2 alone gives "Skip 2". The later parts are set off by commas.
    if (!Condition.isEmpty()) {
        piece(QStringLiteral("When"), word);
        piece(QStringLiteral(" ") + Condition, value);
        if (TriggerOnChange)
            piece(QStringLiteral(" changes"), value);
    }
    if (!TaskName.isEmpty()) {
        piece(text.isEmpty() ? QStringLiteral("Task ") : QStringLiteral(" in task "), word);
        piece(TaskName, value);
    }
    if (SkipCount > 0) {
        if (!text.isEmpty()) {
            piece(QStringLiteral(" and "), word);
            piece(QString::number(SkipCount) + QStringLiteral(" skipped"), value);
        } else {
            piece(QStringLiteral("Skip ") + QString::number(SkipCount), value);
        }
        if (ReloadSkip)
            piece(QStringLiteral(" (reload)"), value);
    }
    if (!ScriptCallback.isEmpty()) {
        separator();
        piece(QStringLiteral("call "), word);
        piece(ScriptCallback, value);
    }
    if (!ConsoleMsg.isEmpty() || !PopupMsg.isEmpty()) {
        separator();
        piece(QStringLiteral("show "), word);
        piece(QStringLiteral("message"), value);
    }
    const bool connected = TargetConnected();
    // With a connected target the actual implementation is shown unless it is hard; without one
    // the permitted type is shown unless any is allowed.
    if (connected && ActualType != BP_TYPE_HARD) {
        separator();
        piece(QStringLiteral("Type="), word);
        piece(BreakpointTypeDisplayText(ActualType), value);
    }
    if (!connected && PermittedType != BP_TYPE_ANY) {
        separator();
        piece(QStringLiteral("Type="), word);
        piece(BreakpointTypeDisplayText(PermittedType), value);
    }
    if (!Source.isEmpty()) {
        separator();
        piece(Source, word);
    }
    return text;
}

bool BP_PROPERTIES::MatchesTaskFilter() const
{
    if (TaskName.isEmpty())
        return true;
    // Without a task list every hit is in the task the filter names.
    const std::optional<U32> current = CommandLayer().RefreshedRunningTaskId();
    if (!current)
        return true;
    bool isNumber = false;
    // Base 0 follows C notation, so "0x10" means task id 16. Text that reads as a number is never
    // looked up as a task name.
    const U32 number = TaskName.trimmed().toUInt(&isNumber, 0);
    if (isNumber)
        return number == *current;
    // A name no task has matches no task rather than whichever runs.
    const std::optional<U32> named = CommandLayer().TaskIdOfName(TaskName);
    return named && *named == *current;
}

bool BP_PROPERTIES::EvaluateCondition()
{
    if (Condition.isEmpty())
        return true;
    CExpression expression;
    // A condition that does not compile logs a warning and halts at each hit, whereas one that
    // compiles but fails to evaluate does not halt.
    if (expression.Compile(Condition) < 0) {
        WriteLogWarning(QStringLiteral("error: ") + expression.GetErrorText());
        return true;
    }
    WriteLogVerbose(QStringLiteral("Evaluating BP condition: ") + Condition);
    if (expression.Evaluate(ExpressionContext::Current()) < 0) {
        WriteLogWarning(QStringLiteral("error: ") + expression.GetErrorText());
        return false;
    }
    const CSymbol result = expression.GetResult();
    if (!result.IsValid())
        return true;
    bool ok = false;
    const U64 read = result.GetUnsignedValue(&ok, false);
    if (!ok)
        return true;
    // Only the low 32 bits count. This also keeps a stored value from ever equalling the 64-bit
    // all ones that mark "no value yet".
    const U64 current = read & 0xFFFFFFFFu;
    WriteLogVerbose(QStringLiteral("result: ") + QString::number(current));
    if (TriggerOnChange) {
        // The first evaluation only records a baseline. Successive values 5, 5 and 7 give no halt,
        // no halt, then a halt.
        if (LastCondValue == ~U64(0)) {
            LastCondValue = current;
            return false;
        }
        const bool changed = current != LastCondValue;
        LastCondValue = current;
        return changed;
    }
    LastCondValue = current;
    return current != 0;
}
