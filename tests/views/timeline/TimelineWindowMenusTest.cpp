// The timeline window driven through its menus and dialogs: the panes'
// context menus and their sub-menus, the legend commands with the colour
// dialog, the go-to-time dialog, and the presses that dump the pane's
// figures (on a plot and on a splitter handle).
#include "views/timeline/CTimelineWindow.h"

#include "ui/CDialog.h"
#include "ui/CInputDialog.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CGraphPainter.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "target/trace/InstTraceStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <vector>

namespace {

QAction* MenusTestFind(QMenu* menu, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('>'));
    if (parts.size() > 1) {
        for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
            if (sub->title() == parts.first())
                return MenusTestFind(sub, parts.mid(1).join(QLatin1Char('>')));
        }
        return nullptr;
    }
    for (QAction* a : menu->actions()) {
        if (a->text() == path)
            return a;
    }
    return nullptr;
}

class TimelineWindowMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        sampling = CDataSamplingWindow::Instance(nullptr);
        sampling->SetSampledExpressions({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
        window = CTimelineWindow::Instance(nullptr);
        window->resize(900, 640);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Focus goes to the painters only in the active window.
        QApplication::setActiveWindow(window);
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
        // The graph table outlives windows: wait for this window's legend.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->ui.layoutDataGraphSelection->count() == 3; }, 5000));
    }
    void TearDown() override
    {
        SetDialogAnswerHook({});
        delete CTimelineWindow::Existing();
        delete CDataSamplingWindow::Existing();
        ClearTimeMarkers();
        ClearInstTraceStore();
    }

    // Opens the window's context menu with the pointer at a global point;
    // pick runs while the menu is open (it may trigger entries), then the
    // menu closes. Returns the texts the menu offered.
    QStringList OpenMenu(const QPoint& global, const std::function<void(QMenu*)>& pick = {})
    {
        QCursor::setPos(global);
        QStringList texts;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            seen = true;
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator() && a->isVisible())
                    texts << a->text();
            }
            if (pick)
                pick(menu);
            menu->close();
        });
        window->OnContextMenuRequested(window->mapFromGlobal(global));
        EXPECT_TRUE(seen) << "no menu";
        return texts;
    }
    // The pane menu of a painter, with the focus on it.
    QStringList OpenPaneMenu(QWidget* painter, const std::function<void(QMenu*)>& pick = {})
    {
        // A closed popup leaves no window active on a screen without a
        // window manager.
        QApplication::setActiveWindow(window);
        painter->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([painter] { return painter->hasFocus(); }, 2000));
        return OpenMenu(painter->mapToGlobal(QPoint(40, painter->height() - 40)), pick);
    }
    // Triggers an entry of the open menu ("Sub>Entry" reaches a sub-menu).
    static std::function<void(QMenu*)> Trigger(const QString& path)
    {
        return [path](QMenu* menu) {
            QAction* a = MenusTestFind(menu, path);
            ASSERT_NE(a, nullptr) << qPrintable(path);
            a->trigger();
        };
    }
    // The centre of a data legend row, in global coordinates, once the rows
    // (rebuilt by some commands) have their places in the legend.
    QPoint DataLegendRow(int row) const
    {
        QGridLayout* names = window->ui.layoutDataGraphNames;
        const auto label = [names, row]() -> QWidget* {
            QLayoutItem* item = names->itemAtPosition(row, 1);
            return item ? item->widget() : nullptr;
        };
        const bool placed = QTest::qWaitFor(
            [&] {
                QWidget* l = label();
                return l && l->isVisible() && names->geometry().height() >= names->rowCount() * l->height() &&
                       names->geometry().contains(l->geometry());
            },
            2000);
        EXPECT_TRUE(placed) << row;
        QWidget* l = placed ? label() : window->ui.widgetDataLegend;
        return l->mapToGlobal(l->rect().center());
    }
    std::vector<bool> Shown() const
    {
        std::vector<bool> shown;
        CGraphPainter* p = window->ui.graphPainterData;
        for (int i = 0; i < p->GetGraphCount(); ++i)
            shown.push_back(p->GetGraph(i).Shown);
        return shown;
    }
    std::vector<bool> Boxes() const
    {
        std::vector<bool> boxes;
        for (int n = 0; n < window->ui.layoutDataGraphSelection->count(); ++n) {
            if (auto* box = qobject_cast<QCheckBox*>(window->ui.layoutDataGraphSelection->itemAt(n)->widget()))
                boxes.push_back(box->isChecked());
        }
        return boxes;
    }
    QColor SwatchColour(int row) const
    {
        auto* button =
            qobject_cast<QToolButton*>(window->ui.layoutDataGraphNames->itemAtPosition(row, 0)->widget());
        const QImage image = button->icon().pixmap(button->iconSize()).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // Fills the trace store so that the code pane has a time range, and
    // waits until the window has taken it.
    void FillTrace(U64 instructions)
    {
        InitInstTraceStore(instructions, INST_TRACE_DEFAULT_CLOCK);
        SetInstTraceMaxCount(instructions);
        std::vector<U64> pcs(instructions);
        for (U64 i = 0; i < instructions; ++i)
            pcs[i] = 0x1000 + 2 * (i % 16);
        AppendInstTraceItems(I64(instructions), pcs.data());
        ASSERT_TRUE(QTest::qWaitFor([] { return CTimelineWindow::ViewState(PANE_CODE).DataSpan > 0; }, 10000));
    }

    CDataSamplingWindow* sampling = nullptr;
    CTimelineWindow* window = nullptr;
};

