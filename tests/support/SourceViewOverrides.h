#pragma once
// Tests replace the code views' register tool tips: the function set below
// answers; without one (after it is set to null) the services installed
// before the first override answer (the program's, when a test installed
// them) or the code views' own.
#include "views/source/SourceViewServices.h"
#include "tests/support/ServiceOverrides.h"

#include <atomic>
#include <functional>

using RegisterToolTipSource = std::function<bool(const QString& name, int delayMs)>;

namespace source_view_test {

class OverridingSourceViewServices final : public OverridesOf<SourceViewServices> {
public:
    RegisterToolTipSource toolTips;

    bool ShowRegisterToolTip(const QString& name, int delayMs) override
    {
        return toolTips ? toolTips(name, delayMs) : Base().ShowRegisterToolTip(name, delayMs);
    }
};

inline OverridingSourceViewServices& Overrides()
{
    return InstallOverrides<OverridingSourceViewServices>();
}

} // namespace source_view_test

// User-interface thread only, as the code views' tool tips.
inline void SetRegisterToolTipSource(RegisterToolTipSource source)
{
    source_view_test::Overrides().toolTips = std::move(source);
}
