// The update cycle of the tree and table windows: change marks set by
// arriving values and aged by steps and resumes (saturating in their byte),
// their colours, the watchdog that asks again for lost requests, and the
// rule that only rows on screen are asked for.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "ui/Appearance.h"
#include "ui/CTimer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QtTest/qtestsystem.h>

using namespace mv_test;

namespace {

struct MarkFixture {
    MarkFixture()
        : window(nullptr, QStringLiteral("Watch"), {"Name", "Value"}, false)
        , model(*window.treeModel)
    {
        // The update cycle reads role 33 in the first column of a changed
        // row; the key text keeps the item's key while its value changes.
        model.valueColumn = 0;
        item = model.root.Add({"5", "counter"});
        model.extraRoles.insert(qMakePair(item, int(KeyTextRole)), QStringLiteral("counter"));
        model.Reset();
        window.SetColumnChangeHighlighted(1, true);
        window.SetUpdateScope(1); // visible for the ageing rules without a screen
    }
    // The item's data arrives with the value.
    void Deliver(const char* value)
    {
        item->texts[0] = QString::fromLatin1(value);
        const QModelIndex source = model.IndexOf(item);
        model.setData(source, ITEM_DATA_CURRENT, UpdateStateRole);
        model.EmitDataChanged(source, source);
    }
    int Mark() const { return model.IndexOf(item, 1).data(ChangeMarkRole).toInt(); }
    QColor Background() { return window.GetItemBackgroundColor(model.IndexOf(item, 1)); }
    QColor Text() { return window.GetItemTextColor(model.IndexOf(item, 1)); }
    void Halt() { window.OnDeviceHaltDone(0, HALT_REASONS(0)); }

    TestWindow window;
    TreeModel& model;
    Node* item = nullptr;
};

} // namespace

TEST(ModelViewUpdateCycle, ChangeMarksAgeWithStepsAndResumes)
{
    ui_test::DeviceStateScope connected(ui_test::HaltedAt(0x100));
    MarkFixture f;
    const QColor base = GetBaseColor();

    // The first value is not compared: mark 4, no colour.
    f.Deliver("5");
    EXPECT_EQ(f.Mark(), 4);
    EXPECT_EQ(f.Background(), base);
    EXPECT_EQ(f.model.IndexOf(f.item).data(PreviousValueRole).toULongLong(), 5u);

    // A different value at the next halt: mark 1 with the first change colour.
    f.Halt();
    f.Deliver("6");
    EXPECT_EQ(f.Mark(), 1);
    EXPECT_EQ(f.Background(), GetChangeLevelColor(1, false));
    EXPECT_EQ(f.Text(), GetChangeLevelColor(1, true).alpha() ? GetChangeLevelColor(1, true) : GetTextColor(true));

    // Steps without change age it: 2, 3, then no colour.
    const struct {
        int mark;
        bool coloured;
    } ages[] = {{2, true}, {3, true}, {4, false}, {5, false}};
    for (const auto& age : ages) {
        f.window.OnDeviceStepped(0x102);
        f.Deliver("6");
        EXPECT_EQ(f.Mark(), age.mark);
        EXPECT_EQ(f.Background(), age.coloured ? GetChangeLevelColor(age.mark, false) : base);
    }

    // A resume removes every colour at once.
    f.Halt();
    f.Deliver("9");
    ASSERT_EQ(f.Mark(), 1);
    f.window.OnDeviceResumeDone(RESUME_MODES(0));
    EXPECT_EQ(f.Mark(), 4);
    EXPECT_EQ(f.Background(), base);

    // A reset forgets the previous values: the next value is not marked even
    // though it differs.
    f.window.OnDeviceResetDone(0, RESET_MODES(0));
    EXPECT_FALSE(f.model.IndexOf(f.item, 1).data(PreviousValueRole).isValid());
    f.Deliver("12");
    EXPECT_EQ(f.Mark(), 4);

    // A step while the window is hidden drops the marks.
    f.Halt();
    f.Deliver("13");
    ASSERT_EQ(f.Mark(), 1);
    f.window.SetUpdateScope(0);
    ASSERT_FALSE(f.window.IsVisible());
    f.window.OnDeviceStepped(0x104);
    EXPECT_FALSE(f.model.IndexOf(f.item, 1).data(ChangeMarkRole).isValid());
    EXPECT_EQ(f.Background(), base);
}

