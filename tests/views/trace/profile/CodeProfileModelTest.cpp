// Code profile rules that need no program: the tree's order and identity
// hashes, the model's throttled repaint with its trailing emission, and the
// window's instruction-rate text, and its refresh recounting and announcing
// only what changed.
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

CCodeProfileNode RangeProfileNode(const char* name, int kind, U64 address, U64 size)
{
    CCodeProfileNode node = NamedProfileNode(name, kind);
    node.Address = address;
    node.Size = size;
    return node;
}

// Every node's counters in both trees, side by side, by name.
void ExpectSameProfileCounts(const CCodeProfileNode& got, const CCodeProfileNode& want)
{
    ASSERT_EQ(got.Children.size(), want.Children.size()) << got.Name.toStdString();
    for (int block : {CP_ALL, CP_FILTERED}) {
        const CP_COUNTERS& g = got.Counters[block];
        const CP_COUNTERS& w = want.Counters[block];
        const std::string where = got.Name.toStdString() + " block " + std::to_string(block);
        EXPECT_EQ(g.FetchCount, w.FetchCount) << where;
        EXPECT_EQ(g.ExecCount, w.ExecCount) << where;
        EXPECT_EQ(g.InstsCovered, w.InstsCovered) << where;
        EXPECT_EQ(g.RunCount, w.RunCount) << where;
        EXPECT_FLOAT_EQ(g.LoadPercent, w.LoadPercent) << where;
        EXPECT_FLOAT_EQ(g.InstCoverage, w.InstCoverage) << where;
    }
    for (size_t i = 0; i < got.Children.size(); ++i)
        ExpectSameProfileCounts(got.Children[i], want.Children[i]);
}

// The names of the rows a batch of dataChanged signals announced.
QStringList AnnouncedProfileRows(const QSignalSpy& spy, const CCodeProfileDataModel& model)
{
    QStringList names;
    for (const QList<QVariant>& signal : spy) {
        const QModelIndex first = signal.at(0).toModelIndex();
        const QModelIndex last = signal.at(1).toModelIndex();
        for (int row = first.row(); row <= last.row(); ++row)
            names << model.NodeOf(first.sibling(row, 0)).Name;
    }
    names.sort();
    return names;
}

TEST(CodeProfileLiveData, RefreshRecountsAndAnnouncesOnlyTheRowsThatChanged)
{
    ResetExecutionCounters();
    CCodeProfileNode root = NamedProfileNode("root", CP_NODE_ROOT);
    CCodeProfileNode file = RangeProfileNode("a.c", CP_NODE_FILE, 0x100, 0x200);
    file.Children.push_back(RangeProfileNode("f0", CP_NODE_FUNCTION, 0x100, 0x40));
    file.Children.push_back(RangeProfileNode("f1", CP_NODE_FUNCTION, 0x200, 0x40));
    root.Children.push_back(file);
    root.Children.push_back(RangeProfileNode("f2", CP_NODE_FUNCTION, 0x400, 0x40));
    root.Children.push_back(RangeProfileNode("f3", CP_NODE_FUNCTION, 0x500, 0x40));
    CCodeProfileWindow* window = CCodeProfileWindow::Instance(nullptr);
    CCodeProfileDataModel* model = window->GetDataModel();
    model->SetRoot(root);
    const std::vector<U64> first = {0x100, 0x102, 0x102, 0x500};
    AddTraceAddressCounts(first.size(), first.data());
    window->RefreshTree();

    struct Step {
        const char* what;
        std::vector<U64> fetches;
        bool reset; // the counters start again, so the refresh cannot go by the changes
        QStringList announced;
    };
    const Step steps[] = {
        {"one function in a file", {0x104, 0x104}, false, {"a.c", "f0", "f3"}},
        {"two functions, one never run before", {0x402, 0x204}, false, {"a.c", "f0", "f1", "f2", "f3"}},
        // Their first addresses again: the run counts rise, the others' stand.
        {"two functions entered again", {0x100, 0x200}, false, {"a.c", "f0", "f1", "f2", "f3"}},
        {"nothing", {}, false, {}},
        {"after a reset", {0x506}, true, {"a.c", "f0", "f1", "f2", "f3"}},
    };
    for (const Step& step : steps) {
        if (step.reset)
            ResetExecutionCounters();
        AddTraceAddressCounts(step.fetches.size(), step.fetches.data());
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        window->RefreshTree();
        CCodeProfileDataModel reference;
        reference.SetRoot(root);
        SCOPED_TRACE(step.what);
        ExpectSameProfileCounts(model->Root(), reference.Root());
        // A row whose counts stand is not announced: the sorting proxy
        // would place every announced row again.
        if (!step.reset) {
            EXPECT_EQ(AnnouncedProfileRows(changed, *model), step.announced);
        }
    }
    delete window;
    ResetExecutionCounters();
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
