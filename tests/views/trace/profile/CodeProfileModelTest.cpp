// Code profile rules that need no program: the tree's order and identity
// hashes, the model's throttled repaint with its trailing emission, and the
// window's instruction-rate text.
#include "tests/support/TestSupport.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CCodeProfileDataModel.h"
#include "views/trace/profile/CCodeProfileWindow.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

CCodeProfileNode NamedProfileNode(const char* name, int kind)
{
    CCodeProfileNode node;
    node.Name = QLatin1String(name);
    node.Kind = kind;
    return node;
}

TEST(CodeProfileTree, SortingAndIdentityHashes)
{
    CCodeProfileNode root;
    root.Kind = CP_NODE_ROOT;
    for (const char* name : {"B", "a", "A"})
        root.Children.push_back(NamedProfileNode(name, CP_NODE_FUNCTION));
    CCodeProfileNode unaccounted = NamedProfileNode("[Unaccounted]", CP_NODE_UNACCOUNTED);
    unaccounted.SymHandle = CP_NODE_UNACCOUNTED;
    root.Children.insert(root.Children.begin(), unaccounted);
    root.Children.insert(root.Children.begin() + 1, NamedProfileNode("[NoSource]", CP_NODE_NO_SOURCE));
    root.SortChildren();
    root.UpdateChildLinks();
    QStringList order;
    for (const CCodeProfileNode& child : root.Children)
        order << child.Name;
    // Equal lower-case names reverse their order; "[NoSource]" and
    // "[Unaccounted]" go last.
    EXPECT_EQ(order, QStringList({"A", "a", "B", "[NoSource]", "[Unaccounted]"}));
    EXPECT_EQ(root.Children.back().GetHash(), 6u);

    CCodeProfileNode function;
    function.SymHandle = 0xB238000000001234ull;
    EXPECT_EQ(function.GetHash(), U32((function.SymHandle >> 31) ^ function.SymHandle));
    EXPECT_EQ(HashAddressRangeList({}), 23u);
    CCodeProfileNode span;
    span.Address = 0x100;
    span.Size = 0x10;
    EXPECT_EQ(span.GetHash(), HashAddressRangeList({{0x100, 0x10}}));
    // A copy is independent and keeps its identity.
    CCodeProfileNode copy = root;
    copy.Children.front().Name = QStringLiteral("changed");
    EXPECT_EQ(root.Children.front().Name, QStringLiteral("A"));
    EXPECT_EQ(copy.Children.front().Parent, &copy);
}

TEST(CodeProfileModel, AResetRightAfterARefreshIsStillShown)
{
    CCodeProfileDataModel model;
    CCodeProfileNode root;
    root.Kind = CP_NODE_ROOT;
    root.Children.push_back(NamedProfileNode("f", CP_NODE_INLINED_FUNCTION));
    model.SetRoot(root);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QTest::qWait(210); // out of the quiet time of any earlier emission
    model.EmitDataChangedThrottled();
    EXPECT_EQ(changed.count(), 1);
    model.EmitDataChangedThrottled();
    model.EmitDataChangedThrottled();
    EXPECT_EQ(changed.count(), 1);
    // One trailing emission once the quiet time ends.
    EXPECT_TRUE(changed.wait(1000));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.wait(300));
}

TEST(CodeProfileLiveData, StatusTextShowsCountTimeAndRate)
{
    ResetExecutionCounters();
    CCodeProfileWindow* window = CCodeProfileWindow::Instance(nullptr);
    window->ResetLiveData();
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Code Profile Instruction Count: 0 in 0s (0/s)"));
    const std::vector<U64> fetches(1000, 0x100);
    AddTraceAddressCounts(fetches.size(), fetches.data());
    window->SetRunTimeMs(2549);
    const QString text = window->GetStatusText();
    EXPECT_TRUE(text.endsWith(QLatin1String(" in 2.5s (400/s)"))) << text.toStdString();
    delete window;
    ResetExecutionCounters();
}

} // namespace
