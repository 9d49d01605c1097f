/*
 * Keeps one process-wide list of symbol texts and hands readers a copy of it.
 */
#include "scripting/ContextSwitchSymbols.h"

namespace {

QStringList& Symbols()
{
    static QStringList symbols;
    return symbols;
}

} // namespace

void AddContextSwitchSymbol(const QString& symbol)
{
    Symbols().append(symbol);
}

QStringList GetContextSwitchSymbols()
{
    return Symbols();
}
