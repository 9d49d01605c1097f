#pragma once
// What the symbol database asks of the layers above it. The program installs
// one implementation at set-up; without one a register is "R" and its number
// in location texts, and source-location texts go to the built-in reader.
#include "foundation/SrcLoc.h"

#include <QString>
#include <QStringList>

class SymbolLayerServices {
public:
    // The names the probe gives the register with that index, the one to
    // show first; empty when it has none.
    virtual QStringList ProbeRegisterNames(int probeRegisterIndex) = 0;
    // A source-location text as the debug session reads it (its own file
    // names and forms); the zero location when it names no line.
    virtual CSrcLoc ParseSourceLocation(const QString& text) = 0;

protected:
    ~SymbolLayerServices() = default;
};

// Null removes the installed services.
void SetSymbolLayerServices(SymbolLayerServices* services);
SymbolLayerServices* InstalledSymbolLayerServices();
