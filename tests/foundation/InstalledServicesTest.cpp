// A layer's installed services: the layer's own answers until the program
// installs its implementation, that implementation while it is installed,
// and the own answers again after null.
#include "foundation/InstalledServices.h"

#include <gtest/gtest.h>

namespace {

class CountingLayerServices {
public:
    virtual int Count() { return 0; }

protected:
    ~CountingLayerServices() = default;
};

class CountingProgramServices final : public CountingLayerServices {
public:
    int Count() override { return 7; }
};

} // namespace

TEST(InstalledServices, OwnAnswersUntilInstalledAndAgainAfterNull)
{
    using Slot = InstalledServices<CountingLayerServices>;
    EXPECT_FALSE(Slot::Installed());
    EXPECT_EQ(Slot::Find(), nullptr);
    EXPECT_EQ(Slot::Get().Count(), 0);
    EXPECT_EQ(&Slot::Get(), &Slot::OwnAnswers());

    CountingProgramServices program;
    Slot::Set(&program);
    EXPECT_TRUE(Slot::Installed());
    EXPECT_EQ(Slot::Find(), &program);
    EXPECT_EQ(Slot::Get().Count(), 7);
    // The own answers stay reachable, for tests that override one answer.
    EXPECT_EQ(Slot::OwnAnswers().Count(), 0);

    Slot::Set(nullptr);
    EXPECT_FALSE(Slot::Installed());
    EXPECT_EQ(Slot::Get().Count(), 0);
}
