#pragma once
// What the symbol database and the expression evaluator ask of the layers
// above them. The program installs one implementation at set-up; without
// one a register is "R" and its number in location texts, source-location
// texts go to the built-in reader, no name is a script constant and the
// evaluator finds registers by the probe's names.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/InstalledServices.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QString>
#include <QStringList>

#include <optional>

class SymbolLayerServices {
public:
    // The names the probe gives the register with that index, the one to
    // show first; empty when it has none.
    virtual QStringList ProbeRegisterNames(int probeRegisterIndex) = 0;
    // A source-location text as the debug session reads it (its own file
    // names and forms); the zero location when it names no line.
    virtual CSrcLoc ParseSourceLocation(const QString& text) = 0;
    // The value of a script constant named in an expression; false when the
    // name is none.
    virtual bool ExpressionConstant(const QString& name, I64* value);
    // The register catalogue's location of a register or register group by
    // name (count 0 when the name is no register). No answer leaves it to
    // the evaluator, which asks the probe library for the core's registers.
    virtual std::optional<ELF_SYM_LOC> RegisterLocation(const QString& name);

protected:
    ~SymbolLayerServices() = default;
};

// Null removes the installed services.
inline void SetSymbolLayerServices(SymbolLayerServices* s) { InstalledServices<SymbolLayerServices>::Set(s); }
// Null while none are installed.
inline SymbolLayerServices* InstalledSymbolLayerServices() { return InstalledServices<SymbolLayerServices>::Find(); }
