/*
 * Keeps a dock frame and the CWindow inside it in step: the frame draws the window's title, offers
 * its key presses to the window's actions, and turns a close into a command. It finds the window
 * by casting widget(), so other content, or none, gets plainer dock behaviour. The free functions
 * at the end work out where frames stand: DocksInArea picks the frames of an area, the position
 * lists sort their distinct edges, and the index functions look up one frame in them.
 */
#include "ui/CDockWindow.h"

#include "commands/CommandDispatch.h"
#include "ui/Appearance.h"
#include "ui/CWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionDockWidget>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

constexpr int kCmdWindowClose = 103;

QMainWindow* MainWindowOf(QWidget* dock)
{
    return dock ? qobject_cast<QMainWindow*>(dock->parentWidget()) : nullptr;
}

// Sorting comes first because std::unique drops only neighbouring duplicates: 300, 0, 300 becomes
// 0, 300, 300 and then 0, 300.
QList<int> DistinctSorted(QList<int> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

} // namespace

const char* const CDockWindow::NormalStyleSheet =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding: 0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}"
    "QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}"
    "QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid palette(midlight)}"
    "QDockWidget::title {border-bottom: 1px solid palette(dark)}";

const char* const CDockWindow::HighlightedStyleSheet =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon-white.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding:0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}"
    "QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}"
    "QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid transparent}"
    "QDockWidget::title {border-bottom: 1px solid transparent}"
    "QDockWidget::title {background: palette(highlight)}"
    "QDockWidget {font-weight:bold; color: palette(highlighted-text)}";

CDockWindow::CDockWindow(QWidget* parent, Qt::WindowFlags flags)
    : QDockWidget(parent, flags)
{
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QString::fromLatin1(NormalStyleSheet));
    // Screens coming or going can leave a floating frame out of reach, so both signals run the
    // same check.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &CDockWindow::OnScreenCountChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CDockWindow::OnScreenCountChanged);
}

// showEvent resets the highlight, so one set before the frame is shown is lost.
void CDockWindow::SetHighlighted(bool on)
{
    m_highlighted = on;
    setStyleSheet(QString::fromLatin1(on ? HighlightedStyleSheet : NormalStyleSheet));
}

// Measures the title in bold, the weight used by the highlighted style sheet, so the minimum width
// already fits when the highlight comes on. The four dashes add room beside the text.
QSize CDockWindow::GetTitleSizeHint(QWidget* widget)
{
    if (!widget)
        return QSize(0, 38);
    QFont bold = widget->font();
    bold.setBold(true);
    return QSize(QFontMetrics(bold).horizontalAdvance(widget->windowTitle() + QLatin1String("----")), 38);
}

int CDockWindow::GetDockArea(QDockWidget* dock)
{
    if (!dock)
        return 0;
    if (dock->isFloating())
        return DOCK_AREA_FLOATING;
    QMainWindow* main = MainWindowOf(dock);
    return main ? int(main->dockWidgetArea(dock)) : 0;
}

int CDockWindow::GetX(QWidget* widget)
{
    if (!widget)
        return 0;
    if (widget->frameGeometry().x() >= 0)
        return widget->frameGeometry().x();
    QWidget* partner = VisibleTabPartner(widget);
    return partner ? partner->frameGeometry().x() : 0;
}

int CDockWindow::GetY(QWidget* widget)
{
    if (!widget)
        return 0;
    if (widget->frameGeometry().y() >= 0)
        return widget->frameGeometry().y();
    QWidget* partner = VisibleTabPartner(widget);
    return partner ? partner->frameGeometry().y() : 0;
}

int CDockWindow::GetWindowSetting(QDockWidget* dock, int id)
{
    auto* window = dock ? qobject_cast<CWindow*>(dock->widget()) : nullptr;
    return window ? window->GetUserSettingValue(id, true) : 0;
}

// Finds out by drawing: the style paints its dock resize handle into a 3 by 3 image, and a pixel
// that differs from the centre one means that the style draws an edge. A handle in a single
// colour, or one that paints nothing, gives false.
bool CDockWindow::HasStyleFrame(QWidget* widget)
{
    if (!widget)
        return false;
    QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(3u);
    QStyleOptionFrame option;
    option.initFrom(widget);
    option.rect = QRect(QPoint(0, 0), QPoint(2, 2));
    {
        QPainter painter(&image);
        widget->style()->drawPrimitive(QStyle::PE_IndicatorDockWidgetResizeHandle, &option, &painter, widget);
    }
    const QRgb centre = image.pixel(1, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            if (image.pixel(x, y) != centre)
                return true;
        }
    }
    return false;
}

// The saved size counts only when width and height are both above zero; 400 by 0, or a frame
// without a CWindow, gives 300 by 300.
QSize CDockWindow::sizeHint() const
{
    auto* self = const_cast<CDockWindow*>(this);
    const int w = GetWindowSetting(self, USER_SETTING_W);
    const int h = GetWindowSetting(self, USER_SETTING_H);
    if (w > 0 && h > 0)
        return QSize(w, h);
    return QSize(300, 300);
}