TEST_F(TimelineWindowMenus, PaneMenusOfferTheirPanesEntries)
{
    Ui_GraphWindow& ui = window->ui;
    const QStringList data = OpenPaneMenu(ui.graphPainterData);
    const QStringList power = OpenPaneMenu(ui.graphPainterPower);
    const QStringList code = OpenPaneMenu(ui.timelinePainter);
    // Entries only one kind of pane has.
    struct Case {
        const char* text;
        bool data, power, code;
    };
    const Case cases[] = {
        {"Sampling Fre&quency", true, true, false},
        {"Show &Average", false, true, false},
        {"Show Time A&verage", false, true, false},
        {"Timestam&ps", false, false, true},
        {"Go to &next execution", false, false, true},
        {"Go To Pre&vious function on level", false, false, true},
        {"Set &Offset To Code", true, true, false},
        {"Draw Poi&nts", true, true, false},
        {"&Uniform Sample Spacing", true, true, false},
        {"Open Sampling &Window", true, true, false},
        {"Open Instruction Trace &Window", false, false, true},
        {"Ti&me Scale", true, true, true},
        {"&Legend", true, true, true},
        // Only while references exist.
        {"Clear &All References", false, false, false},
        {"&Go To Reference", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data.contains(QLatin1String(c.text)), c.data) << c.text;
        EXPECT_EQ(power.contains(QLatin1String(c.text)), c.power) << c.text;
        EXPECT_EQ(code.contains(QLatin1String(c.text)), c.code) << c.text;
    }
    // No painter with the focus: no menu at all.
    ui.buttonZoomIn->setFocus();
    QCursor::setPos(ui.timelinePainter->mapToGlobal(QPoint(40, 40)));
    bool opened = false;
    QTimer::singleShot(0, [&opened] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    window->OnContextMenuRequested(window->mapFromGlobal(QCursor::pos()));
    EXPECT_FALSE(opened);
}

TEST_F(TimelineWindowMenus, PaneMenuEntriesChangeTheFocusedPaneOnly)
{
    Ui_GraphWindow& ui = window->ui;
    // A time scale chosen in the sub-menu is the combo box's item.
    OpenPaneMenu(ui.timelinePainter, Trigger(QStringLiteral("Ti&me Scale>5 us / Div")));
    EXPECT_EQ(ui.comboBoxTimeScale->currentText(), QStringLiteral("5 us / Div"));
    OpenPaneMenu(ui.timelinePainter, Trigger(QStringLiteral("Timestam&ps>Cycles")));
    EXPECT_EQ(CTimelineWindow::ViewState(PANE_CODE).TimestampFormat, 1);
    OpenPaneMenu(ui.graphPainterData, Trigger(QStringLiteral("&Cursor>Cursor at center")));
    EXPECT_EQ(ui.comboBoxPinCursor->currentText(), QStringLiteral("Cursor at center"));

    // Draw Points reaches the pane whose menu it came from.
    OpenPaneMenu(ui.graphPainterPower, Trigger(QStringLiteral("Draw Poi&nts")));
    EXPECT_TRUE(ui.checkBoxDrawPointsPower->isChecked());
    EXPECT_TRUE(CTimelineWindow::ViewState(PANE_POWER).DrawPoints);
    EXPECT_FALSE(ui.checkBoxDrawPointsData->isChecked());
    EXPECT_FALSE(CTimelineWindow::ViewState(PANE_DATA).DrawPoints);
    // The next menu of that pane shows it on, the data pane's off.
    QAction* points = ui.actionGraphWindowDrawPoints;
    OpenPaneMenu(ui.graphPainterPower, [points](QMenu*) { EXPECT_TRUE(points->isChecked()); });
    OpenPaneMenu(ui.graphPainterData, [points](QMenu*) { EXPECT_FALSE(points->isChecked()); });

    // Legend hides the focused pane's legend only.
    OpenPaneMenu(ui.graphPainterPower, Trigger(QStringLiteral("&Legend")));
    EXPECT_TRUE(ui.widgetPowerLegend->isHidden());
    EXPECT_FALSE(ui.widgetDataLegend->isHidden());
    EXPECT_FALSE(ui.widgetCodeLegend->isHidden());
    OpenPaneMenu(ui.graphPainterPower, Trigger(QStringLiteral("&Legend")));
    EXPECT_FALSE(ui.widgetPowerLegend->isHidden());

    // The pane entries toggle the panes, Toolbar the tool bar.
    OpenPaneMenu(ui.timelinePainter, Trigger(QStringLiteral("&Power")));
    EXPECT_FALSE(ui.buttonShowPower->isChecked());
    EXPECT_TRUE(ui.widgetPower->isHidden());
    OpenPaneMenu(ui.timelinePainter, Trigger(QStringLiteral("&Toolbar")));
    EXPECT_TRUE(ui.toolBar->isHidden());

    // A reference toggled from the menu brings the reference entries.
    OpenPaneMenu(ui.timelinePainter, Trigger(QStringLiteral("Toggle &Reference")));
    ASSERT_EQ(TimeMarkerCount(), 1);
    const QStringList withReference = OpenPaneMenu(ui.timelinePainter);
    EXPECT_TRUE(withReference.contains(QStringLiteral("Clear &All References")));
    EXPECT_TRUE(withReference.contains(QStringLiteral("&Go To Reference")));
    OpenPaneMenu(ui.timelinePainter, Trigger(QStringLiteral("Clear &All References")));
    EXPECT_EQ(TimeMarkerCount(), 0);
}

TEST_F(TimelineWindowMenus, LegendCommandsWorkOnTheRowUnderThePointer)
{
    Ui_GraphWindow& ui = window->ui;
    ASSERT_TRUE(QTest::qWaitFor([&ui] { return ui.widgetDataLegend->isVisible(); }, 2000));
    // The legend menu names the row's expression.
    const QStringList texts = OpenMenu(DataLegendRow(1));
    EXPECT_TRUE(texts.contains(QStringLiteral("Show Only \"beta\""))) << texts.join(QLatin1Char('|')).toStdString();

    struct Case {
        const char* entry;
        int row;
        std::vector<bool> shown;
    };
    const Case cases[] = {
        {"Show Only \"beta\"", 1, {false, true, false}},
        {"&Hide All", 0, {false, false, false}},
        {"&Show All", 2, {true, true, true}},
        {"Show Only \"gamma\"", 2, {false, false, true}},
    };
    for (const Case& c : cases) {
        OpenMenu(DataLegendRow(c.row), Trigger(QLatin1String(c.entry)));
        EXPECT_EQ(Shown(), c.shown) << c.entry;
        EXPECT_EQ(Boxes(), c.shown) << c.entry;
    }
    // Below the last row: Show Only leaves nothing shown.
    const QPoint below = ui.widgetDataLegend->mapToGlobal(QPoint(10, ui.widgetDataLegend->height() - 2));
    OpenMenu(below, Trigger(QStringLiteral("Show Only")));
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
}

TEST_F(TimelineWindowMenus, SetColorAsksForTheRowsColourAndResetColorsUndoesIt)
{
    CGraphPainter* painter = window->ui.graphPainterData;
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->ui.widgetDataLegend->isVisible(); }, 2000));
    const QColor before = painter->GetGraphColor(1);
    const QColor chosen(10, 200, 30);
    // Answers the colour dialog once it runs: accepts a colour or cancels.
    QColor offered;
    const auto answer = [&offered](const QColor& colour) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, colour, &offered] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            offered = dialog->currentColor();
            if (colour.isValid()) {
                dialog->setCurrentColor(colour);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        timer->start();
    };

    // Cancelled: nothing changes.
    answer(QColor());
    OpenMenu(DataLegendRow(1), Trigger(QStringLiteral("Set &Color...")));
    EXPECT_EQ(offered.rgb(), before.rgb());
    EXPECT_EQ(painter->GetGraphColor(1).rgb(), before.rgb());

    answer(chosen);
    OpenMenu(DataLegendRow(1), Trigger(QStringLiteral("Set &Color...")));
    EXPECT_EQ(painter->GetGraphColor(1).rgb(), chosen.rgb());
    EXPECT_EQ(SwatchColour(1).rgb(), chosen.rgb());
    EXPECT_NE(painter->GetGraphColor(0).rgb(), chosen.rgb());

    // Reset Colors: the automatic colour again, on the swatch as well.
    OpenMenu(DataLegendRow(0), Trigger(QStringLiteral("&Reset Colors")));
    EXPECT_EQ(painter->GetGraphColor(1).rgb(), painter->GetAutoColor(1).rgb());
    EXPECT_EQ(SwatchColour(1).rgb(), painter->GetAutoColor(1).rgb());

    // A colour survives a rebuild that keeps the expression's name.
    answer(chosen);
    OpenMenu(DataLegendRow(2), Trigger(QStringLiteral("Set &Color...")));
    ASSERT_EQ(painter->GetGraphColor(2).rgb(), chosen.rgb());
    sampling->SetSampledExpressions({QStringLiteral("delta")});
    ASSERT_TRUE(QTest::qWaitFor([painter] { return painter->GetGraphCount() == 4; }, 5000));
    EXPECT_EQ(painter->GetGraphColor(2).rgb(), chosen.rgb());
}

