/*
 * Builds real widgets around the input handler and sends events straight to the top window, where
 * the handlers pick them up. An event leads a handler to change its pane's state and the shared
 * controls, and a test reads the result from both. Set up in this order: the window, the shared
 * controls, the panes, then Wire for each pane with its handler. The controls and panes are
 * children of the window and must be destroyed before it, and a handler before the pane it was
 * wired to.
 */
#pragma once
// A timeline-like window for the input handler tests: the controls a pane's
// handler drives, painters in pane widgets, and helpers that deliver mouse,
// hover, key and wheel events to the window as the panes' events reach it.
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CPlotInputHandler.h"
#include "views/timeline/plot/CPlotPainter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <limits>
#include <memory>

// The controls all panes share, and one pane's own ones.
struct PlotRigControls {
    explicit PlotRigControls(QWidget* window)
        : timeScale(window)
        , timeStamps(window)
        , pinCursor(window)
        , drawPoints(window)
        , slider(Qt::Horizontal, window)
        , scrollX(Qt::Horizontal, window)
    {
        // The 36 entries cover the indices 0 to 33, which have a time span, and two more.
        for (int k = 0; k < 36; ++k)
            timeScale.addItem(QString::number(k));
        timeStamps.addItems({QStringLiteral("Time"), QStringLiteral("Cycles")});
        // Entry 0 is no pin; entries 1 to 10 stand for 0 to 90 %.
        for (int k = 0; k < 11; ++k)
            pinCursor.addItem(QString::number(k));
        slider.setRange(-2147483647, 2147483647);
        slider.hide();
        SetUpBar(scrollX);
        // No handler is connected yet, so this only presets the scale that the recalculation in
        // Wire picks up.
        timeScale.setCurrentIndex(9); // 1 us a division
    }
    // One integer position stands for about 2^63 / 2^31 = 2^32 units, so exact positions have to
    // be read from value64 and not from value().
    static void SetUpBar(CLongRangeScrollBar& bar)
    {
        bar.setRange(0, 2147483647);
        bar.maximum64 = U64(std::numeric_limits<I64>::max());
        bar.SetMaximum64(bar.maximum64);
    }
    QComboBox timeScale;
    QComboBox timeStamps;
    QComboBox pinCursor;
    QCheckBox drawPoints;
    QSlider slider;
    CLongRangeScrollBar scrollX;
    QAction fitWidth{QStringLiteral("Fit Width")};
    QAction goToCursor{QStringLiteral("Go To Cursor")};
    QAction goToTime{QStringLiteral("Go To Time")};
    QAction setOffset{QStringLiteral("Set Offset")};
};

// One pane: a pane widget holding the painter, its state, its own scroll
// bar and fit-height actions, and the controls record.
struct PlotRigPane {
    PlotRigPane(QWidget* window, PlotRigControls& shared, CPlotPainter* painterIn, const QString& name, int top)
        : pane(window)
        , scrollY(Qt::Vertical, window)
        , painter(painterIn)
    {
        pane.setGeometry(0, top, 600, 200);
        // From here on the pane owns the painter and deletes it.
        painter->setParent(&pane);
        painter->setGeometry(0, 0, 600, 200);
        painter->setObjectName(name);
        painter->setFocusPolicy(Qt::StrongFocus);
        painter->SetFont(QFont());
        painter->SetViewState(&state);
        PlotRigControls::SetUpBar(scrollY);
        autoFitHeight.setCheckable(true);
        autoFitHeight.setChecked(true);
        // Every pane's record points to the same shared widgets, so a scale set through one pane
        // reaches all of them. Only scrollY and the two fit-height actions belong to the pane
        // itself.
        controls.timeScale = &shared.timeScale;
        controls.timeStamps = &shared.timeStamps;
        controls.pinCursor = &shared.pinCursor;
        controls.drawPoints = &shared.drawPoints;
        controls.zoomSlider = &shared.slider;
        controls.scrollX = &shared.scrollX;
        controls.scrollY = &scrollY;
        controls.fitWidth = &shared.fitWidth;
        controls.fitHeight = &fitHeight;
        controls.goToCursor = &shared.goToCursor;
        controls.goToTime = &shared.goToTime;
        controls.autoFitHeight = &autoFitHeight;
        controls.setOffset = &shared.setOffset;
    }
    // Wires a handler in the window's order.
    void Wire(CPlotInputHandler* h, PlotDataRangeFn range)
    {
        handler = h;
        h->SetPlotState(&state);
        h->SetControls(&controls);
        SetPaneDataRangeFn(h->Pane(), range);
        h->SetPlotWidget(painter);
        SetCurrentPlotPane(h->Pane());
        RecalculatePlot();
        UpdatePlotScrollSteps();
    }
    QWidget pane;
    CLongRangeScrollBar scrollY;
    QAction fitHeight{QStringLiteral("Fit Height")};
    QAction autoFitHeight{QStringLiteral("Auto Fit Height")};
    CPlotPainter* painter;
    PlotState state;
    PlotControls controls;
    CPlotInputHandler* handler = nullptr;
};

// The window the handlers filter and event helpers in painter coordinates.
struct PlotRigWindow {
    PlotRigWindow()
    {
        window.resize(700, 700);
        window.setAttribute(Qt::WA_Hover);
    }
    // Keyboard focus needs an active window, so the window is activated before setFocus. The
    // result of the wait is dropped; a test that depends on the focus checks it itself.
    void Show(QWidget* focus)
    {
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
        if (focus)
            focus->setFocus();
    }
    QPoint Global(QWidget* painter, int x, int y) const { return painter->mapToGlobal(QPoint(x, y)); }
    void Mouse(QEvent::Type type, QWidget* painter, int x, int y, Qt::MouseButton button,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint g = Global(painter, x, y);
        // As in Qt's own events, the held buttons include the pressed one on a press and no longer
        // the released one on a release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        // The position is mapped to the window because the window, not the painter, receives the
        // event.
        QMouseEvent e(type, QPointF(window.mapFromGlobal(g)), QPointF(g), button, held, mods);
        QApplication::sendEvent(&window, &e);
    }
    // Hover events carry no button, so a drag works only if a press was sent through Mouse before.
    void Hover(QWidget* painter, int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint g = Global(painter, x, y);
        QHoverEvent e(QEvent::HoverMove, QPointF(window.mapFromGlobal(g)), QPointF(g), QPointF(g), mods);
        QApplication::sendEvent(&window, &e);
    }
    // The key goes to the window and not to the focused painter; the handlers find the pane by the
    // focus.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&window, &e);
    }
    // A delta of 120 is one notch of a usual wheel. The pointer is placed at (100, 50) in the
    // painter.
    void Wheel(QWidget* painter, int delta, Qt::KeyboardModifiers mods)
    {
        const QPoint g = Global(painter, 100, 50);
        QWheelEvent e(QPointF(window.mapFromGlobal(g)), QPointF(g), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&window, &e);
    }
    QWidget window;
};
