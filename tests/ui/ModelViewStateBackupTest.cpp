// The state backup of the tree and table windows across a model rebuild:
// expanded items by key, the current item by its path, scroll position,
// column widths and sort, the skip bits, and the cases where a part is
// left alone.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest/qtestsystem.h>

using namespace mv_test;

namespace {

struct BackupFixture {
    BackupFixture()
        : window(nullptr, QStringLiteral("Locals"), {"Name", "Value", "Type"}, true)
        , model(*window.treeModel)
    {
        window.resize(360, 220);
        model.valueColumn = 1;
        window.SetColumnFlags(1, COLUMN_DEC);
    }
    // 40 top-level rows "v00".."v39"; every fifth has two children, the
    // first of which has one child of its own.
    void Build(const QString& renamed = QString())
    {
        model.root.children.clear();
        for (int i = 0; i < 40; ++i) {
            QString name = QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0'));
            if (i == 10 && !renamed.isEmpty())
                name = renamed;
            Node* node = model.root.Add({name, QString::number(100 - i), "int"});
            if (i % 5 == 0) {
                node->Add({"a", "1", "char"})->Add({"deep", "2", "char"});
                node->Add({"b", "3", "char"});
            }
        }
        model.Reset();
    }
    QModelIndex Top(const QString& name)
    {
        for (int row = 0; row < window.GetProxy()->rowCount(); ++row) {
            const QModelIndex item = window.GetProxy()->index(row, 0);
            if (item.data().toString() == name)
                return item;
        }
        return {};
    }
    static QModelIndex Child(const QModelIndex& parent, const QString& name)
    {
        for (int row = 0; row < parent.model()->rowCount(parent); ++row) {
            const QModelIndex child = parent.model()->index(row, 0, parent);
            if (child.data().toString() == name)
                return child;
        }
        return {};
    }
    bool Expanded(const QModelIndex& index) { return window.GetView()->isExpanded(index); }
    void Show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }
    TestWindow window;
    TreeModel& model;
};

} // namespace

