// The hover line across the panes of a splitter: shown in every pane while
// the pointer is over any plot or a splitter handle, gone over a legend box,
// outside the splitter or while a marker is dragged.
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CPlotPainter.h"
#include "tests/support/NotApplicable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QSplitter>
#include <QTest>

namespace {

// The splitter owns the pane and the pane owns the painter, so neither is deleted here. The
// painter reads the state through a pointer, which is why the test can change a field later and
// ask again.
struct HoverPane {
    explicit HoverPane(QSplitter* splitter)
        : pane(new QWidget)
        , painter(new CPlotPainter(pane))
    {
        splitter->addWidget(pane);
        painter->SetViewState(&state);
        // A span of 1000000 at 2000 per pixel is 500 pixels wide. The cursor sits at -100, left of
        // the plot, so its line cannot be taken for the hover line at x 200.
        state.DataSpan = 1000000;
        state.DataEnd = 1000000;
        state.ViewEnd = 1000000;
        state.ViewSpan = 1000000;
        state.TimePerPixel = 2000;
        state.HoverTime = 500000;
        state.HoverX = 200;
        state.CursorX = -100;
        state.CursorTime = -1;
    }
    QWidget* pane;
    CPlotPainter* painter;
    PlotViewState state;
};

TEST(PaneHoverLine, ShownInEveryPaneWhileThePointerIsOverAPlot)
{
    QSplitter splitter(Qt::Vertical);
    HoverPane a(&splitter);
    HoverPane b(&splitter);
    auto* legend = new CDockableWidget(a.painter);
    splitter.resize(600, 420);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    for (HoverPane* p : {&a, &b})
        p->painter->setGeometry(p->pane->rect());
    legend->setGeometry(400, 10, 120, 50);
    legend->show();
    // handle(1) lies between the two panes; handle(0) is one that Qt keeps hidden.
    const QPoint handle = splitter.handle(1)->mapToGlobal(splitter.handle(1)->rect().center());
    struct Case {
        const char* where;
        QPoint global;
        bool shown;
    };
    const Case cases[] = {
        {"over plot a", a.painter->mapToGlobal(QPoint(100, 100)), true},
        {"over plot b", b.painter->mapToGlobal(QPoint(300, 50)), true},
        {"over the splitter handle", handle, true},
        {"over the legend", legend->mapToGlobal(QPoint(20, 20)), false},
        {"outside the splitter", splitter.mapToGlobal(QPoint(-50, -50)), false},
    };
    for (const Case& c : cases) {
        QCursor::setPos(c.global);
        // Where setPos has no effect, the expectations would be judged at the pointer's old place.
        if (QCursor::pos() != c.global)
            QUELT_SKIP_NOT_APPLICABLE("the platform does not move the pointer");
        EXPECT_EQ(a.painter->IsHoverLineShown(), c.shown) << c.where;
        EXPECT_EQ(b.painter->IsHoverLineShown(), c.shown) << c.where;
    }
    QCursor::setPos(a.painter->mapToGlobal(QPoint(100, 100)));
    // Drawn in the other pane at its x, in the palette's dark colour.
    const QImage image = b.painter->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The pointer is over plot a while plot b is grabbed; x 200 is the HoverX that both states
    // were given.
    EXPECT_EQ(image.pixel(200, 40), QApplication::palette().color(QPalette::Dark).rgba());
    b.state.MarkerDragging = true;
    EXPECT_FALSE(b.painter->IsHoverLineShown()) << "not while a marker is dragged";
    b.state.MarkerDragging = false;
    // MarkerDragging is cleared first, so the time alone hides the line: 2000000 lies past the
    // ViewEnd of 1000000.
    b.state.HoverTime = 2000000;
    EXPECT_FALSE(b.painter->IsHoverLineShown()) << "not beyond the view";
}

} // namespace
