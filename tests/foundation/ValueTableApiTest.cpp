/*
 * Runs the same checks on both value tables, the one picked for 4-byte and the one for 8-byte
 * addresses. The fixture selects a table of functions by the test parameter, and calls go through
 * it with handles from Create.
 */
#include "foundation/ValueTableApi.h"

#include <gtest/gtest.h>

namespace {

class ValueTableApiTest : public ::testing::TestWithParam<U32> {
protected:
    const ValueTableApi& api = SelectValueTableApi(GetParam());
};

TEST_P(ValueTableApiTest, CreateAndDestroyThousandTimes)
{
    // Far more rounds than a value store has slots (ten), so a Destroy that kept its slot would
    // soon make Create return none.
    for (int i = 0; i < 1000; ++i) {
        const ValueTableHandle h = api.Create();
        ASSERT_NE(h, api.none) << "round " << i;
        api.Set(h, 0x1000, U64(i));
        api.Increment(h, 0x1000);
        ASSERT_EQ(api.Get(h, 0x1000), U64(i) + 1);
        api.Destroy(h);
    }
}

TEST_P(ValueTableApiTest, OperationsThroughTheTable)
{
    const ValueTableHandle a = api.Create();
    const ValueTableHandle b = api.Create();
    const U64 values[2] = {4, 5};
    EXPECT_EQ(api.Write(a, 0x2000, 2, values), 2u);
    api.Add(b, 0x2000, 1); // no entry in a value store: stays 0
    api.Set(b, 0x2002, 10);
    api.Merge(a, b);
    U64 back[2] = {};
    api.Read(a, 0x2000, 2, back);
    // The flat table counts the Add in b, giving 4 + 1; the store ignores it, giving 4 + 0.
    EXPECT_EQ(back[0], GetParam() < 5 ? 5u : 4u);
    EXPECT_EQ(back[1], 15u);
    api.Clear(a);
    EXPECT_EQ(api.Get(a, 0x2002), 0u);
    // The none handle is inert.
    api.Set(api.none, 0, 1);
    EXPECT_EQ(api.Get(api.none, 0), 0u);
    api.Destroy(a);
    api.Destroy(b);
}

INSTANTIATE_TEST_SUITE_P(AddressSizes, ValueTableApiTest, ::testing::Values(4u, 8u),
                         [](const ::testing::TestParamInfo<U32>& info) {
                             return info.param < 5 ? std::string("Flat32") : std::string("Store64");
                         });

} // namespace
