/*
 * Turns texts and command arguments into data breakpoint records and back. ParseWatchpointLocation
 * decides what kind of location a text is, and its result steers ParseWatchpointArgs, since only a
 * number is followed by an address-mask argument. WatchpointMatchesArgs parses through the same
 * path and then compares the arguments that were given. A record with a non-empty Expression is
 * shown by that text, otherwise by its address. In both masks a set bit means that the bit is
 * ignored.
 */
#include "commands/breakpoints/WatchpointRecord.h"

#include "commands/ScriptConstants.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/NumberFormat.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/SourceLocation.h"
#include "commands/BreakpointEnums.h"
#include "commands/breakpoints/BreakpointProperties.h"
#include "commands/breakpoints/HexText.h"

#include <algorithm>
#include <cstring>

namespace {

// The field is cleared first and the text cut to one byte less than its size, so it stays
// null-terminated and no tail of an earlier, longer text remains. Longer expressions are shortened
// without notice.
void StoreExpression(WP& record, const QString& text)
{
    std::memset(record.Expression, 0, sizeof record.Expression);
    const QByteArray ascii = text.toLatin1().left(int(sizeof record.Expression) - 1);
    std::memcpy(record.Expression, ascii.constData(), size_t(ascii.size()));
}

// The address of an expression's value in the current frame; all ones when
// it names no memory (a constant, a register variable, nothing).
U64 ExpressionAddress(const QString& text, bool* isFunction)
{
    const CSymbol value = CExpression::EvaluateText(text, ExpressionContext::Current());
    if (isFunction)
        *isFunction = value.GetHandle() != 0 && IsFunctionSym(value.GetHandle());
    return value.IsValid() ? value.GetAddress() : ~U64(0);
}

// Takes the wide integer so that a script value is tested before it is cast to the enum. The range
// test relies on the access types being numbered without gaps.
bool IsKnownAccessType(I64 value)
{
    return value >= AT_READ_ONLY && value <= AT_NO_ACCESS;
}

bool IsKnownAccessSize(I64 value)
{
    return value == AW_ANY || value == AW_BYTE || value == AW_HALF_WORD || value == AW_WORD;
}

QString Hex(U64 value)
{
    return FormatHexValue(value, 0, true, false, false);
}

} // namespace

WP InvalidWatchpoint()
{
    WP record;
    std::memset(&record, 0, sizeof record);
    // All ones ignores the whole data value, so a fresh record has no value condition; a zero mask
    // would ask for an exact match with Data.
    record.DataMask = ~U64(0);
    record.State = BP_STATE_UNKNOWN;
    record.AccessType = AT_WRITE_ONLY;
    record.AccessWidth = AW_ANY;
    return record;
}

// Records from ParseWatchpointArgs still carry the unknown state, so they fail this test until a
// state is set.
bool IsWatchpointValid(const WP& record)
{
    return record.State != BP_STATE_UNKNOWN && record.Addr != ~U64(0);
}

int ParseWatchpointLocation(const QString& text, WP& record)
{
    const QString trimmed = text.trimmed();
    U64 number = 0;
    const bool prefixed = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // A text without "0x" names a variable first: "abc" is the variable abc
    // when the program has one, and the number 0xABC only otherwise.
    if (prefixed && ReadHexNumber(trimmed, &number)) {
        record.Addr = number;
        return 0;
    }
    if (!trimmed.isEmpty()) {
        const U64 address = ExpressionAddress(trimmed, nullptr);
        if (address != ~U64(0)) {
            record.Addr = address;
            StoreExpression(record, trimmed);
            return 1;
        }
    }
    if (ReadHexNumber(trimmed, &number)) {
        record.Addr = number;
        return 0;
    }
    // The last reading tried. The address is overwritten even when it fails, so a record passed in
    // loses its old address on -1.
    const CSrcLoc location = ParseSourceLocation(trimmed, true);
    record.Addr = location.IsValid() ? GetSourceLineAddr(location) : ~U64(0);
    return record.Addr == ~U64(0) ? -1 : 2;
}

