// Code profile rules that need no program: the tree's order and identity
// hashes, the model's throttled repaint with its trailing emission, and the
// window's instruction-rate text, and its refresh recounting and announcing
// only what changed and is in view (sorted by counts too).
#include "tests/support/TestSupport.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CCodeProfileDataModel.h"
#include "ui/CSortFilter.h"
#include "ui/CTreeView.h"
#include "ui/EventLoopPass.h"
#include "views/trace/profile/CCodeProfileWindow.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QScrollBar>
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
    // Every row in view: the window announces only the rows it shows.
    window->resize(600, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->GetView()->expandAll();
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

TEST(CodeProfileLiveData, DataFetchSumIsTakenAgainOnlyWhenADataRangeCountChanged)
{
    ResetExecutionCounters();
    CCodeProfileNode root = NamedProfileNode("root", CP_NODE_ROOT);
    CCodeProfileNode f0 = RangeProfileNode("f0", CP_NODE_FUNCTION, 0x100, 0x40);
    f0.DataRanges = {{0x130, 0x10}};
    root.Children.push_back(f0);
    root.Children.push_back(RangeProfileNode("f1", CP_NODE_FUNCTION, 0x200, 0x40));
    CCodeProfileDataModel model;
    model.SetRoot(root);
    EXPECT_EQ(model.DataFetchCount(), 0u);

    struct Step {
        const char* what;
        std::vector<U64> fetches;
        bool reset;
        U64 sum;
    };
    const Step steps[] = {
        {"code of the function with data", {0x104, 0x108}, false, 0},
        {"its data range", {0x132, 0x13e}, false, 2},
        {"another function", {0x204}, false, 2},
        {"its data range again, and the code", {0x130, 0x100}, false, 3},
        {"after a reset", {0x134}, true, 1},
        {"nothing", {}, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.reset)
            ResetExecutionCounters();
        AddTraceAddressCounts(step.fetches.size(), step.fetches.data());
        model.RecountChanges({});
        EXPECT_EQ(model.DataFetchCount(), step.sum);
        EXPECT_EQ(model.DataFetchCount(), GetSubtreeDataFetchCount(model.Root()));
    }
    ResetExecutionCounters();
}

// A flat profile of many functions of 0x20 bytes each from 0x10000, the
// window showing a few of them.
class CodeProfileManyRows : public ::testing::Test {
protected:
    static constexpr int kRows = 3000;
    static U64 FunctionAddress(int i) { return 0x10000 + U64(i) * 0x20; }

    void SetUp() override
    {
        ResetExecutionCounters();
        CCodeProfileNode root = NamedProfileNode("root", CP_NODE_ROOT);
        for (int i = 0; i < kRows; ++i) {
            const QByteArray name = QByteArray("f") + QByteArray::number(i).rightJustified(4, '0');
            root.Children.push_back(RangeProfileNode(name.constData(), CP_NODE_FUNCTION, FunctionAddress(i), 0x20));
        }
        window = CCodeProfileWindow::Instance(nullptr);
        model = window->GetDataModel();
        model->SetRoot(root);
        window->resize(600, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        delete window;
        ResetExecutionCounters();
    }
    // Fetches at the first address of each function named, count times.
    static void Fetch(std::initializer_list<int> functions, int count = 1)
    {
        std::vector<U64> fetches;
        for (int i : functions)
            fetches.insert(fetches.end(), size_t(count), FunctionAddress(i));
        AddTraceAddressCounts(fetches.size(), fetches.data());
    }
    QStringList ShownNames()
    {
        QStringList names;
        for (const QModelIndex& row : window->RowsInView())
            names << model->NodeOf(row).Name;
        return names;
    }
    // Every function runs once, and the view shows it.
    void RunEveryFunctionOnce()
    {
        std::vector<U64> every;
        for (int i = 0; i < kRows; ++i)
            every.push_back(FunctionAddress(i));
        AddTraceAddressCounts(every.size(), every.data());
        window->RefreshTree();
    }
    U64 FetchCountOf(int i) const { return model->Root().Children[size_t(i)].Counters[CP_ALL].FetchCount; }

    CCodeProfileWindow* window = nullptr;
    CCodeProfileDataModel* model = nullptr;
};

TEST_F(CodeProfileManyRows, RefreshAnnouncesOnlyTheChangedRowsInViewARunAtATime)
{
    RunEveryFunctionOnce();
    const QStringList shown = ShownNames();
    ASSERT_GE(shown.size(), 4);
    ASSERT_LT(shown.size(), 100);

    // Every other function runs again, as a step through a loop that calls
    // thousands of them would: rows 0, 2, 4 ... change, in view and far out
    // of it.
    std::vector<U64> even;
    for (int i = 0; i < kRows; i += 2)
        even.push_back(FunctionAddress(i));
    AddTraceAddressCounts(even.size(), even.data());
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    window->RefreshTree();
    const QStringList announced = AnnouncedProfileRows(changed, *model);
    // The changed rows in view (all of them when the bars' scale moved), and
    // no row out of view: those are read when they come into view.
    QStringList expected;
    for (const QString& name : shown) {
        if (name.mid(1).toInt() % 2 == 0)
            expected << name;
    }
    QStringList announcedNotInView;
    for (const QString& name : announced) {
        if (!shown.contains(name))
            announcedNotInView << name;
    }
    EXPECT_TRUE(announcedNotInView.isEmpty()) << announcedNotInView.mid(0, 10).join(QLatin1Char(' ')).toStdString();
    for (const QString& name : expected)
        EXPECT_TRUE(announced.contains(name)) << name.toStdString();
    // One announcement per run of neighbouring rows.
    EXPECT_LE(changed.count(), shown.size());
    // Rows out of view show their new counts once scrolled to.
    EXPECT_EQ(FetchCountOf(kRows - 2), 2u);
    EXPECT_EQ(FetchCountOf(kRows - 1), 1u);
    window->GetView()->scrollToBottom();
    QCoreApplication::processEvents();
    const QModelIndex last = window->GetProxy()->index(kRows - 2, CCodeProfileDataModel::COL_FETCH_COUNT);
    EXPECT_EQ(last.data().toString(), QStringLiteral("2"));
}

TEST_F(CodeProfileManyRows, SortedByCountsRowsComeIntoViewAndTheRestSortOnceTheViewMoves)
{
    // The first thirty functions ran ten times, the others once: sorted by
    // fetch count, highest first, the view shows some of the thirty.
    std::vector<U64> fetches;
    for (int i = 0; i < kRows; ++i)
        fetches.insert(fetches.end(), i < 30 ? 10 : 1, FunctionAddress(i));
    AddTraceAddressCounts(fetches.size(), fetches.data());
    window->RefreshTree();
    CTreeView* view = window->GetView();
    view->setSortingEnabled(true);
    view->sortByColumn(CCodeProfileDataModel::COL_FETCH_COUNT, Qt::DescendingOrder);
    view->scrollToTop();
    QCoreApplication::processEvents();
    const QStringList shown = ShownNames();
    ASSERT_FALSE(shown.contains(QStringLiteral("f2999")));
    ASSERT_FALSE(shown.contains(QStringLiteral("f1500")));

    // f2999 now runs most of all and belongs at the top; f1500 runs once
    // more and stays far below the rows in view.
    Fetch({2999}, 100);
    Fetch({1500});
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    window->RefreshTree();
    const QStringList announced = AnnouncedProfileRows(changed, *model);
    EXPECT_TRUE(announced.contains(QStringLiteral("f2999")));
    EXPECT_FALSE(announced.contains(QStringLiteral("f1500")));
    EXPECT_LE(changed.count(), shown.size() + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->GetProxy()->index(0, 0).data().toString(), QStringLiteral("f2999"));

    // Once the view moves, every row is in its place.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 10);
    QCoreApplication::processEvents();
    const QSortFilterProxyModel* proxy = window->GetProxy();
    U64 previous = ~U64(0);
    int twos = 0;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const U64 count = model->NodeOf(proxy->mapToSource(proxy->index(row, 0))).Counters[CP_ALL].FetchCount;
        ASSERT_LE(count, previous) << "proxy row " << row;
        previous = count;
        twos += count == 2 ? 1 : 0;
    }
    EXPECT_EQ(twos, 1);
}

// The names of the nodes, sorted.
QStringList ProfileNodeNames(const std::vector<const CCodeProfileNode*>& nodes)
{
    QStringList names;
    for (const CCodeProfileNode* node : nodes)
        names << node->Name;
    names.sort();
    return names;
}

TEST_F(CodeProfileManyRows, ARecountNotesTheRowsWhoseCountsChangedAndComparesOnlyTheWatchedRows)
{
    RunEveryFunctionOnce();
    const QList<QModelIndex> shown = window->RowsInView();
    ASSERT_GE(shown.size(), 4);
    ASSERT_LT(shown.size(), 100);
    ASSERT_EQ(model->NodeOf(shown[1]).Name, QStringLiteral("f0001"));

    // f0001 (in view) and f2500 (far out of it) are entered again; f0003
    // runs its second instruction, which covers more of it without a new
    // run.
    const std::vector<U64> step = {FunctionAddress(1), FunctionAddress(2500), FunctionAddress(3) + 2};
    AddTraceAddressCounts(step.size(), step.data());
    std::vector<const CCodeProfileNode*> watched;
    for (const QModelIndex& row : shown)
        watched.push_back(&model->NodeOf(row));
    // The row after the last shown is not watched: its load changes too, but
    // nobody compares it.
    const CCodeProfileDataModel::CountChanges changes = model->RecountChanges(watched);

    EXPECT_FALSE(changes.rescaled);
    // The functions the step ran and the tree's root that sums them; none
    // of the 2,997 others.
    EXPECT_EQ(ProfileNodeNames(changes.counted), QStringList({"f0001", "f0003", "f2500", "root"}));
    // Every watched row changed: the total count moved every row's load.
    EXPECT_EQ(changes.watched, watched);
    // The counts match a full count of the counters by a fresh model.
    CCodeProfileDataModel reference;
    CCodeProfileNode copy = model->Root();
    reference.SetRoot(copy);
    ExpectSameProfileCounts(model->Root(), reference.Root());
    EXPECT_EQ(FetchCountOf(2500), 2u);
    EXPECT_EQ(model->Root().Children[3].Counters[CP_ALL].InstsCovered, 2u);

    // Nothing ran: nothing changed, watched or not.
    const CCodeProfileDataModel::CountChanges none = model->RecountChanges(watched);
    EXPECT_TRUE(none.counted.empty()) << ProfileNodeNames(none.counted).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(none.watched.empty());
}

TEST_F(CodeProfileManyRows, ARefreshDueInABusyPassComesInALaterPassWithTheSameCounts)
{
    qint64 cpu = 0;
    EventLoopPass::SetClockForTest([&] { return cpu; });
    const auto restore = qScopeGuard([] { EventLoopPass::SetClockForTest({}); });
    RunEveryFunctionOnce();
    Fetch({1, 2500}, 3);
    // The pass that starts here has taken 30 ms of processor time when the
    // refresh is due: it waits for a later pass.
    QCoreApplication::processEvents();
    cpu += 30000000;
    window->OnUpdateTimerTimeout();
    EXPECT_EQ(FetchCountOf(2500), 1u);
    EXPECT_EQ(FetchCountOf(1), 1u);
    // The next passes are light: the refresh comes without the next tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FetchCountOf(2500) == 4u; }, 5000)) << FetchCountOf(2500);
    EXPECT_EQ(FetchCountOf(1), 4u);
    CCodeProfileDataModel reference;
    CCodeProfileNode copy = model->Root();
    reference.SetRoot(copy);
    ExpectSameProfileCounts(model->Root(), reference.Root());
}

TEST_F(CodeProfileManyRows, ARecountOfManyFunctionsCountedAheadInPartsEndsWithTheWholeOnesCounts)
{
    RunEveryFunctionOnce();
    struct Case {
        const char* what;
        int every;    // every n-th function runs again
        int partial;  // calls that leave some of 64 ranges for the next
    };
    const Case cases[] = {
        {"every third function: 1,000 ranges", 3, 15},
        {"every 47th: 64 ranges, counted by the recount alone", 47, 0},
        {"every second: 1,500 ranges", 2, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<U64> fetches;
        for (int i = 0; i < kRows; i += c.every)
            fetches.push_back(FunctionAddress(i) + 2);
        AddTraceAddressCounts(fetches.size(), fetches.data());
        int partial = 0;
        while (!model->CountAhead(64) && partial < 100)
            ++partial;
        EXPECT_EQ(partial, c.partial);
        // Counting ahead changes no row.
        EXPECT_EQ(model->Root().Children[0].Counters[CP_ALL].InstsCovered, c.every == 3 ? 1u : 2u);
        window->RefreshTree();
        CCodeProfileDataModel reference;
        CCodeProfileNode copy = model->Root();
        reference.SetRoot(copy);
        ExpectSameProfileCounts(model->Root(), reference.Root());
    }
    EXPECT_EQ(model->Root().Children[0].Counters[CP_ALL].InstsCovered, 2u);
    EXPECT_EQ(model->Root().Children[kRows - 1].Counters[CP_ALL].InstsCovered, 1u);

    // The window's tick counts ahead a part a pass and refreshes after the
    // last.
    Fetch({1, 2500}, 1);
    std::vector<U64> more;
    for (int i = 1; i < kRows; i += 2)
        more.push_back(FunctionAddress(i) + 4);
    AddTraceAddressCounts(more.size(), more.data());
    window->OnUpdateTimerTimeout();
    EXPECT_EQ(FetchCountOf(2500), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FetchCountOf(2500) == 3u; }, 5000)) << FetchCountOf(2500);
    CCodeProfileDataModel reference;
    CCodeProfileNode copy = model->Root();
    reference.SetRoot(copy);
    ExpectSameProfileCounts(model->Root(), reference.Root());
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
