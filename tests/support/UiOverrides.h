#pragma once
// Tests replace the window framework's answers one at a time: each setter
// below overrides one question of the framework's services; the others keep
// the answers of the services installed before the first override (the
// program's, when a test installed them) or the framework's own. Null takes
// an override back.
#include "ui/CodeProfileQueries.h"
#include "ui/UiServices.h"
#include "tests/support/ServiceOverrides.h"

#include <atomic>

using TraceItemAddressReader = bool (*)(U64 index, U64* address);

namespace ui_test {

class OverridingUiServices final : public OverridesOf<UiServices> {
public:
    std::atomic<TraceItemAddressReader> traceReader{nullptr};
    std::atomic<CodeProfileQueries*> codeProfile{nullptr};

    bool ReadTraceItemAddress(U64 index, U64* address) override
    {
        const auto f = traceReader.load();
        return f ? f(index, address) : Base().ReadTraceItemAddress(index, address);
    }
    CodeProfileQueries* CodeProfile() override
    {
        CodeProfileQueries* q = codeProfile.load();
        return q ? q : Base().CodeProfile();
    }
    CStatusBar* MainStatusBar() override { return Base().MainStatusBar(); }
    void ResetInstTraceData() override { Base().ResetInstTraceData(); }
    void AnnounceDebugSnapshotLoaded() override { Base().AnnounceDebugSnapshotLoaded(); }
    int ReloadCorePlugin(U32 core, bool interactive) override { return Base().ReloadCorePlugin(core, interactive); }
};

inline OverridingUiServices& Overrides()
{
    return InstallOverrides<OverridingUiServices>();
}

} // namespace ui_test

inline void SetTraceItemAddressReader(TraceItemAddressReader reader)
{
    ui_test::Overrides().traceReader.store(reader);
}

inline void SetCodeProfileQueries(CodeProfileQueries* queries)
{
    ui_test::Overrides().codeProfile.store(queries);
}
