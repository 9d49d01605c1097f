/*
 * Converts a tool bar's place to one line of text and reads such a line back into the four
 * integers of m_placement. GetPlacementStr builds the line from PlacementKeyName and
 * PlacementValueText; ApplyPlacementStr strips the comment, splits at commas and hands the pieces
 * to ParsePlacementItem. A docked bar is written by its row and column index among the visible
 * bars instead of by pixels, so the text depends on which bars are shown at that moment. Reading a
 * line fills the stored values but moves no bar.
 */
#include "ui/CToolBar.h"

#include "commands/CommandDispatch.h"
#include "foundation/TextHelpers.h"
#include "ui/Appearance.h"

#include <QCloseEvent>
#include <QLocale>

#include <algorithm>

namespace {

constexpr int kCmdToolbarClose = 119;
constexpr int kFloating = 22;
constexpr int kDockedTop = 4;

const char* const PlacementKeys[] = {"OpenToolbar", "Floating", "x", "y"};

QList<int> DistinctSorted(QList<int> values)
{
    // std::unique drops only equal neighbours, so the sort has to come first. Bars at y 30, 0 and
    // 30 give 0 and 30, and the two on the same row share index 1.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

QList<CToolBar*> VisibleToolBars()
{
    QList<CToolBar*> visible;
    for (CToolBar* bar : FindToolBars()) {
        if (bar->isVisible())
            visible.append(bar);
    }
    return visible;
}

} // namespace

CToolBar::CToolBar(QWidget* parent)
    : QToolBar(parent)
{
}

void CToolBar::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from hiding the bar; closing is left to the command, which gets
    // the title.
    event->ignore();
    ExecuteCommand(kCmdToolbarClose, windowTitle());
}

QString CToolBar::PlacementKeyName(int index)
{
    return index >= 0 && index < 4 ? QString::fromLatin1(PlacementKeys[index]) : QString();
}

QString CToolBar::PlacementValueText(QToolBar* toolBar, int index, int value)
{
    switch (index) {
    case 0:
        return QuoteString(toolBar ? toolBar->windowTitle() : QString());
    case 1:
        return value == kFloating ? QStringLiteral("1") : QStringLiteral("0");
    case 2:
    case 3:
        return QString::number(value);
    default:
        return {};
    }
}

void CToolBar::GetPlacementStr(QToolBar* toolBar, QString& out)
{
    out.clear();
    if (!toolBar)
        return;
    const bool floating = toolBar->isFloating();
    const QPoint pos = toolBar->pos();
    // With visible docked bars of one row at x 0, 120 and 300, the middle one is written as x=1. A
    // docked position that no visible bar has gives -1.
    for (int index = 0; index < 4; ++index) {
        int value = 0;
        if (index == 1)
            value = floating ? kFloating : kDockedTop;
        else if (index == 2)
            value = floating ? pos.x() : ToolBarColumnIndex(pos.x(), pos.y());
        else if (index == 3)
            value = floating ? pos.y() : ToolBarRowIndex(pos.y());
        out += PlacementKeyName(index) + QLatin1Char('=') + PlacementValueText(toolBar, index, value);
        if (index < 3)
            out += QLatin1String(", ");
    }
}

bool CToolBar::ParsePlacementItem(const QString& item, int& index, int& value)
{
    int found = -1;
    // Keys match as case-sensitive prefixes, so the item has to be trimmed beforehand. Without a
    // match, index and value keep what they held.
    for (int i = 0; i < 4 && found < 0; ++i) {
        if (item.startsWith(QLatin1String(PlacementKeys[i])))
            found = i;
    }
    if (found < 0)
        return false;
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    const QString text = UnquoteString(eq < 0 ? item : item.mid(eq + 1));
    bool ok = false;
    const int number = QLocale::c().toInt(text, &ok);
    index = found;
    if (found == 0)
        value = int(StringHash(text));
    else if (found == 1)
        value = ok && number != 0 ? kFloating : kDockedTop;
    else
        value = ok ? number : 0;
    return true;
}

bool CToolBar::ApplyPlacementStr(QString line)
{
    StripLineComment(line);
    const QStringList items = line.split(QLatin1Char(','));
    int index = 0;
    int value = 0;
    if (!ParsePlacementItem(items.at(0).trimmed(), index, value)
        || value != int(StringHash(UnquoteString(windowTitle()))))
        return false;
    // Cleared only once the title's hash has matched, so a line for another bar changes nothing
    // and keys missing from a matching line end as 0. Floating=1, x=40, y=60 after the title
    // stores 22, 40 and 60.
    std::fill(std::begin(m_placement), std::end(m_placement), 0);
    for (const QString& item : items) {
        if (ParsePlacementItem(item.trimmed(), index, value))
            m_placement[index] = value;
    }
    return true;
}

void StripLineComment(QString& line)
{
    qsizetype cut = line.indexOf(QLatin1String("//"));
    if (cut < 0)
        cut = line.indexOf(QLatin1Char('#'));
    if (cut >= 0)
        line.truncate(cut);
}

QList<CToolBar*> FindToolBars()
{
    QWidget* main = GetMainWindowWidget();
    return main ? main->findChildren<CToolBar*>() : QList<CToolBar*>();
}

QList<int> ToolBarRowPositions()
{
    QList<int> ys;
    for (CToolBar* bar : VisibleToolBars())
        ys.append(bar->pos().y());
    return DistinctSorted(ys);
}

int ToolBarRowIndex(int y)
{
    return int(ToolBarRowPositions().indexOf(y));
}

QList<int> ToolBarColumnPositions(int y)
{
    QList<int> xs;
    for (CToolBar* bar : VisibleToolBars()) {
        // A y of -1 takes the bars of every row.
        if (y == -1 || bar->pos().y() == y)
            xs.append(bar->pos().x());
    }
    return DistinctSorted(xs);
}

int ToolBarColumnIndex(int x, int y)
{
    return int(ToolBarColumnPositions(y).indexOf(x));
}
