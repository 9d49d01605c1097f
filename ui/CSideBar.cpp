/*
 * Paints a column of marker icons and execution counts beside a text view, one cell per text row.
 * The owner first sets line height and font, then hands over markers and address ranges keyed by
 * row; painting, the width and the tool tip all read those maps and ask the code profile for live
 * numbers by address. Icons exist twice, as loaded and as scaled to the line height, and painting
 * uses only the scaled set. A timer tick compares the profile's fetch count with the last one seen
 * and repaints while a countdown shared by all bars runs.
 */
#include "ui/CSideBar.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/ColorFontTables.h"
#include "foundation/NumberFormat.h"
#include "foundation/SrcLoc.h"
#include "foundation/TextHelpers.h"
#include "target/CoreModule.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/AppPainting.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"
#include "ui/CodeProfileQueries.h"

#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <limits>

namespace {

// Marks a row without an address in SetExecutionProfile, and is also the ceiling of SaturatingAdd.
constexpr U64 kNone = std::numeric_limits<U64>::max();

// Guarded, so a closed disassembly window is never compared with.
QPointer<QMainWindow> g_disassemblyWindow;

// The marker kind is the index: entry 0 is a placeholder because kind 0 means no marker, so kinds
// run from 1 to kKindCount. A new icon needs a matching change of that count and of the kind
// ranges in ScaledIconSize and PaintMarkers.
const char* const kIconFiles[] = {nullptr, "breakpoint-11.png", "breakpoint-clear-11.png", "breakpoint-17.png",
    "breakpoint-disabled-17.png", "tracepoint-12.png", "tracepoint-disabled-12.png", "tracepoint-17.png",
    "tracepoint-disabled-16.png", "grey-dot-17.png", "arrow-pc-yellow-12.png", "arrow-pc-12.png", "play-12.png",
    "stop-12.png"};
constexpr int kKindCount = 13;

U64 SaturatingAdd(U64 a, U64 b)
{
    // Compares before adding, since the sum itself could wrap; kNone - b cannot, as b is at most
    // kNone.
    return a > kNone - b ? kNone : a + b;
}

// Halves rounded to the nearest integer, .5 away from zero.
int HalfRounded(int value)
{
    return int(std::lround(value / 2.0));
}

// The file name, ":" and the line, then ":" and the column when set.
QString LocationText(const CSrcLoc& location)
{
    if (!location.IsValid())
        return {};
    QString text = QFileInfo(location.GetFilePath()).fileName() + QLatin1Char(':') + QString::number(location.line);
    if (location.column != 0)
        text += QLatin1Char(':') + QString::number(location.column);
    return text;
}

QString Percent(double value)
{
    return QString::number(value, 'f', 1) + QLatin1Char('%');
}

// Shared by all side bars: the last total fetch count seen and the repaint
// countdown it starts.
U64 g_lastFetchCount = 0;
int g_repaintCountdown = 0;

} // namespace

CSideBar::CSideBar(QWidget* parent)
    : QWidget(parent)
{
    // Takes the nearest main window up the parent chain at construction; a later change of parent
    // is not followed.
    for (QWidget* w = this; w; w = w->parentWidget()) {
        if (auto* main = qobject_cast<QMainWindow*>(w)) {
            m_ownerWindow = main;
            break;
        }
    }
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Calls the base method, which leaves m_digitWidth at 0; the owner's SetFont call measures it.
    QWidget::setFont(GetApplicationFont(FONT_APP_MONO));
    LoadIcons();
    // Moves then arrive without a pressed button, which the tool tip delay relies on.
    setAttribute(Qt::WA_MouseTracking);
    m_updateTimer = new CTimer(this);
    m_updateTimer->setInterval(200);
    connect(m_updateTimer, &QTimer::timeout, this, &CSideBar::OnUpdateTimerTimeout);
    m_toolTipDelayTimer = new CTimer(this);
    m_toolTipDelayTimer->setInterval(250);
    // With a single shot, restarted at every mouse move, the tool tip comes only after the pointer
    // has rested for 250 ms.
    m_toolTipDelayTimer->setSingleShot(true);
    connect(m_toolTipDelayTimer, &QTimer::timeout, this, &CSideBar::OnToolTipDelayTimerTimeout);
}