// A floating frame is left alone while at least 30 by 30 pixels of it lie in the primary screen's
// available area; otherwise it is centred there. With an area from 0 to 1919 and a frame 400 wide,
// x becomes 959 - 200 = 759.
void CDockWindow::OnScreenCountChanged()
{
    if (!isFloating())
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const QRect visible = frame.intersected(available);
    if (visible.width() >= 30 && visible.height() >= 30)
        return;
    move((available.left() + available.right()) / 2 - frame.width() / 2,
         (available.top() + available.bottom()) / 2 - frame.height() / 2);
}

// The event is accepted up front, so a key goes no further up the parents, matched or not. A key
// for which KeySequenceToText gives no text ends here. The loop has no break: each action with the
// pressed shortcut is triggered.
void CDockWindow::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    auto* window = qobject_cast<CWindow*>(widget());
    if (!window)
        return;
    const QString text = KeySequenceToText(event->key(), event->modifiers());
    if (text.isEmpty())
        return;
    const QKeySequence pressed(text);
    for (QAction* action : window->actions()) {
        if (action && !action->shortcut().isEmpty() && action->shortcut() == pressed)
            action->trigger();
    }
}

// A docked frame draws just its title bar, with the CWindow's own title in place of the frame's
// unless that title is empty. Floating or empty frames get the stock painting.
void CDockWindow::paintEvent(QPaintEvent* event)
{
    auto* window = qobject_cast<CWindow*>(widget());
    if (isFloating() || !widget()) {
        QDockWidget::paintEvent(event);
        return;
    }
    QStyleOptionDockWidget option;
    initStyleOption(&option);
    const QString title = window ? window->GetWindowTitle() : QString();
    if (!title.isEmpty())
        option.title = title;
    QPainter painter(this);
    style()->drawControl(QStyle::CE_DockWidgetTitle, &option, &painter, this);
}

void CDockWindow::closeEvent(QCloseEvent* event)
{
    // Once the main window has gone (File > Exit), a floating frame closes
    // with it: a refused close here would cancel the application's quit
    // and keep the process alive.
    const QWidget* main = parentWidget();
    if (!isVisible() || !main || !main->isVisible()) {
        QDockWidget::closeEvent(event);
        event->accept();
        return;
    }
    // The frame stays open here and the close is left to the command, which is told the window by
    // name, or by the frame's title when the content is no CWindow.
    event->ignore();
    auto* window = qobject_cast<CWindow*>(widget());
    ExecuteCommand(kCmdWindowClose, window ? window->GetName() : windowTitle());
}

void CDockWindow::showEvent(QShowEvent* event)
{
    m_highlighted = false;
    setStyleSheet(QString::fromLatin1(NormalStyleSheet));
    setMinimumSize(GetTitleSizeHint(this));
    OnScreenCountChanged();
    QDockWidget::showEvent(event);
}

QList<CDockWindow*> FindChildDockWindows(QWidget* widget)
{
    return widget ? widget->findChildren<CDockWindow*>() : QList<CDockWindow*>();
}

QList<QDockWidget*> TabifiedDocks(QDockWidget* dock)
{
    QMainWindow* main = MainWindowOf(dock);
    return main ? main->tabifiedDockWidgets(dock) : QList<QDockWidget*>();
}

// A tab behind another one stands at a negative position, so the first partner with an x of zero
// or more is taken as the one in front. Null when the widget is no dock or has no such partner.
QWidget* VisibleTabPartner(QWidget* widget)
{
    auto* dock = qobject_cast<QDockWidget*>(widget);
    if (!dock)
        return nullptr;
    for (QDockWidget* partner : TabifiedDocks(dock)) {
        if (partner->frameGeometry().x() >= 0)
            return partner;
    }
    return nullptr;
}

QList<CDockWindow*> DocksInArea(QMainWindow* mainWindow, int area)
{
    QList<CDockWindow*> docks;
    if (!mainWindow)
        return docks;
    // isHidden() reports an explicit hide only, so frames still count while the main window itself
    // is not shown yet; isVisible() would leave them out.
    for (CDockWindow* dock : mainWindow->findChildren<CDockWindow*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!dock->isHidden() && CDockWindow::GetDockArea(dock) == area)
            docks.append(dock);
    }
    return docks;
}

// Frames stacked in one column share an x: frames at 0, 300 and 0 give the list 0, 300, and
// DockColumnIndex gives 1 for the frame at 300.
QList<int> DockColumnPositions(QMainWindow* mainWindow, int area)
{
    QList<int> xs;
    for (CDockWindow* dock : DocksInArea(mainWindow, area))
        xs.append(CDockWindow::GetX(dock));
    return DistinctSorted(xs);
}

QList<int> DockRowPositions(QMainWindow* mainWindow, int area)
{
    QList<int> ys;
    for (CDockWindow* dock : DocksInArea(mainWindow, area))
        ys.append(CDockWindow::GetY(dock));
    return DistinctSorted(ys);
}

int DockColumnIndex(QDockWidget* dock)
{
    return int(DockColumnPositions(MainWindowOf(dock), CDockWindow::GetDockArea(dock)).indexOf(CDockWindow::GetX(dock)));
}

int DockRowIndex(QDockWidget* dock)
{
    return int(DockRowPositions(MainWindowOf(dock), CDockWindow::GetDockArea(dock)).indexOf(CDockWindow::GetY(dock)));
}
