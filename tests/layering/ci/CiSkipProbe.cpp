// Two skips, one of each kind, for the checks that a CI run fails on a skip
// for something missing and keeps a skip of a test that does not apply.
#include "tests/support/NotApplicable.h"

#include <gtest/gtest.h>

TEST(CiSkipProbe, MissingTool)
{
    GTEST_SKIP() << "probe-tool not installed";
}

TEST(CiSkipProbe, NotApplicable)
{
    QUELT_SKIP_NOT_APPLICABLE("not a build with the feature");
}
