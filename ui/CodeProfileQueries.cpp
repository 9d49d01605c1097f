/*
 * Answers code profile questions from the profile the UI layer shows, or else from a shared object
 * without state that reports nothing.
 */
#include "ui/CodeProfileQueries.h"
#include "ui/UiServices.h"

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

} // namespace

CodeProfileQueries& GetCodeProfileQueries()
{
    // Looked up anew on each call, so the returned reference suits immediate use.
    CodeProfileQueries* shown = UiLayer().CodeProfile();
    return shown ? *shown : g_noProfile;
}
