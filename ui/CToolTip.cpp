/*
 * Drives a single tool tip window with two timers and a small request state. RequestShow and
 * Cancel only record what is wanted in m_requestPending and m_requestShow and start the
 * single-shot timer; OnShowTimerTimeout then lays out and shows the window, or hides it, and
 * clears the request. The watchdog runs from a show request until a hide is carried out, and asks
 * for that hide itself once the pointer is over none of the windows it checks. Layout and
 * paintEvent compute the same band heights separately, so a change to one has to be made in the
 * other.
 */
#include "ui/CToolTip.h"

#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/Appearance.h"
#include "ui/CTimer.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

bool UnderMouse(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
}

int LineCount(const QString& text)
{
    return text.isEmpty() ? 0 : int(text.count(QLatin1Char('\n'))) + 1;
}

} // namespace

CToolTip* CToolTip::Instance()
{
    // Built on the first call, so the QApplication must exist by then. If the allocation fails, a
    // static object takes its place and callers still get a window.
    static CToolTip* instance = [] {
        CToolTip* created = new (std::nothrow) CToolTip;
        if (created)
            return created;
        static CToolTip fallback;
        return &fallback;
    }();
    return instance;
}

CToolTip::CToolTip()
    : QWidget(nullptr, Qt::ToolTip)
    , m_size(-1, -1)
{
    m_showTimer = new CTimer(this);
    m_showTimer->setSingleShot(true);
    m_showTimer->setInterval(0);
    m_watchdogTimer = new CTimer(this);
    m_watchdogTimer->setInterval(500);
    connect(m_showTimer, &QTimer::timeout, this, &CToolTip::OnShowTimerTimeout);
    connect(m_watchdogTimer, &QTimer::timeout, this, &CToolTip::OnWatchdogTimerTimeout);
    MeasureRows();
}

// Besides clearing the content this leaves a hide pending, which takes effect only when the caller
// starts the show timer. An anchor of (0, 0) means no tip has been placed. m_suppressUntil is
// kept, since the hide that HideFor starts passes through here again and would otherwise end the
// quiet period at once.
void CToolTip::Reset()
{
    m_anchorPos = QPoint(0, 0);
    title.clear();
    m_text.clear();
    m_size = QSize(-1, -1);
    m_nameWidth = 0;
    m_valueWidth = 0;
    m_lineSpacing = 0;
    m_names.clear();
    m_values.clear();
    m_requestPos = QPoint(0, 0);
    m_requestPending = true;
    m_requestShow = false;
}

void CToolTip::SetText(const QString& text)
{
    m_text = WrapTextLines(text).join(QLatin1Char('\n'));
}

void CToolTip::SetRows(const QStringList& names, const QStringList& values)
{
    // The values are padded with empty strings or cut to the number of names, so both lists have
    // the same length.
    m_names = names;
    m_values.clear();
    for (int i = 0; i < names.size(); ++i)
        m_values.append(i < values.size() ? values.at(i) : QString());
}

int CToolTip::ShowTimerInterval() const
{
    return m_showTimer->isActive() ? m_showTimer->interval() : -1;
}

void CToolTip::RequestShow(const QPoint& globalPos, int delayMs)
{
    const bool showPending = m_requestPending && m_requestShow;
    const bool visible = isVisible();
    if (SysVarValue(SysVarAt(PREF_SHOW_TOOLTIPS)) == 0)
        return;
    if (QDateTime::currentMSecsSinceEpoch() < m_suppressUntil)
        return;
    // Small movements around the tip last shown are ignored: with the anchor at (100, 100), a
    // request at (102, 99) does nothing and one at (103, 100) goes through.
    if (m_anchorPos != QPoint(0, 0)
        && std::max(std::abs(globalPos.x() - m_anchorPos.x()), std::abs(globalPos.y() - m_anchorPos.y())) <= 2)
        return;
    m_requestPending = true;
    m_requestShow = true;
    m_requestPos = globalPos;
    // A show already waiting just takes the new position. Restarting its timer here would let a
    // steadily moving pointer put the tip off again and again.
    if (showPending)
        return;
    m_showTimer->start(visible ? 200 : delayMs);
    m_watchdogTimer->start();
}

void CToolTip::Cancel()
{
    // A hide that is already waiting needs no second reset or timer start.
    if (m_requestPending && !m_requestShow)
        return;
    Reset();
    m_showTimer->start(0);
}

void CToolTip::HideFor(int ms)
{
    Cancel();
    // Set even when Cancel returned early, so the quiet period begins in either case.
    m_suppressUntil = QDateTime::currentMSecsSinceEpoch() + ms;
}

void CToolTip::OnShowTimerTimeout()
{
    if (!m_requestPending)
        return;
    if (m_requestShow) {
        // Layout has to run before the next steps, because it computes the m_size that both the
        // fixed size and the placement use.
        m_anchorPos = m_requestPos;
        Layout();
        setFixedSize(m_size);
        const QScreen* screen = QGuiApplication::primaryScreen();
        move(Placement(m_anchorPos, m_size, screen ? screen->geometry() : QRect()));
        if (isVisible())
            update();
        else
            show();
    } else {
        hide();
        Reset();
        m_watchdogTimer->stop();
    }
    // The flags are cleared after both branches because Reset in the hide branch sets
    // m_requestPending again; without this the finished hide would still count as waiting.
    m_requestPending = false;
    m_requestShow = false;
    m_requestPos = QPoint(0, 0);
}

void CToolTip::OnWatchdogTimerTimeout()
{
    // A pointer over one of these windows keeps the tip, and a hide already under way needs no
    // second one.
    if (UnderMouse(QApplication::activeWindow()) || UnderMouse(QApplication::focusWidget())
        || UnderMouse(GetMainWindowWidget()) || (m_requestPending && !m_requestShow))
        return;
    Reset();
    m_showTimer->start(0);
}

