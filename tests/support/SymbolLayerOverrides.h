#pragma once
// Tests replace the expression evaluator's answers one at a time: each
// setter below overrides one question of the symbol layer services; the
// others keep the answers of the services installed before the first
// override (the program's or a test's), or the built-in ones. Null takes an
// override back.
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "debuginfo/symbollayer/SymbolSearch.h"

#include <atomic>

using ExpressionConstantLookup = bool (*)(const QString& name, I64* value);
using ExpressionRegisterLocationSource = ELF_SYM_LOC (*)(const QString& name);

namespace symbol_layer_test {

class OverridingSymbolLayerServices final : public SymbolLayerServices {
public:
    std::atomic<SymbolLayerServices*> base{nullptr};
    std::atomic<ExpressionConstantLookup> constant{nullptr};
    std::atomic<ExpressionRegisterLocationSource> registerLocation{nullptr};

    QStringList ProbeRegisterNames(int probeRegisterIndex) override
    {
        SymbolLayerServices* b = base.load();
        return b ? b->ProbeRegisterNames(probeRegisterIndex) : QStringList();
    }
    CSrcLoc ParseSourceLocation(const QString& text) override
    {
        SymbolLayerServices* b = base.load();
        return b ? b->ParseSourceLocation(text) : ParseSourceLocationText(text);
    }
    bool ExpressionConstant(const QString& name, I64* value) override
    {
        if (const auto f = constant.load())
            return f(name, value);
        SymbolLayerServices* b = base.load();
        return b && b->ExpressionConstant(name, value);
    }
    std::optional<ELF_SYM_LOC> RegisterLocation(const QString& name) override
    {
        if (const auto f = registerLocation.load())
            return f(name);
        SymbolLayerServices* b = base.load();
        return b ? b->RegisterLocation(name) : std::nullopt;
    }
};

inline OverridingSymbolLayerServices& Overrides()
{
    static OverridingSymbolLayerServices services;
    // Whatever a test installed since becomes the base the overrides stand
    // in front of.
    SymbolLayerServices* installed = InstalledSymbolLayerServices();
    if (installed != &services) {
        services.base.store(installed);
        SetSymbolLayerServices(&services);
    }
    return services;
}

} // namespace symbol_layer_test

inline void SetExpressionConstantLookup(ExpressionConstantLookup lookup)
{
    symbol_layer_test::Overrides().constant.store(lookup);
}

inline void SetExpressionRegisterLocationSource(ExpressionRegisterLocationSource source)
{
    symbol_layer_test::Overrides().registerLocation.store(source);
}
