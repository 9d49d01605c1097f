/*
 * Turns typed text or a remembered line into a place where a breakpoint can sit. Text that names a
 * source line is parsed and then moved by MoveToCodeLine, which queries the symbol layer under its
 * mutex. Address expressions take a separate path and end on an instruction boundary.
 */
#include "views/breakpoints/BreakpointSrcLocs.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/DiagCatalogue.h"
#include "symbols/SourceLocation.h"
#include "target/CoreModule.h"
#include "symbols/BreakpointLocations.h"
#include "views/source/CSourceWindow.h"

#include <QMutexLocker>

QString BreakpointDiagText(int number)
{
    char buffer[512] = {};
    return QString::fromLatin1(DiagPlainMessageFormat(number, buffer, int(sizeof buffer)));
}

CSrcLoc MoveToCodeLine(const CSrcLoc& location)
{
    const CSourceWindow* window = CSourceWindow::ExistingInstance();
    if (window && location.IsValid() && window->IsDocumentModified(location.fileId))
        return location;
    if (HasSourceLineCode(location))
        return location;
    if (!location.IsValid())
        return CSrcLoc{};
    QMutexLocker lock(&SymbolLayerMutex);
    const CSrcLoc next = GetNextSourceLine(location);
    if (!next.IsValid())
        return CSrcLoc{};
    const U64 address = GetSourceLineAddr(next);
    if (address == ~U64(0))
        return CSrcLoc{};
    return GetSourceLocAtAddr(address);
}

CSrcLoc ResolveBreakpointSrcLoc(const QString& text, QString* error)
{
    if (error)
        error->clear();
    const CSrcLoc parsed = ParseSourceLocation(text, true);
    // The failed location itself goes back, so the caller can still read its error code.
    if (SrcLocErrorCode(parsed) != 0) {
        if (error)
            *error = SrcLocErrorText(parsed);
        return parsed;
    }
    const CSrcLoc moved = MoveToCodeLine(CSrcLoc{parsed.fileId, parsed.line, parsed.column, 0});
    if (!moved.IsValid() && error)
        *error = BreakpointDiagText(127);
    return moved;
}

U64 BreakpointAddressOf(const QString& text)
{
    const U64 address = EvaluateAddressExpression(text);
    // All ones means no address and must leave before the rounding, which would turn it into ...FE
    // and hide the failure.
    if (address == ~U64(0))
        return address;
    const U32 alignment = Core::IsInitialized() && Core::GetInstAlignment() ? Core::GetInstAlignment() : 2;
    // Rounds down: 0x1003 with alignment 2 becomes 0x1002.
    return address - address % alignment;
}