void CSideBar::SetDisassemblyWindow(QMainWindow* window)
{
    g_disassemblyWindow = window;
}

QMainWindow* CSideBar::GetDisassemblyWindow()
{
    return g_disassemblyWindow;
}

void CSideBar::SetLineHeight(int lineHeight)
{
    m_lineHeight = lineHeight;
    ScaleIcons(lineHeight);
}

void CSideBar::SetFont(const QFont& font)
{
    QWidget::setFont(font);
    // The digit "0" stands for all digits, so the count column expects a font whose digits are
    // equally wide.
    m_digitWidth = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
}

void CSideBar::SetPcActive(bool active)
{
    m_pcActive = active;
    LoadIcons();
    // The scaled set still holds the old pictures after a reload, so it has to be rebuilt from the
    // new ones.
    ScaleIcons(m_lineHeight);
}

void CSideBar::SetMarkersShown(bool shown)
{
    m_markersShown = shown;
    // The width is updated before the signal, so a listener that calls GetWidth gets the new
    // value.
    UpdateWidth();
    emit StateChanged();
}

void CSideBar::SetCountsShown(bool shown)
{
    m_countsShown = shown;
    UpdateWidth();
    emit StateChanged();
}

void CSideBar::SetLineStates(const QList<int>& rows, const QList<int>& layer1, const QList<int>& layer2)
{
    m_markerLayer1.clear();
    m_markerLayer2.clear();
    if (rows.size() != layer1.size())
        return;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_markerLayer1[rows[i]] = layer1[i];
        // The caller keeps the lists equal; a short second layer reads as none.
        m_markerLayer2[rows[i]] = i < layer2.size() ? layer2[i] : 0;
    }
    update();
}

void CSideBar::SetExecutionProfile(const QList<int>& rows, const QList<quint64>& starts, const QList<quint64>& ends)
{
    // The three lists are parallel: entry i of each describes the same row.
    if (rows.size() != starts.size() || rows.size() != ends.size())
        return;
    m_rangeLow = 0;
    m_rangeSpan = 0;
    m_rowRanges.clear();
    m_rowRanges.reserve(std::max<qsizetype>(1, rows.size() * 4 / 3));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const U64 start = starts[i];
        if (start == kNone)
            continue;
        // An end at or before the start gives length 0 instead of wrapping around; the row still
        // gets an entry unless its start is 0 too.
        const U64 length = ends[i] > start ? ends[i] - start : 0;
        if (start == 0 && length == 0)
            continue;
        m_rowRanges[rows[i]] = Range{start, length};
        // Low and span both 0 mean that no range has been taken yet. For rows 100 to 104 and then
        // 104 to 108, the first gives low 100 and span 4, and the second reaches 108 against 104
        // and raises the span to 8.
        if (m_rangeLow == kNone || (m_rangeLow == 0 && m_rangeSpan == 0)) {
            m_rangeLow = start;
            m_rangeSpan = length;
        } else {
            m_rangeLow = std::min(m_rangeLow, start);
            const U64 a = SaturatingAdd(start, length);
            const U64 b = SaturatingAdd(m_rangeLow, m_rangeSpan);
            if (a > b)
                m_rangeSpan += a - b;
        }
    }
    update();
}

void CSideBar::Clear()
{
    m_markerLayer1.clear();
    m_rowRanges.clear();
    m_rangeLow = 0;
    m_rangeSpan = 0;
    update();
}

void CSideBar::LoadIcons()
{
    // Only the unscaled set is replaced here; ScaleIcons must follow before the new icons show.
    m_pixmaps.clear();
    for (int kind = 1; kind <= kKindCount; ++kind)
        m_pixmaps[kind] = GetPixmap(QLatin1String(kIconFiles[kind]), m_pcActive ? 1 : 0);
}

int CSideBar::ScaledIconSize(int kind, int L)
{
    // Small line heights map to a fixed icon size per group, and other heights are used as they
    // are. Line height 10 gives 11 for kind 5, 12 for kind 12 and 10 for kind 1; line height 14
    // gives 12 for kind 1 but 14 for the other two.
    if (kind >= 5 && kind <= 8)
        return (L == 9 || L == 10) ? 11 : L;
    if (kind == 12 || kind == 13)
        return (L >= 9 && L <= 11) ? 12 : L;
    return (L >= 12 && L <= 16) ? 12 : L;
}

