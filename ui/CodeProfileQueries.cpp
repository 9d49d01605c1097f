#include "ui/CodeProfileQueries.h"
#include "foundation/HookRegistry.h"

namespace {

class NoProfile final : public CodeProfileQueries {
public:
    QRgb GetCoverageColor(U32, U32) override { return 0xFF000000u; }
    U64 GetDataFetchCount() override { return 0; }
    U64 GetExecutedCount(U32) override { return 0; }
    U64 GetRangeFetchCount(U32, U32) override { return 0; }
    U64 GetRangeNotExecutedCount(U32, U32) override { return 0; }
};

NoProfile g_noProfile;
CodeProfileQueries* g_queries = nullptr;
[[maybe_unused]] const bool kCodeProfileRegistered =
    RegisterHook("SetCodeProfileQueries", [] { return g_queries != nullptr; });

} // namespace

void SetCodeProfileQueries(CodeProfileQueries* queries)
{
    g_queries = queries;
}

CodeProfileQueries& GetCodeProfileQueries()
{
    return g_queries ? *g_queries : g_noProfile;
}
