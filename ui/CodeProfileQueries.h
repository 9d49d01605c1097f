#pragma once
// What the shared widgets read of the code profile (fetch and execution
// counts, coverage colours), through the framework's services. While no
// code profile is shown there is no profile: every count is 0 and no row
// has a colour.
#include "foundation/Types.h"

#include <QRgb>

class CodeProfileQueries {
public:
    virtual ~CodeProfileQueries() = default;
    // 0xFF000000 (no colour) when the range has no coverage state.
    virtual QRgb GetCoverageColor(U32 start, U32 end) = 0;
    virtual U64 GetDataFetchCount() = 0;
    virtual U64 GetExecutedCount(U32 address) = 0;
    virtual U64 GetRangeFetchCount(U32 first, U32 last) = 0;
    virtual U64 GetRangeNotExecutedCount(U32 first, U32 last) = 0;
};

// The shown code profile's queries, or the empty profile.
CodeProfileQueries& GetCodeProfileQueries();