void CSideBar::ScaleIcons(int lineHeight)
{
    m_scaledPixmaps.clear();
    for (auto it = m_pixmaps.cbegin(); it != m_pixmaps.cend(); ++it) {
        const int s = ScaledIconSize(it.key(), lineHeight);
        const QPixmap& pixmap = it.value();
        const qreal ratio = pixmap.devicePixelRatio();
        // Widths are compared in logical pixels. A pixmap that already fits is kept unscaled and
        // so stays sharp; a null one or a size of 0 or less cannot be scaled.
        if (pixmap.isNull() || s <= 0 || qRound(pixmap.width() / ratio) == s) {
            m_scaledPixmaps[it.key()] = pixmap;
            continue;
        }
        // Scales in device pixels and then restores the ratio: size 12 at ratio 2 makes 24 device
        // pixels that measure 12 again when drawn.
        QPixmap scaled = pixmap.scaled(qRound(s * ratio), qRound(s * ratio), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        m_scaledPixmaps[it.key()] = scaled;
    }
}

int CSideBar::MarkerAreaWidth() const
{
    return m_markersShown ? m_lineHeight + 1 : 0;
}

int CSideBar::VisibleRowCount() const
{
    // The extra row covers the one cut off at the bottom: height 100 and line height 15 give 6
    // full rows and 7 in all.
    return m_lineHeight > 0 ? height() / m_lineHeight + 1 : 0;
}

int CSideBar::DigitCount() const
{
    int digits = 1;
    CodeProfileQueries& profile = GetCodeProfileQueries();
    const int count = VisibleRowCount();
    for (int row = 0; row < count; ++row) {
        const auto it = m_rowRanges.constFind(row);
        if (it == m_rowRanges.cend() || it->start == 0xFFFFFFFFull)
            continue;
        const U64 n = profile.GetExecutedCount(U32(it->start));
        // Zero is handled apart because its logarithm is minus infinity; 1234 gives floor(3.09) +
        // 1 = 4 digits.
        const int d = n == 0 ? 1 : int(std::floor(std::log10(float(n)))) + 1;
        digits = std::max(digits, d);
    }
    return std::clamp(digits, 1, 17);
}

void CSideBar::UpdateWidth()
{
    int width = MarkerAreaWidth();
    if (m_countsShown) {
        const int d = DigitCount();
        // Beyond the digits there is half a digit width for each gap between groups of three and
        // for the left and right margins. Seven digits of width 8 take 56 + (2 + 2) * 4 = 72
        // pixels.
        if (d > 0)
            width += d * m_digitWidth + ((d - 1) / 3 + 2) * (m_digitWidth / 2);
    }
    m_width = width;
    setFixedWidth(width);
}

void CSideBar::DrawIcon(int kind, int x, int y, QPainter* painter)
{
    if (painter)
        painter->drawPixmap(x, y, m_scaledPixmaps.value(kind));
}

QSize CSideBar::sizeHint() const
{
    return QSize(m_width, 1000000);
}

int CSideBar::RowAt(int y) const
{
    return m_lineHeight > 0 ? y / m_lineHeight : -1;
}

int CSideBar::GetMarker(int row, int layer) const
{
    // Any layer number other than 2 reads the first layer; a row without an entry reads as 0.
    return (layer == 2 ? m_markerLayer2 : m_markerLayer1).value(row, 0);
}

bool CSideBar::OwnedByDisassembly() const
{
    // The first test keeps a bar without an owner from matching while no disassembly window is
    // registered, when both pointers are null.
    return m_ownerWindow && m_ownerWindow == g_disassemblyWindow;
}

bool CSideBar::IsEmphasised(int row) const
{
    const auto it = m_rowRanges.constFind(row);
    // The meaning flips with the owner: in the disassembly window the rows without a range stand
    // out, elsewhere those with a range that is not empty.
    if (OwnedByDisassembly())
        return it == m_rowRanges.cend();
    return it != m_rowRanges.cend() && it->length != 0;
}

void CSideBar::mousePressEvent(QMouseEvent* event)
{
    // Before the owner sets a line height no row can be told; -1 says so.
    emit MouseClicked(RowAt(int(event->position().y())), int(event->button()));
}

void CSideBar::mouseMoveEvent(QMouseEvent*)
{
    // Restarts the delay at each move; the position is read only when the timer fires.
    m_toolTipDelayTimer->start();
}

void CSideBar::leaveEvent(QEvent*)
{
    // A delay still running is left alone: when it fires, it finds the pointer outside and cancels
    // again.
    CToolTip::Instance()->Cancel();
}

void CSideBar::OnUpdateTimerTimeout()
{
    const U64 fetches = GetCodeProfileQueries().GetDataFetchCount();
    // The last count is shared, so the first bar to tick after a change takes note of it and
    // starts the countdown for all bars.
    if (fetches != g_lastFetchCount) {
        g_lastFetchCount = fetches;
        g_repaintCountdown = 10;
    }
    // Each tick of any bar uses up one of the ten repaints. A single bar ticking every 200 ms
    // therefore goes on repainting for about two seconds after the last change.
    if (g_repaintCountdown > 0) {
        --g_repaintCountdown;
        update();
    }
}

void CSideBar::OnToolTipDelayTimerTimeout()
{
    // The pointer may have left the bar during the delay, so its position is taken anew.
    const QPoint pos = mapFromGlobal(QCursor::pos());
    if (!rect().contains(pos)) {
        CToolTip::Instance()->Cancel();
        return;
    }
    if (GetCodeProfileQueries().GetDataFetchCount() != 0)
        ShowProfileToolTip(pos);
}

void CSideBar::ShowProfileToolTip(const QPoint& pos)
{
    const int row = RowAt(pos.y());
    const Range range = m_rowRanges.value(row);
    const U64 start = range.start;
    const U64 end = SaturatingAdd(start, range.length);
    // A row without an entry reads as start 0 and length 0 and ends here too. The last test works
    // on the low 32 bits, as the profile is asked with 32-bit addresses.
    if (start == kNone || (start == 0 && range.length == 0) || (U32(start) == 0 && U32(end) == 0)) {
        CToolTip::Instance()->Cancel();
        return;
    }
    CodeProfileQueries& profile = GetCodeProfileQueries();
    const U32 a = U32(start);
    const U64 f = profile.GetRangeFetchCount(a, a);
    // Capped at the fetch count, so that f - n below cannot wrap around.
    const U64 n = std::min(profile.GetRangeNotExecutedCount(a, a), f);
    const U64 t = profile.GetDataFetchCount();
    // With 200 fetches, 50 of them not executed, and 1000 fetches in total, the tip shows 75.0%
    // executed, 25.0% not executed and a load of 20.0%. Zero divisors give 0.
    const double x = f ? double(f - n) * 100.0 / double(f) : 0.0;
    const double y = f ? double(n) * 100.0 / double(f) : 0.0;
    const double z = f && t ? double(f) * 100.0 / double(t) : 0.0;
    const QStringList names{QStringLiteral("Fetched"), QStringLiteral("Executed"), QStringLiteral("Not-Executed"),
        QStringLiteral("Load")};
    const QStringList values{FormatUInt64Grouped(f, true),
        FormatUInt64Grouped(f - n, true) + QLatin1Char(' ') + Parenthesize(Percent(x)),
        FormatUInt64Grouped(n, true) + QLatin1Char(' ') + Parenthesize(Percent(y)), Percent(z)};
    CToolTip* tip = CToolTip::Instance();
    tip->Reset();
    // An address reads as every window writes one: the core's digits.
    const QString where = U32(start) == U32(end) ? FormatHexValue(start, Core::GetAddressHexDigits(), true, true, true)
                                                 : LocationText(GetSourceLocOfAddr(start));
    // The title names the address when start and end are equal, and otherwise the file and line of
    // the start.
    tip->title = QStringLiteral("Execution Profile for\n ") + where;
    tip->SetRows(names, values);
    tip->RequestShow(mapToGlobal(pos), 0);
}

void CSideBar::paintEvent(QPaintEvent*)
{
    // The digit count follows the live profile, so the width is worked out again before each
    // paint.
    UpdateWidth();
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), GetBaseColor());
    const int markerWidth = MarkerAreaWidth();
    if (m_countsShown) {
        painter.fillRect(QRect(markerWidth, 0, sizeHint().width() - markerWidth, height()),
            GetBaseWindowMixColor().lighter(106));
        // Counts come before markers: the row tint spans the full width, and the marker column is
        // filled over it afterwards.
        PaintCounts(painter);
    }
    if (m_markersShown) {
        painter.setPen(Qt::NoPen);
        painter.fillRect(QRect(0, 0, markerWidth, height()), GetBaseWindowMixColor());
        PaintMarkers(painter);
    }
}