TEST_F(TimelineWindowMenus, GoToTimeDialogPlacesTheCursorWithinTheData)
{
    FillTrace(20000);
    const PlotViewState& code = CTimelineWindow::ViewState(PANE_CODE);
    const I64 end = code.DataEnd;
    ASSERT_GT(end, 2000000);
    QAction* action = window->ui.actionGraphWindowGoToTime;
    const auto answerWith = [](const QString& text) {
        SetDialogAnswerHook([text](CDialog& dialog) {
            auto* input = qobject_cast<CInputDialog*>(&dialog);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->windowTitle(), QStringLiteral("Go To Time"));
            input->ui.lineEdit->setText(text);
            input->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        });
    };
    // A time inside the data, in microseconds; whole seconds beyond the
    // data stop at its end.
    const I64 us = (code.DataStart + end) / 2 / 1000000;
    window->ui.timelinePainter->setFocus();
    answerWith(QStringLiteral("%1us").arg(us));
    action->trigger();
    EXPECT_EQ(action->data().toLongLong(), us * 1000000);
    EXPECT_EQ(code.CursorTime, us * 1000000);
    answerWith(QStringLiteral("2"));
    action->trigger();
    EXPECT_EQ(action->data().toLongLong(), 2000000000000LL);
    EXPECT_EQ(code.CursorTime, end);
    // Cancelled: no value, the cursor stays.
    SetDialogAnswerHook([](CDialog& dialog) { dialog.reject(); });
    action->trigger();
    EXPECT_FALSE(action->data().isValid());
    EXPECT_EQ(code.CursorTime, end);
}

