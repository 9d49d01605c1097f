/*
 * Turns execution counts into coverage colors and lends count queries to other code while a code
 * profile is shown. Showing and hiding adjusts a shared counter, and the query object is handed
 * out only while that counter is above zero. Its methods forward to free functions, except the
 * data fetch total, which sums from the model's root.
 */
#include "views/trace/profile/CodeProfileCoverage.h"

#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"
#include "ui/CodeProfileQueries.h"
#include "target/trace/CodeProfileStatistics.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CCodeProfileDataModel.h"

#include <atomic>

namespace {

QRgb ColorOf(int id)
{
    return GetApplicationColor(id).rgba();
}

class ExecutionCounterQueries final : public CodeProfileQueries {
public:
    // The leading :: is essential: without it the name resolves to this member, which would call
    // itself endlessly.
    QRgb GetCoverageColor(U32 start, U32 end) override { return ::GetCoverageColor(start, end); }
    U64 GetDataFetchCount() override
    {
        const CCodeProfileDataModel* model = CCodeProfileDataModel::Instance();
        return model ? GetSubtreeDataFetchCount(model->Root()) : 0;
    }
    U64 GetExecutedCount(U32 address) override { return ::GetExecutedCount(address); }
    U64 GetRangeFetchCount(U32 first, U32 last) override { return ::GetRangeFetchCount(first, last); }
    U64 GetRangeNotExecutedCount(U32 first, U32 last) override { return ::GetRangeNotExecutedCount(first, last); }
};

ExecutionCounterQueries g_executionCounterQueries;
std::atomic<int> g_shownProfiles{0};

} // namespace

QRgb GetInstructionCoverageColor(U64 address)
{
    const int state = GetInstructionCoverageState(address);
    if (state == 0)
        return CODE_PROFILE_NO_COLOR;
    // A conditional instruction is good only in state 3; states 1 and 2 color it bad, whereas any
    // nonzero state suffices otherwise.
    if (IsConditionalInstruction(address))
        return ColorOf(state == 3 ? COLOR_EXEC_PROFILE_GOOD_INSTR : COLOR_EXEC_PROFILE_BAD_INSTR);
    return ColorOf(COLOR_EXEC_PROFILE_GOOD_INSTR);
}

QRgb GetCoverageColor(U64 start, U64 end)
{
    if (start == end)
        return GetInstructionCoverageColor(start);
    switch (GetRangeCoverageState(start, end)) {
    case 1:
        return ColorOf(COLOR_EXEC_PROFILE_GOOD_INSTR);
    case 2:
        return ColorOf(COLOR_EXEC_PROFILE_BAD_INSTR);
    default:
        return CODE_PROFILE_NO_COLOR;
    }
}

// Calls must balance, since nothing clamps the count: two shows and one hide leave 1, still shown.
void NoteCodeProfileShown(bool shown)
{
    g_shownProfiles.fetch_add(shown ? 1 : -1);
}

// Callers must handle null and must not delete the static object.
CodeProfileQueries* ShownCodeProfileQueries()
{
    return g_shownProfiles.load() > 0 ? &g_executionCounterQueries : nullptr;
}
