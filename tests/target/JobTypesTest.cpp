// The job type table: ring, default time-out and name of every value.
#include "target/JobTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(JobTypes, RingsTimeoutsAndNamesOfEveryValue)
{
    const std::set<int> readRing = {10, 26, 28, 31, 38, 39, 43, 47, 48, 49, 52, 55, 59, 63};
    const std::set<int> measureRing = {0, 60, 64};
    const std::set<int> long120 = {1, 30, 32, 33};
    const std::set<int> long60 = {3, 12, 57};
    const std::set<int> long10 = {26, 27, 31, 41, 42, 45, 46, 47, 50, 51, 53, 54};
    int named = 0;
    for (int type = 0; type <= 64; ++type) {
        const U32 ring = readRing.count(type) ? 1 : measureRing.count(type) ? 2 : 0;
        EXPECT_EQ(GetJobQueueClass(type), ring) << type;
        const int timeout = long120.count(type) ? 120000 : long60.count(type) ? 60000 : long10.count(type) ? 10000 : 5000;
        EXPECT_EQ(GetJobTimeout(type), timeout) << type;
        const std::string name = GetJobTypeName(type);
        if (name.rfind("JT_", 0) == 0)
            ++named;
    }
    // 1 to 62 without the pseudo type 10.
    EXPECT_EQ(named, 61);

    // The comparison is unsigned: negative and large values are read jobs.
    EXPECT_EQ(GetJobQueueClass(-1), 1u);
    EXPECT_EQ(GetJobQueueClass(65), 1u);

    const struct {
        int type;
        const char* name;
    } names[] = {
        {JT_CONNECT, "JT_CONNECT"},       {JT_READ_MEM, "JT_READ_MEM"},
        {JT_SWO_GET_COMPAT_SPEEDS, "JT_SWO_GET_COMPAT_SPEEDS"},
        {JT_SET_EXEC_STATE, "JT_SET_EXEC_STATE"},
        {10, "Unknown"},                  {63, "Unknown"},
        {64, "Last"},                     {-5, "Unknown"},
        {0, "Unknown"},                   {1000, "Unknown"},
    };
    for (const auto& row : names)
        EXPECT_STREQ(GetJobTypeName(row.type), row.name) << row.type;
}

TEST(JobTypes, TypesThatNeedTheirFirstParameter)
{
    const std::set<int> needing = {12, 14, 16, 19, 20, 22, 23, 26, 27, 28, 29, 32, 33, 38, 39, 43, 44, 48, 52, 57, 59};
    for (int type = -1; type <= 65; ++type)
        EXPECT_EQ(JobNeedsFirstParam(type), needing.count(type) == 1) << type;
}
