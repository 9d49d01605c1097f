/*
 * Holds the one callback that SetRegisterToolTipSource replaces and ShowRegisterToolTipFor calls,
 * and registers a hook that reports whether one is set.
 */
#include "views/source/RegisterToolTips.h"

#include "foundation/HookRegistry.h"

#include <utility>

namespace {

RegisterToolTipSource& Source()
{
    // Built on first use, so a call during static initialisation already finds it constructed.
    static RegisterToolTipSource source;
    return source;
}

[[maybe_unused]] const bool kRegisterToolTipSourceRegistered =
    RegisterHook("SetRegisterToolTipSource", [] { return bool(Source()); });

} // namespace

void SetRegisterToolTipSource(RegisterToolTipSource source)
{
    Source() = std::move(source);
}

bool ShowRegisterToolTipFor(const QString& name, int delayMs)
{
    const RegisterToolTipSource& source = Source();
    return source && !name.isEmpty() && source(name, delayMs);
}
