/*
 * Resolves location text to an address, first as an expression and then through the symbol layer,
 * and tests whether a source line has code. Symbol layer lookups here hold its mutex, and all ones
 * means no address.
 */
#include "symbols/BreakpointLocations.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"

#include <QMutexLocker>

U64 EvaluateAddressExpression(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ~U64(0);
    const CSymbol value = CExpression::EvaluateText(trimmed, ExpressionContext::Current());
    const U64 address = value.IsValid() ? value.GetAddress() : ~U64(0);
    if (address != ~U64(0))
        return address;
    // Locked only for the fallback, after the expression has been evaluated.
    QMutexLocker lock(&SymbolLayerMutex);
    return GetAddrOfExpression(trimmed);
}

bool HasSourceLineCode(const CSrcLoc& location)
{
    if (!location.IsValid())
        return false;
    QMutexLocker lock(&SymbolLayerMutex);
    return GetSourceLineAddr(CSrcLoc{location.fileId, location.line, 0, 0}) != ~U64(0);
}
