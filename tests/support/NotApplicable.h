#pragma once
// A test that does not apply where it runs (another kind of build, a core
// without the feature, a platform that cannot do what it drives) skips with
// QUELT_SKIP_NOT_APPLICABLE. Every other skip means something the test needs
// is missing (a tool, firmware, a plug-in): tests/support/TestMain.cpp fails
// such a skip when CI=true, so a run cannot pass by checking nothing.
#include <gtest/gtest.h>

// The skip message's first words, which tell the two kinds of skip apart.
inline constexpr const char* kNotApplicablePrefix = "not applicable here: ";

#define QUELT_SKIP_NOT_APPLICABLE(reason) GTEST_SKIP() << kNotApplicablePrefix << reason