TEST(ModelViewUpdateCycle, MarksSaturateAndNeedAConnection)
{
    ui_test::DeviceStateScope connected(ui_test::HaltedAt(0x100));
    const QColor base = GetBaseColor();
    // An item whose value is not read again (scrolled away) keeps its mark
    // through any number of resumes or steps: it never wraps back into the
    // coloured range.
    for (bool resumes : {true, false}) {
        SCOPED_TRACE(resumes ? "resumes" : "steps");
        MarkFixture f;
        f.Deliver("5");
        for (int i = 0; i < 300; ++i) {
            if (resumes)
                f.window.OnDeviceResumeDone(RESUME_MODES(0));
            else
                f.window.OnDeviceStepped(0x102);
            ASSERT_GE(f.Mark(), 4) << "after " << i + 1;
            ASSERT_EQ(f.Background(), base) << "after " << i + 1;
        }
        EXPECT_EQ(f.Mark(), 255);
        f.Halt();
        f.Deliver("5");
        EXPECT_EQ(f.Mark(), 255);
        EXPECT_EQ(f.Background(), base);
    }

    // Without a connected target no change colour is drawn.
    MarkFixture f;
    f.Deliver("5");
    f.Halt();
    f.Deliver("6");
    ASSERT_EQ(f.Mark(), 1);
    WindowDeviceState offline;
    ui_test::DeviceStateScope disconnected(offline);
    EXPECT_EQ(f.Background(), base);
    EXPECT_EQ(f.Text(), GetTextColor(true));
}

TEST(ModelViewUpdateCycle, OnlyRowsOnScreenAreAskedForAndLostRequestsAgain)
{
    TestWindow window(nullptr, QStringLiteral("Registers"), {"Name", "Value"}, false);
    TreeModel& model = *window.treeModel;
    for (int i = 0; i < 500; ++i)
        model.root.Add({QStringLiteral("R%1").arg(i), QString::number(i)});
    model.Reset();
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CTreeView* view = window.GetView();

    // Painting and the update cycle ask only for rows inside the viewport,
    // also after scrolling.
    auto onScreen = [&](const QModelIndex& source) {
        const QRect r = view->visualRect(window.MapFromSource(source));
        return r.isValid() && r.intersects(view->viewport()->rect());
    };
    for (int scroll : {0, 200, 480}) {
        SCOPED_TRACE(scroll);
        window.OnDeviceHaltDone(0, HALT_REASONS(0)); // every row outdated
        model.updated.clear();
        view->verticalScrollBar()->setValue(scroll);
        view->viewport()->repaint();
        window.Update(0, 0);
        UI_WAIT_FOR(!model.updated.isEmpty() && !window.GetUpdateTimer()->isActive());
        for (const QModelIndex& index : model.updated)
            EXPECT_TRUE(onScreen(index)) << "row " << index.row();
    }

    // Requests of the rows now on screen: the model marks them requested,
    // only the first one is answered.
    window.OnDeviceHaltDone(0, HALT_REASONS(0));
    model.updated.clear();
    window.UpdateVisibleItems();
    const QList<QModelIndex> asked = model.updated;
    ASSERT_GE(asked.size(), 2);
    for (const QModelIndex& index : asked)
        model.setData(index, ITEM_DATA_REQUESTED, UpdateStateRole);
    model.setData(asked.first(), ITEM_DATA_CURRENT, UpdateStateRole);
    model.updated.clear();
    window.UpdateVisibleItems();
    EXPECT_TRUE(model.updated.isEmpty()) << "requested and current rows are not asked again";

    // Scrolling starts the watchdog; when it fires the unanswered requests
    // are made again, the answered one is not.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 1);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 1);
    EXPECT_TRUE(window.GetWatchdogTimer()->isActive());
    UI_WAIT_FOR(!window.GetWatchdogTimer()->isActive());
    EXPECT_FALSE(model.updated.contains(asked.first()));
    for (int i = 1; i < asked.size(); ++i)
        EXPECT_TRUE(model.updated.contains(asked[i])) << "row " << asked[i].row();
}