// Captures the lines of the debug output while it lives.
class MenusTestDebugLines {
public:
    MenusTestDebugLines()
    {
        s_lines = &lines;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtDebugMsg && s_lines)
                s_lines->append(text);
        });
    }
    ~MenusTestDebugLines()
    {
        qInstallMessageHandler(previous);
        s_lines = nullptr;
    }
    int Dumps() const { return int(lines.count(QStringLiteral("*                    PLOT INFO "))); }
    QStringList lines;

private:
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler previous = nullptr;
};

// Sends a mouse event straight to a widget (no context menu is made up
// from a right press), with its global position.
void MenusTestMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                    const QPoint& at)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void MenusTestClick(QWidget* widget, Qt::MouseButton button, const QPoint& at)
{
    MenusTestMouse(widget, QEvent::MouseButtonPress, button, button, at);
    MenusTestMouse(widget, QEvent::MouseButtonRelease, button, Qt::NoButton, at);
}

TEST_F(TimelineWindowMenus, PressesDumpThePanesFiguresAndClearTheirSelections)
{
    FillTrace(20000);
    Ui_GraphWindow& ui = window->ui;
    const auto select = [] {
        for (int pane = 0; pane < 3; ++pane) {
            CTimelineWindow::ViewState(pane).ZoomRectX = 50;
            CTimelineWindow::ViewState(pane).ZoomRectWidth = 40;
        }
    };
    const auto selectionWidths = [] {
        std::vector<int> widths;
        for (int pane = 0; pane < 3; ++pane)
            widths.push_back(CTimelineWindow::ViewState(pane).ZoomRectWidth);
        return widths;
    };
    const auto figure = [](const char* name, I64 value) {
        return QString::fromLatin1(name).leftJustified(21, QLatin1Char(' ')) + QString::number(value);
    };
    select();
    {
        // A right press dumps nothing and keeps the selections.
        MenusTestDebugLines debug;
        MenusTestClick(ui.timelinePainter, Qt::RightButton, QPoint(100, 30));
        EXPECT_EQ(debug.Dumps(), 0);
        EXPECT_EQ(selectionWidths(), (std::vector<int>{40, 40, 40}));
    }
    {
        // A left press on the plot: every pane's handler sees it through the
        // window and dumps its own figures.
        MenusTestDebugLines debug;
        MenusTestClick(ui.timelinePainter, Qt::LeftButton, QPoint(100, 30));
        EXPECT_EQ(debug.Dumps(), 3);
        const PlotViewState& code = CTimelineWindow::ViewState(PANE_CODE);
        EXPECT_TRUE(debug.lines.contains(figure("DataWidth:", code.DataSpan)))
            << debug.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(debug.lines.contains(figure("ViewportLeft:", code.ViewStart)));
        EXPECT_TRUE(debug.lines.contains(QString(54, QLatin1Char('*'))));
        EXPECT_EQ(selectionWidths(), (std::vector<int>{0, 0, 0}));
    }
    select();
    {
        // A press on the handle between two panes does the same; dragging
        // it gives the code pane more rows, and its view follows.
        QSplitterHandle* handle = ui.splitter->handle(2);
        ASSERT_NE(handle, nullptr);
        const PlotViewState& code = CTimelineWindow::ViewState(PANE_CODE);
        const int before = ui.timelinePainter->height();
        const double rowsBefore = code.ValueSpan / code.ValuePerPixel;
        MenusTestDebugLines debug;
        const QPoint at = handle->rect().center();
        MenusTestMouse(handle, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
        EXPECT_EQ(debug.Dumps(), 3);
        EXPECT_EQ(selectionWidths(), (std::vector<int>{0, 0, 0}));
        MenusTestMouse(handle, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at - QPoint(0, 60));
        MenusTestMouse(handle, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at - QPoint(0, 60));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui.timelinePainter->height() > before + 30; }, 2000))
            << before << " " << ui.timelinePainter->height();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::abs(code.ValueSpan / code.ValuePerPixel - rowsBefore -
                                (ui.timelinePainter->height() - before)) < 1.5;
            },
            2000))
            << code.ValueSpan / code.ValuePerPixel << " " << rowsBefore;
    }
}

} // namespace