void CSideBar::PaintCounts(QPainter& painter)
{
    if (m_rangeSpan == 0 || m_lineHeight <= 0)
        return;
    CodeProfileQueries& profile = GetCodeProfileQueries();
    const int L = m_lineHeight;
    const int markerWidth = MarkerAreaWidth();
    const int count = VisibleRowCount();
    for (int i = 0; i < count; ++i) {
        const int y = i * L;
        const bool e = IsEmphasised(i);
        U64 start = 0;
        QColor tint;
        // An emphasised disassembly row has no range, so start stays 0 and no count is drawn for
        // it.
        if (OwnedByDisassembly() && e) {
            tint = ShiftColorLightness(GetBaseColor(), 15);
        } else if (const auto it = m_rowRanges.constFind(i); it != m_rowRanges.cend()) {
            start = it->start;
            tint = QColor::fromRgba(profile.GetCoverageColor(U32(start), U32(SaturatingAdd(start, it->length))));
        }
        // Opaque black from the profile is treated as no tint, and a row with neither case keeps
        // an invalid colour.
        if (tint.isValid() && tint.rgba() != 0xFF000000u) {
            painter.setPen(Qt::transparent);
            painter.fillRect(QRect(0, y, width(), L), tint);
        }
        if (m_countsShown && U32(start) != 0) {
            QColor pen = GetTextColor(false);
            if (e)
                pen = pen.lighter(110);
            painter.setPen(pen);
            // Keeps half a digit width free on each side, the two margins that UpdateWidth
            // reserved.
            const int left = markerWidth + m_digitWidth / 2;
            const int right = m_width - 1 - m_digitWidth / 2;
            painter.setFont(font());
            PaintLabelText(profile.GetExecutedCount(U32(start)), &painter, QRect(left, y, right - left + 1, L),
                m_digitWidth, e);
        }
    }
}

