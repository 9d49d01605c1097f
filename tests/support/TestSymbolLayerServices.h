#pragma once
// Symbol layer services a test fills with what it needs; what it leaves
// empty answers as with no services installed.
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "debuginfo/symbollayer/SymbolSearch.h"

#include <functional>

struct TestSymbolLayerServices final : SymbolLayerServices {
    std::function<QStringList(int)> registerNames;
    std::function<CSrcLoc(const QString&)> parseLocation;

    QStringList ProbeRegisterNames(int probeRegisterIndex) override
    {
        return registerNames ? registerNames(probeRegisterIndex) : QStringList();
    }
    CSrcLoc ParseSourceLocation(const QString& text) override
    {
        return parseLocation ? parseLocation(text) : ParseSourceLocationText(text);
    }
};
