/*
 * Builds tracepoint records from an operation and a location text, and turns records back into
 * text. A valid source location takes precedence over the raw address in both text functions, and
 * either of the two is enough for the record to count as existing. EmptyTracepoint supplies the
 * zeroed base that MakeTracepoint fills in.
 */
#include "commands/breakpoints/TracepointRecord.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/NumberFormat.h"
#include "symbols/SourceLocation.h"
#include "commands/breakpoints/BreakpointProperties.h"
#include "commands/breakpoints/HexText.h"

#include <cstring>

namespace {

QString TracepointAddressText(U64 address, bool grouped)
{
    const int digits = TargetAddressDigits();
    return FormatHexValue(address, digits ? digits : 8, true, grouped, false);
}

} // namespace

TP EmptyTracepoint()
{
    TP record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.Addr = ~U64(0);
    return record;
}

bool TracepointExists(const TP& record)
{
    return record.Addr != ~U64(0) || record.SrcLoc.IsValid();
}

TP MakeTracepoint(TP_OPS operation, const QString& location)
{
    TP record = EmptyTracepoint();
    record.Addr = 0;
    record.Op = operation;
    const QString text = location.trimmed();
    U64 number = 0;
    const QString digits = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2) : text;
    // Up to 8 digits count as an address, so a bare "abc" is read as 0xABC, while a text of nine
    // digits goes on to the source-location parser.
    if (digits.size() <= 8 && ReadHexNumber(text, &number)) {
        record.Addr = number;
        return record;
    }
    const CSrcLoc parsed = ParseSourceLocation(text, true);
    record.SrcLoc = CSrcLoc{parsed.fileId, parsed.line, 0, 0};
    record.Addr = parsed.IsValid() ? GetSourceLineAddr(record.SrcLoc) : ~U64(0);
    return record;
}

QString TracepointLocationText(const TP& record)
{
    if (record.SrcLoc.IsValid())
        return SrcLocToString(record.SrcLoc);
    return TracepointAddressText(record.Addr, false);
}

QString TracepointDisplayLocation(const TP& record)
{
    if (record.SrcLoc.IsValid()) {
        const ELF_SYM_HANDLE function = GetFunctionAtSourceLoc(record.SrcLoc);
        // The name stands in only when the line's address is the function's own; a line further
        // inside keeps its source text.
        if (function != 0 && GetSymbolAddress(function, true) == GetSourceLineAddr(record.SrcLoc))
            return GetSymbolDisplayName(function, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS);
        return SrcLocToString(record.SrcLoc);
    }
    return TracepointAddressText(record.Addr, true);
}
