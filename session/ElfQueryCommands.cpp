// Queries on the loaded program file from scripts and the console: its
// lowest address, entry point, main function, byte order, an expression
// over its symbols, and the reader's configuration word.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SrcLoc.h"
#include "symbols/CExpression.h"
#include "target/CoreModule.h"

#include <QTextStream>

namespace {

// The report of one evaluation, as the information log shows it. Figures
// after the decimal line are hexadecimal and say so.
QString ExpressionReport(const CExpression& expression, int size)
{
    // The same rule of 112 dashes frames the expression text and closes the report.
    const QString rule(112, QLatin1Char('-'));
    const CSymbol result = expression.GetResult();
    QString text;
    QTextStream out(&text);
    out << rule << '\n' << expression.GetText() << '\n' << rule << '\n';
    out << "value as double: " << result.GetFloatValue(nullptr) << '\n';
    // Read once for both number lines. The cast to unsigned makes the hexadecimal line show a
    // negative value in two's complement: -1 prints as 0xffffffffffffffff.
    const I64 value = result.GetSignedValue(nullptr);
    out << "value as dec int: " << value << '\n';
    out << "value as hex int: 0x" << QString::number(quint64(value), 16) << '\n';
    const QByteArray bytes = result.GetValueBytes();
    out << "value bytes: " << FormatHexBytes(bytes) << (bytes.isEmpty() ? "" : " ") << '\n';
    out << "data location: " << result.GetLocationText(false) << '\n';
    out << "data type: " << expression.GetResultTypeName() << '\n';
    // The report counts a size of 0 as an error as well, whereas the command itself fails only
    // below 0. An expression of size 0 therefore logs its error text and still returns a value.
    if (size < 1) {
        out << "error code: " << size << '\n';
        out << "error: " << expression.GetErrorText() << '\n';
    } else {
        out << "byte size: 0x" << QString::number(size, 16) << '\n';
    }
    out << rule;
    return text;
}

} // namespace

void CSessionHandlers::OnActionElfGetBaseAddrTriggered()
{
    if (CheckCommandArgumentCount(CommandId::ElfGetBaseAddr, -1))
        SetCommandResult(CommandId::ElfGetBaseAddr, I64(Core::GetProgramImageLowestRun()));
}

void CSessionHandlers::OnActionElfGetEntryPointPCTriggered()
{
    if (CheckCommandArgumentCount(CommandId::ElfGetEntryPointPC, -1))
        SetCommandResult(CommandId::ElfGetEntryPointPC, I64(GetProgramEntryPoint()));
}

void CSessionHandlers::OnActionElfGetEntryFuncPCTriggered()
{
    if (CheckCommandArgumentCount(CommandId::ElfGetEntryFuncPC, -1))
        SetCommandResult(CommandId::ElfGetEntryFuncPC, I64(GetMainFunctionAddr()));
}

void CSessionHandlers::OnActionElfGetEndianessTriggered()
{
    // Folds the reader's answer to two values: 1 stays 1, and anything else is returned as 0.
    if (CheckCommandArgumentCount(CommandId::ElfGetEndianess, -1))
        SetCommandResult(CommandId::ElfGetEndianess, GetProgramEndianness() == 1 ? 1 : 0);
}

void CSessionHandlers::OnActionElfSetConfigTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ElfSetConfig, -1))
        return;
    bool ok = false;
    // Text that is not a number sets the word to 0 instead of raising an error. A larger number
    // keeps its low 32 bits, so 0x100000001 sets 1.
    const U64 word = ToUInt64CRules(GetSingleCommandArgument(CommandId::ElfSetConfig).trimmed(), &ok);
    SetProgramReaderConfigWord(ok ? U32(word) : 0);
}

void CSessionHandlers::OnActionElfGetExprValueTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ElfGetExprValue, -1))
        return;
    CExpression expression(GetSingleCommandArgument(CommandId::ElfGetExprValue));
    // Evaluate must run before the result is fetched; the size it returns also tells whether it
    // failed.
    const int size = expression.Evaluate(ExpressionContext::Current());
    const CSymbol result = expression.GetResult();
    // A result with neither a name nor a type text is taken as a parse failure. This check stands
    // before the report, so such an expression leaves nothing in the information log.
    if (result.GetName().isEmpty() && result.GetTypeDesc().GetFullTypeText().isEmpty()) {
        SetCommandError(CommandId::ElfGetExprValue, QStringLiteral("Error parsing expression"), QString());
        return;
    }
    // Logged before the size is tested, so a failed evaluation leaves its full report behind
    // besides the command error.
    WriteLogInfo(ExpressionReport(expression, size));
    if (size < 0) {
        SetCommandError(CommandId::ElfGetExprValue,
                        QStringLiteral("Error evaluating expression. ") + expression.GetErrorText(), QString());
        return;
    }
    // Scripts get the value as a signed integer; the double, the raw bytes and the type appear in
    // the log alone.
    SetCommandResult(CommandId::ElfGetExprValue, result.GetSignedValue(nullptr));
}