void CToolTip::SplitHeader(const QString& title, const QString& text, QString* header, QString* body)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString first = dot < 0 ? text : text.left(dot);
    const QString joined = title + QLatin1String(" - ") + first;
    // Title "Run" with the text "Starts the program. Then waits." gives the header "Run - Starts
    // the program", 24 characters, and no body; the second sentence is not shown. A joined line of
    // 49 characters still fits, one of 50 does not.
    if (!text.isEmpty() && joined.size() < 50) {
        *header = joined;
        body->clear();
    } else {
        *header = title;
        *body = text;
    }
}

QPoint CToolTip::Placement(const QPoint& anchor, const QSize& size, const QRect& screen)
{
    // The tip starts 12 right of and 17 below the pointer. On a screen 1920 wide, an anchor at x
    // 1900 and a width of 200 give 1912, which runs over the edge, so x becomes 1688 and the tip
    // ends 12 short of the pointer. An invalid screen rectangle skips the check.
    QPoint p = anchor + QPoint(12, 17);
    const QRect r(p, size);
    if (screen.isValid() && !screen.contains(r)) {
        if (r.right() > screen.right())
            p.setX(p.x() - size.width() - 24);
        if (r.bottom() > screen.bottom())
            p.setY(p.y() - size.height() - 17);
    }
    return p;
}

void CToolTip::MeasureRows()
{
    // The font is fetched again for each layout, so a changed application font takes effect the
    // next time a tip is shown. The widths start from 0 because the rows may have changed.
    setFont(GetApplicationFont(FONT_APP));
    const QFontMetrics metrics(font());
    m_lineSpacing = metrics.lineSpacing();
    m_nameWidth = 0;
    m_valueWidth = 0;
    for (const QString& name : m_names)
        m_nameWidth = std::max(m_nameWidth, metrics.horizontalAdvance(name));
    for (const QString& value : m_values)
        m_valueWidth = std::max(m_valueWidth, metrics.horizontalAdvance(value));
}

QRect CToolTip::TextRect(const QString& text) const
{
    if (text.isEmpty())
        return {};
    const QFontMetrics metrics(font());
    const QStringList lines = text.split(QLatin1Char('\n'));
    QRect united;
    for (const QString& line : lines)
        united = united.united(metrics.boundingRect(line));
    // The height relies on m_lineSpacing, so MeasureRows must have run before.
    return QRect(0, 0, united.width(), int(lines.size()) * m_lineSpacing);
}

void CToolTip::Layout()
{
    MeasureRows();
    QString header;
    QString body;
    SplitHeader(title, m_text, &header, &body);
    const int gap = QFontMetrics(font()).horizontalAdvance(QLatin1Char('W'));
    // The 12 is a margin of 6 on each side, and the gap of one W separates names from values. For
    // a one-line header and two rows at a line spacing of 16, the height is 1 + 23 + 35 = 59.
    const int width = 12 + std::max({TextRect(header).width(), TextRect(body).width(), gap + m_nameWidth + m_valueWidth});
    int height = 1;
    if (!header.isEmpty())
        height += LineCount(header) * m_lineSpacing + 7;
    if (!body.isEmpty())
        height += LineCount(body) * m_lineSpacing + 6;
    if (!m_names.isEmpty())
        height += int(m_names.size()) * m_lineSpacing + 3;
    m_size = QSize(width, height);
}

void CToolTip::paintEvent(QPaintEvent*)
{
    const QPalette& palette = QApplication::palette();
    const QColor background = palette.color(QPalette::ToolTipBase);
    QColor textColour = palette.color(QPalette::ToolTipText);
    // Lightness runs from 0 to 1; text closer than 0.2 to the background would be hard to read and
    // gets another colour.
    if (std::abs(textColour.lightnessF() - background.lightnessF()) < 0.2)
        textColour = GetTextColor(true);

    QString header;
    QString body;
    SplitHeader(title, m_text, &header, &body);
    const int headerHeight = header.isEmpty() ? 0 : LineCount(header) * m_lineSpacing + 7;
    const int bodyHeight = body.isEmpty() ? 0 : LineCount(body) * m_lineSpacing + 6;
    const int gap = QFontMetrics(font()).horizontalAdvance(QLatin1Char('W'));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;

    QPainter painter(this);
    painter.setFont(font());
    painter.fillRect(rect(), background);
    if (!body.isEmpty()) {
        const QRect band(0, headerHeight, width(), bodyHeight);
        painter.fillRect(band, background);
        painter.setPen(textColour);
        painter.drawText(band.adjusted(6, 0, 0, 0), flags, body);
    }
    if (!header.isEmpty()) {
        const QRect band(0, 0, width(), headerHeight);
        painter.fillRect(band, background);
        if (!m_names.isEmpty()) {
            painter.setPen(ShiftColorLightness(textColour, 170));
            painter.drawLine(0, band.bottom(), width() - 1, band.bottom());
        }
        painter.setPen(textColour);
        painter.drawText(band.adjusted(6, 0, 0, 0), flags, header);
    }
    painter.setPen(textColour);
    const int rowsTop = headerHeight + bodyHeight;
    for (int i = 0; i < m_names.size(); ++i) {
        const int y = rowsTop + i * m_lineSpacing;
        painter.drawText(QRect(6, y, width() - 6, m_lineSpacing), flags, m_names.at(i));
        // Values start behind the widest name, so they line up in one column.
        const int valueX = 6 + m_nameWidth + gap;
        painter.drawText(QRect(valueX, y, std::max(0, width() - valueX), m_lineSpacing), flags, m_values.value(i));
    }
}