WP MakeWatchpointOnSymbol(const QString& expression, BP_STATES state, AT_TYPES accessType, AW_WIDTHS accessSize,
                          U32 matchValue, U64 valueMask)
{
    bool isFunction = false;
    const U64 address = ExpressionAddress(expression, &isFunction);
    if (isFunction || address == ~U64(0))
        return InvalidWatchpoint();
    WP record = InvalidWatchpoint();
    record.Addr = address;
    record.Data = matchValue;
    record.DataMask = valueMask;
    record.InTable = 1;
    record.State = state;
    record.AccessType = accessType;
    record.AccessWidth = accessSize;
    StoreExpression(record, expression);
    return record;
}

int ParseWatchpointArgs(WP& out, const QStringList& arguments)
{
    // The location is parsed into a scratch record, so that a later argument that fails leaves out
    // untouched.
    WP scratch = InvalidWatchpoint();
    const QString location = arguments.value(0);
    const int form = ParseWatchpointLocation(location, scratch);
    if (form < 0)
        return -1;
    const auto present = [&arguments](int i) { return i < arguments.size() && !arguments[i].trimmed().isEmpty(); };
    U64 mask = 0;
    if (form == 0 && present(1) && !ReadHexNumber(arguments[1], &mask))
        return -2;
    // k shifts the remaining arguments past the mask: the access type is argument 2 after a number
    // and argument 1 after an expression or a source line. An error is the negated index plus one,
    // so a bad access type gives -3 after a number and -2 otherwise. Blank arguments keep their
    // defaults.
    const int k = form == 0 ? 1 : 0;
    I64 type = AT_WRITE_ONLY;
    I64 size = AW_ANY;
    U64 match = 0;
    U64 valueMask = ~U64(0);
    if (present(k + 1)) {
        type = ParseValueText(arguments[k + 1].trimmed());
        if (!IsKnownAccessType(type))
            return -(k + 2);
    }
    if (present(k + 2)) {
        size = ParseValueText(arguments[k + 2].trimmed());
        if (!IsKnownAccessSize(size))
            return -(k + 3);
    }
    if (present(k + 3) && !ReadHexNumber(arguments[k + 3], &match))
        return -(k + 4);
    if (present(k + 4) && !ReadHexNumber(arguments[k + 4], &valueMask))
        return -(k + 5);
    if (form == 1) {
        out = MakeWatchpointOnSymbol(location.trimmed(), BP_STATE_UNKNOWN, AT_TYPES(type), AW_WIDTHS(size),
                                     U32(match), valueMask);
        return form;
    }
    WP record = InvalidWatchpoint();
    // Address, address mask and match value are cut to 32 bits. The value mask keeps its 64 bits,
    // since its all-ones default must survive to mean "no value condition".
    record.Addr = scratch.Addr & 0xFFFFFFFFu;
    record.AddrMask = mask & 0xFFFFFFFFu;
    record.Data = match & 0xFFFFFFFFu;
    record.DataMask = valueMask;
    record.AccessType = AT_TYPES(type);
    record.AccessWidth = AW_WIDTHS(size);
    record.InTable = 1;
    out = record;
    return form;
}

bool WatchpointMatchesArgs(const WP& record, const QStringList& arguments)
{
    WP wanted = InvalidWatchpoint();
    const int form = ParseWatchpointArgs(wanted, arguments);
    if (form < 0)
        return false;
    if (form == 1) {
        // Expressions are compared as text, so two spellings of one variable do not match. The
        // wanted text went through StoreExpression and was cut to the same length, so a long
        // expression still matches its own record.
        if (qstrncmp(record.Expression, wanted.Expression, sizeof record.Expression) != 0)
            return false;
    } else if (record.Addr != wanted.Addr) {
        // Numbers and source lines are both compared by address alone, so a record made from an
        // expression can also match the number of its address.
        return false;
    }
    const auto present = [&arguments](int i) { return i < arguments.size() && !arguments[i].trimmed().isEmpty(); };
    const int k = form == 0 ? 1 : 0;
    if (form == 0 && present(1) && record.AddrMask != wanted.AddrMask)
        return false;
    if (present(k + 1) && record.AccessType != wanted.AccessType)
        return false;
    if (present(k + 2) && record.AccessWidth != wanted.AccessWidth)
        return false;
    if (present(k + 3) && record.Data != wanted.Data)
        return false;
    return !present(k + 4) || record.DataMask == wanted.DataMask;
}