void CSideBar::PaintMarkers(QPainter& painter)
{
    if (m_lineHeight <= 0)
        return;
    const int L = m_lineHeight;
    const int count = VisibleRowCount();
    // Kinds 12 and 13 are centred in a box 1.6 times the line height, which moves them right and
    // down. At line height 15 the box is 24, so a 12 pixel icon sits at offset 6 instead of 2.
    const int box = 8 * L / 5;
    for (int i = 0; i < count; ++i) {
        const int k1 = m_markerLayer1.value(i, 0);
        // The first layer shows only kinds 1 to 9 and the second only 10 to 13; other values draw
        // nothing. The second is painted later and so lies on top.
        if (k1 >= 1 && k1 <= 9) {
            const QPixmap& p = m_scaledPixmaps[k1];
            const QSize s = p.deviceIndependentSize().toSize();
            // An icon larger than the line gets a negative offset and overlaps its neighbours
            // evenly: 11 pixels in a line of 9 start at -1.
            painter.drawPixmap(HalfRounded(L - s.width()), HalfRounded(L - s.height()) + i * L, p);
        }
        const int k2 = m_markerLayer2.value(i, 0);
        if (k2 == 10 || k2 == 11) {
            const QPixmap& p = m_scaledPixmaps[k2];
            const QSize s = p.deviceIndependentSize().toSize();
            painter.drawPixmap(HalfRounded(L - s.width()), HalfRounded(L - s.height()) + i * L, p);
        } else if (k2 == 12 || k2 == 13) {
            const QPixmap& p = m_scaledPixmaps[k2];
            const QSize s = p.deviceIndependentSize().toSize();
            painter.drawPixmap(HalfRounded(box - s.width()), HalfRounded(box - s.height()) + i * L, p);
        }
    }
}