TEST(ModelViewStateBackup, RebuildKeepsExpansionCurrentScrollWidthsAndSort)
{
    BackupFixture f;
    f.Build();
    f.Show();
    CTreeView* view = f.window.GetView();
    QHeaderView* header = f.window.GetHeader();

    f.window.SetSortIndicator(1, 0); // by value, descending: v00 first
    view->expand(f.Top("v05"));
    const QModelIndex a = f.Child(f.Top("v05"), QStringLiteral("a"));
    view->expand(a);
    view->expand(f.Top("v30"));
    view->expand(f.Top("v10"));
    header->resizeSection(0, 90);
    header->resizeSection(1, 70);
    f.window.SetCurrentIndex(a.model()->index(0, 1, a)); // "deep", value column
    QApplication::processEvents();
    view->verticalScrollBar()->setValue(5);
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());

    f.window.BackupState(0);
    // The rebuild renames v10: its key changes, so it is not expanded again.
    f.Build(QStringLiteral("renamed"));
    header->resizeSection(0, 40);
    header->resizeSection(1, 40);
    f.window.SetSortIndicator(0, 0);
    view->verticalScrollBar()->setValue(0);
    f.window.RestoreState(0, 0);
    QApplication::processEvents();

    EXPECT_TRUE(f.Expanded(f.Top("v05")));
    const QModelIndex a2 = f.Child(f.Top("v05"), QStringLiteral("a"));
    EXPECT_TRUE(f.Expanded(a2));
    EXPECT_TRUE(f.Expanded(f.Top("v30")));
    EXPECT_FALSE(f.Expanded(f.Top("renamed")));
    EXPECT_FALSE(f.Expanded(f.Top("v00")));
    EXPECT_EQ(header->sectionSize(0), 90);
    EXPECT_EQ(header->sectionSize(1), 70);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(f.window.GetProxy()->index(0, 0).data().toString(), QStringLiteral("v00"));
    EXPECT_EQ(view->verticalScrollBar()->value(), 5);
    const QModelIndex current = view->currentIndex();
    EXPECT_EQ(current.data().toString(), QStringLiteral("2"));
    EXPECT_EQ(current.column(), 1);
    EXPECT_EQ(current.parent().parent().data().toString(), QStringLiteral("v05"));

    // Restoring twice gives the same result.
    f.window.RestoreState(0, 0);
    EXPECT_EQ(view->currentIndex(), current);
    EXPECT_EQ(view->verticalScrollBar()->value(), 5);

    // An unknown id, or a window that is not open: nothing happens.
    header->resizeSection(0, 33);
    f.window.RestoreState(7, 0);
    f.window.open = false;
    f.window.RestoreState(0, 0);
    EXPECT_EQ(header->sectionSize(0), 33);
    f.window.open = true;

    // Skip 31 restores only the model's own per-item settings.
    f.model.setData(f.model.index(1, 0), 16, DisplayFormatRole);
    f.window.BackupState(0);
    f.model.setData(f.model.index(1, 0), 2, DisplayFormatRole);
    f.window.CollapseAll();
    view->verticalScrollBar()->setValue(0);
    f.window.RestoreState(0, 31);
    EXPECT_EQ(f.model.index(1, 0).data(DisplayFormatRole).toInt(), 16);
    EXPECT_EQ(header->sectionSize(0), 33);
    EXPECT_FALSE(f.Expanded(f.Top("v05")));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST(ModelViewStateBackup, CollapseAllHiddenWindowsEmptyBackupsAndLostRows)
{
    BackupFixture f;
    f.Build();
    f.Show();
    CTreeView* view = f.window.GetView();
    QHeaderView* header = f.window.GetHeader();
    f.window.SetSortIndicator(0, 1);

    // After Collapse All a restore expands nothing but restores the rest.
    view->expand(f.Top("v05"));
    header->resizeSection(0, 88);
    f.window.SetCurrentIndex(f.Top("v03"));
    f.window.BackupState(0);
    f.window.CollapseAll();
    header->resizeSection(0, 50);
    f.window.SetCurrentIndex(f.Top("v01"));
    f.Build();
    f.window.RestoreState(0, 0);
    EXPECT_FALSE(f.Expanded(f.Top("v05")));
    EXPECT_EQ(header->sectionSize(0), 88);
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("v03"));

    // A current row beyond the last is looked for under the last row.
    f.window.SetCurrentIndex(f.Top("v39"));
    f.window.BackupState(1);
    f.model.root.children.resize(30);
    f.model.Reset();
    f.window.RestoreState(1, 0);
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("v29"));

    // Items without a key of their own are remembered by their texts.
    auto dropKeys = [&] {
        f.model.extraRoles.clear();
        for (int row : {15, 20})
            f.model.extraRoles.insert(qMakePair(f.model.root.children[size_t(row)].get(), int(ItemKeyRole)), 0u);
    };
    f.Build();
    dropKeys();
    ASSERT_EQ(f.Top("v15").data(ItemKeyRole).toUInt(), 0u);
    view->expand(f.Top("v15"));
    f.window.BackupState(2);
    f.Build();
    dropKeys();
    f.window.RestoreState(2, 0);
    EXPECT_TRUE(f.Expanded(f.Top("v15")));
    EXPECT_FALSE(f.Expanded(f.Top("v20")));
    f.model.extraRoles.clear();

    // An open window that is not visible gets everything but the expansion.
    view->expand(f.Top("v25"));
    header->resizeSection(1, 66);
    f.window.BackupState(3);
    f.window.hide();
    f.Build();
    header->resizeSection(1, 30);
    ASSERT_FALSE(f.window.IsVisible());
    f.window.RestoreState(3, 0);
    EXPECT_EQ(header->sectionSize(1), 66);
    EXPECT_FALSE(f.Expanded(f.Top("v25")));

    // A backup of an empty window stores no widths.
    f.model.root.children.clear();
    f.model.Reset();
    f.window.show();
    f.window.BackupState(4);
    f.Build();
    header->resizeSection(1, 44);
    f.window.RestoreState(4, 0);
    EXPECT_EQ(header->sectionSize(1), 44);

    f.window.ClearStateBackup();
    header->resizeSection(1, 45);
    f.window.RestoreState(3, 0);
    EXPECT_EQ(header->sectionSize(1), 45);
}

TEST(ModelViewStateBackup, ExpansionWalkStopsAtTheMemberLimit)
{
    SysVarEntry* limit = SysVarAt(PREF_MAX_SYMBOL_MEMBERS);
    ASSERT_NE(limit, nullptr);
    const U64 saved = SysVarValue(limit);
    SysVarSetValue(limit, 2, false);

    BackupFixture f;
    Node* array = f.model.root.Add({"array", "", "struct s[4]"});
    for (int i = 0; i < 4; ++i)
        array->Add({QStringLiteral("[%1]").arg(i), "", "struct s"})->Add({"x", "1", "int"});
    f.model.Reset();
    f.Show();
    f.window.SetUpdateScope(1); // counts as visible whatever covers it
    ASSERT_TRUE(f.window.IsVisible());
    CTreeView* view = f.window.GetView();
    const QModelIndex top = f.window.GetProxy()->index(0, 0);
    view->expand(top);
    for (int i = 0; i < 4; ++i)
        view->expand(top.model()->index(i, 0, top));
    f.window.BackupState(0);
    f.model.Reset();
    ASSERT_FALSE(view->isExpanded(f.window.GetProxy()->index(0, 0)));
    f.window.RestoreState(0, 0);
    const QModelIndex top2 = f.window.GetProxy()->index(0, 0);
    EXPECT_TRUE(view->isExpanded(top2));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->isExpanded(top2.model()->index(i, 0, top2)), i < 2) << "child " << i;
    SysVarSetValue(limit, saved, false);
}
