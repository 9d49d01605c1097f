// The item delegate: cell keys and extras, where extras are drawn, the drop
// marker, and the process-wide open-editor mark.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "ui/CItemDelegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

#include <QLineEdit>

using namespace mv_test;

namespace {

struct DelegateFixture {
    DelegateFixture()
        : window(nullptr, QStringLiteral("Functions"), {"Name", "Address"})
        , model(*window.treeModel)
        , view(window.GetView())
    {
        a = model.root.Add({"MMMMMMMM", "0x100"});
        a->Add({"WWWWWWWW", "0x104"});
        b = model.root.Add({"MMMMMMMM2", "0x200"});
        model.Reset();
        window.resize(400, 200);
        view->header()->resizeSection(0, 200);
        window.show();
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // wait is recorded and the set-up goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        delegate = qobject_cast<CItemDelegate*>(view->itemDelegate());
    }
    // The view works on the window's proxy, while the delegate's extras are set with source
    // indexes. Use V() for calls on the view and model.IndexOf() for calls on the delegate.
    QModelIndex V(Node* node, int column = 0) { return window.MapFromSource(model.IndexOf(node, column)); }

    // Stays ahead of model and view: members are initialised in declaration order, and both are
    // taken from the window.
    TestWindow window;
    TreeModel& model;
    CTreeView* view;
    CItemDelegate* delegate = nullptr;
    Node* a = nullptr;
    Node* b = nullptr;
};

// Whether the widget shows, inside the rectangle, a pixel close to the
// colour.
bool ShowsColour(QWidget* widget, const QRect& rect, const QColor& colour)
{
    const QImage image = widget->grab().toImage();
    // The rectangle is in logical pixels and the grabbed image in device pixels: at a ratio of 2,
    // x = 10 reads column 20.
    const qreal ratio = image.devicePixelRatio();
    // QRect::bottom() and right() are the last row and column inside, hence <=. An empty
    // rectangle, as for an item hidden under a collapsed parent, skips the loops and gives false,
    // so a check for a missing colour needs a visible row.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(int(x * ratio), int(y * ratio));
            // Each channel may be off by up to 59, which takes in some blended edges of text: for
            // pure blue, (40, 40, 200) counts and (60, 0, 255) does not.
            if (qAbs(c.red() - colour.red()) < 60 && qAbs(c.green() - colour.green()) < 60
                && qAbs(c.blue() - colour.blue()) < 60)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(ItemDelegate, CellKeysAndExtras)
{
    DelegateFixture f;
    ASSERT_NE(f.delegate, nullptr);
    const QModelIndex source = f.model.IndexOf(f.a, 1);
    const U32 key = source.data(ItemKeyRole).toUInt();
    // The sum wraps at 32 bits, is then read as signed and widened. A key of 100 gives 3100 + 1 +
    // 22103 = 25204; a wrapped sum of 2^31 or more gives a negative cell key.
    EXPECT_EQ(CItemDelegate::CellKey(source), I64(I32(key * 31u + 1u + 22103u)));

    // Several extras per cell, the newest first.
    f.delegate->AddCellExtra(source, {0, 2, qRgb(0, 0, 255)});
    // Despite its name this does not replace the extra added above: both are found below, the new
    // one in front.
    f.delegate->SetCellExtras(source, {{2, 1, qRgb(255, 0, 0)}});
    f.delegate->AddCellExtra(QModelIndex(), {0, 1, 0});
    const QList<CellExtra> extras = f.delegate->CellExtrasOf(source);
    ASSERT_EQ(extras.size(), 2);
    EXPECT_EQ(extras[0].start, 2);
    EXPECT_EQ(extras[1].start, 0);
    f.delegate->ClearCellExtras();
    EXPECT_TRUE(f.delegate->CellExtrasOf(source).isEmpty());
}

TEST(ItemDelegate, ExtrasAreDrawnThroughTheProxyOnly)
{
    DelegateFixture f;
    const QColor blue(0, 0, 255);
    f.delegate->AddCellExtra(f.model.IndexOf(f.a, 0), {0, 4, blue.rgb()});
    f.delegate->AddCellExtra(f.model.IndexOf(f.b, 0), {0, 4, blue.rgb()});
    // Row b is current: its extras give way to the selection colours.
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.view->setFocus();
    f.view->setCurrentIndex(f.V(f.b));
    QApplication::processEvents();
    EXPECT_TRUE(ShowsColour(f.view->viewport(), f.view->visualRect(f.V(f.a)), blue));
    EXPECT_FALSE(ShowsColour(f.view->viewport(), f.view->visualRect(f.V(f.b)), blue));

    // The same model straight under a view: no proxy, no extras.
    CTreeView plain(nullptr, false);
    plain.setModel(&f.model);
    plain.resize(400, 200);
    plain.header()->resizeSection(0, 200);
    auto* plainDelegate = qobject_cast<CItemDelegate*>(plain.itemDelegate());
    // The extra is set with the same source index on this view's own delegate, so the missing
    // colour is down to the missing proxy.
    plainDelegate->AddCellExtra(f.model.IndexOf(f.a, 0), {0, 4, blue.rgb()});
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    EXPECT_FALSE(ShowsColour(plain.viewport(), plain.visualRect(f.model.IndexOf(f.a)), blue));
}

TEST(ItemDelegate, DropMarkerOnTopLevelRowsOnly)
{
    DelegateFixture f;
    // Without this the child has no visible rectangle, and the check on it below would pass
    // whatever was drawn.
    f.view->expand(f.V(f.a));
    const QColor green(Qt::green);
    const auto topLine = [&](const QModelIndex& index) {
        const QRect r = f.view->visualRect(index);
        return QRect(r.left(), r.top(), r.width(), 1);
    };
    QApplication::processEvents();
    EXPECT_FALSE(ShowsColour(f.view->viewport(), topLine(f.V(f.b)), green));
    f.view->dropMarkerRow = 1;
    f.view->viewport()->update();
    QApplication::processEvents();
    EXPECT_TRUE(ShowsColour(f.view->viewport(), topLine(f.V(f.b)), green));
    // The child in row 0 of a, and a itself (row 0), stay unmarked.
    EXPECT_FALSE(ShowsColour(f.view->viewport(), topLine(f.view->model()->index(0, 0, f.V(f.a))), green));
    EXPECT_FALSE(ShowsColour(f.view->viewport(), topLine(f.V(f.a)), green));
}

TEST(ItemDelegate, EditorOpenMarkIsSharedByAllDelegates)
{
    DelegateFixture f;
    f.window.SetColumnEditable(1, true);
    CTreeView other(nullptr, false);
    // Both views share one proxy, so an index from V() is valid in either of them.
    other.setModel(f.window.GetProxy());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    ASSERT_TRUE(f.view->edit(f.V(f.a, 1), QAbstractItemView::AllEditTriggers, nullptr));
    EXPECT_TRUE(CItemDelegate::itemEditorOpen);
    ASSERT_TRUE(other.edit(f.V(f.b, 1), QAbstractItemView::AllEditTriggers, nullptr));
    QWidget* otherEditor = other.indexWidget(f.V(f.b, 1));
    ASSERT_NE(otherEditor, nullptr);
    emit other.itemDelegate()->closeEditor(otherEditor, QAbstractItemDelegate::NoHint);
    // The mark is a single flag, not a count: closing one editor clears it although another is
    // still open.
    EXPECT_FALSE(CItemDelegate::itemEditorOpen);
    EXPECT_TRUE(f.view->GetEditIndex().isValid()) << "the first view's editor is still open";
}

// A refresh of an item whose editor is open: an editor the user has not
// typed in shows the new value; typed text stays, so Return writes it.
TEST(ItemDelegate, ARefreshKeepsWhatTheUserTyped)
{
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{nullptr, "0x999"}, {"0x123", "0x123"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "nothing typed");
        DelegateFixture f;
        f.window.SetColumnEditable(1, true);
        f.a->texts[1] = QStringLiteral("0x100");
        const QModelIndex cell = f.V(f.a, 1);
        ASSERT_TRUE(f.view->edit(cell, QAbstractItemView::AllEditTriggers, nullptr));
        auto* editor = qobject_cast<QLineEdit*>(f.view->indexWidget(cell));
        ASSERT_NE(editor, nullptr);
        if (c.typed) {
            editor->selectAll();
            // Key events mark the line edit as modified; setText() would clear that mark.
            QTest::keyClicks(editor, QLatin1String(c.typed));
        }
        f.a->texts[1] = QStringLiteral("0x999");
        const QModelIndex source = f.model.IndexOf(f.a, 1);
        // The node's text was changed directly, which tells no view; this signal for the source
        // cell is what reaches the open editor through the proxy.
        emit f.model.dataChanged(source, source);
        EXPECT_EQ(editor->text(), QLatin1String(c.shown));
    }
}