QStringList WatchpointToArgs(const WP& record)
{
    QStringList arguments;
    const QString expression = WatchpointExpressionText(record);
    // The address mask is left out after an expression, because ParseWatchpointArgs would read it
    // there as the access type.
    if (!expression.isEmpty())
        arguments << expression;
    else
        arguments << Hex(record.Addr) << Hex(record.AddrMask);
    arguments << QString::fromLatin1(AccessTypeName(record.AccessType))
              << QString::fromLatin1(AccessWidthName(record.AccessWidth)) << Hex(record.Data)
              << Hex(record.DataMask);
    return arguments;
}

QString WatchpointExpressionText(const WP& record)
{
    // The length is bounded by the field, so a text that fills it without a terminator is still
    // read within its bytes.
    return QString::fromLatin1(record.Expression, int(qstrnlen(record.Expression, sizeof record.Expression)));
}

QString WatchpointLocationText(const WP& record)
{
    const QString expression = WatchpointExpressionText(record);
    if (!expression.isEmpty())
        return expression;
    // With "0x", so that reading the line back never takes it for a name.
    return FormatHexValue(record.Addr, TargetAddressDigits(), true, false, false);
}

QString WatchpointDisplayLocation(const WP& record)
{
    const QString expression = WatchpointExpressionText(record);
    if (!expression.isEmpty())
        return expression;
    // Written as a code breakpoint's address is, in the same column.
    if (record.AddrMask == 0)
        return FormatHexValue(record.Addr, TargetAddressDigits(), false, true, false);
    // An empty result means that address and mask do not fit one masked text. The plain address is
    // shown then, and WatchpointDescription makes its own test and spells out the mask.
    const QString masked = FormatHexMasked(record.Addr, ~record.AddrMask, false, true);
    if (!masked.isEmpty())
        return masked;
    return FormatHexValue(record.Addr, TargetAddressDigits(), false, true, false);
}

QString WatchpointDescription(const WP& record)
{
    QString text = AccessTypeDisplayText(record.AccessType) + QStringLiteral(", ")
                   + AccessSizeDisplayText(record.AccessWidth);
    if (record.AddrMask != 0 && FormatHexMasked(record.Addr, ~record.AddrMask, true, false).isEmpty()) {
        const int digits = std::max(1, int(FormatHexValue(record.Addr, 0, false, false, false).size()));
        // keep holds the address bits that are compared, limited to the digits the address has.
        // Address 0x20000000 with mask 0x5 has 8 digits, so keep is 0xFFFFFFFA and the text reads
        // "Addr & 0xFFFFFFFA = 0x20000000". Sixteen digits are handled apart, as shifting a 64-bit
        // value by 64 is undefined.
        const U64 keep = ~record.AddrMask & (digits >= 16 ? ~U64(0) : (U64(1) << (digits * 4)) - 1);
        text += QStringLiteral(", Addr & ") + FormatHexValue(keep, digits, true, false, false) + QStringLiteral(" = ")
                + Hex(record.Addr & keep);
    }
    if (record.DataMask != ~U64(0)) {
        const QString masked = FormatHexMasked(record.Data, ~record.DataMask, true, true);
        if (!masked.isEmpty()) {
            text += QStringLiteral(", Value = ") + masked;
        } else {
            const int digits = std::max(1, int(FormatHexValue(record.Data, 0, false, false, false).size()));
            // The same scheme for the value: Data 0x1234 with a mask that leaves the bits 0xF0F0
            // to compare gives "Value & 0xF0F0 = 0x1030".
            const U64 keep = ~record.DataMask & (digits >= 16 ? ~U64(0) : (U64(1) << (digits * 4)) - 1);
            text += QStringLiteral(", Value & ") + FormatHexValue(keep, digits, true, false, false)
                    + QStringLiteral(" = ") + Hex(record.Data & keep);
        }
    }
    return text;
}

WP FirstWatchpoint(const QList<WP>& list)
{
    return list.isEmpty() ? InvalidWatchpoint() : list.first();
}
