// The watch window's lines in the project's per-user file: one line per
// watched expression with its refresh rate, display format and memory zone,
// before the window's own settings line.
#include "commands/ScriptConstants.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/TextHelpers.h"
#include "ui/WidgetHelpers.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

namespace {

const QString kWatchedExpressionKey = QStringLiteral("WatchedExpression");
const QString kRefreshRateKey = QStringLiteral("RefreshRate");
const QString kMemoryZoneKey = QStringLiteral("MemoryZone");
// While this flag tests true, GetUserConfigStr passes on the watch lines already in the file and
// ignores the current rows.
constexpr U32 kSessionSaveWatchesOff = 16;

// Gives the symbolic text that ComposeWatchLines writes and ReadWatchLines later passes to
// ParseValueText. A format without a name here gives an empty string.
QString WatchFormatName(int format)
{
    switch (format) {
    case 2:
        return QStringLiteral("DISPLAY_FORMAT_BINARY");
    case 8:
        return QStringLiteral("DISPLAY_FORMAT_CHAR");
    case 10:
        return QStringLiteral("DISPLAY_FORMAT_DEC");
    case 16:
        return QStringLiteral("DISPLAY_FORMAT_HEX");
    default:
        return QString();
    }
}

// The parts of a line: split at the commas that stand outside double
// quotes and brackets, so that an expression such as f(a,b) or "x, y"
// stays whole.
QStringList SplitWatchLine(const QString& line)
{
    // Quotes and brackets are copied into the part, so the caller has to unquote it. For example,
    // a=f(x,y), b=2 gives "a=f(x,y)" and " b=2": the first comma is at depth 1, the second at
    // depth 0. The leading blank is left for the caller to trim.
    QStringList parts;
    QString part;
    bool quoted = false;
    int depth = 0;
    // A closing bracket without an opener leaves the depth at 0; a negative depth would stop later
    // commas from splitting.
    for (const QChar c : line) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('(') || c == QLatin1Char('[')))
            ++depth;
        else if (!quoted && (c == QLatin1Char(')') || c == QLatin1Char(']')) && depth > 0)
            --depth;
        if (c == QLatin1Char(',') && !quoted && depth == 0) {
            parts.append(part);
            part.clear();
            continue;
        }
        part.append(c);
    }
    // No comma follows the last part, so it is added here. An empty line therefore gives one empty
    // part, not an empty list.
    parts.append(part);
    return parts;
}

} // namespace

// Builds the lines from the current rows, in row order. Settings at zero or empty are left out: a
// row with rate 2 and neither format nor zone gives just the expression and RefreshRate=2, joined
// by a comma and a blank. Rows with empty text give no line.
QStringList CWatchWindow::ComposeWatchLines()
{
    QStringList lines;
    const QString formatKey = GetUserSettingName(USER_SETTING_DISPLAY_FORMAT);
    for (int row = 0; row < ExpressionCount(); ++row) {
        const QModelIndex item = m_watch->index(row, 0);
        if (!item.isValid())
            break;
        const QString expression = m_watch->expressions[row].GetText();
        if (expression.isEmpty())
            continue;
        QStringList parts{kWatchedExpressionKey + QLatin1Char('=') + QuoteString(expression)};
        const int rate = item.data(RefreshRateRole).toInt();
        if (rate != 0)
            parts << kRefreshRateKey + QLatin1Char('=') + QString::number(rate);
        const int format = item.data(DisplayFormatRole).toInt();
        if (format != 0)
            parts << formatKey + QLatin1Char('=') + WatchFormatName(format);
        const QString zone = item.data(MemZoneRole).toString();
        if (!zone.isEmpty())
            parts << kMemoryZoneKey + QLatin1Char('=') + QuoteString(zone);
        lines << parts.join(QStringLiteral(", "));
    }
    return lines;
}

// Turns each stored line into one record without touching the rows. Parts may come in any order,
// unknown keys are ignored, and a key given twice keeps its last value.
QList<WatchLineSettings> CWatchWindow::ReadWatchLines(const CUserFile& file)
{
    QList<WatchLineSettings> records;
    for (const QString& line : file.GetUserFileLinesWithPrefix(kWatchedExpressionKey + QLatin1Char('='))) {
        WatchLineSettings record;
        for (const QString& part : SplitWatchLine(line)) {
            const int equals = part.indexOf(QLatin1Char('='));
            const QString key = UnquoteString((equals < 0 ? part : part.left(equals)).trimmed());
            // The value is all that follows the first "=": a==b stays whole.
            const QString value = equals < 0 ? QString() : UnquoteString(part.mid(equals + 1).trimmed());
            if (key == kWatchedExpressionKey) {
                record.expression = value;
            } else if (key == kRefreshRateKey) {
                record.refreshRate = ParseInterfaceSpeedText(value.toUtf8().constData());
            } else if (key == QLatin1String("DisplayFormat")) {
                // Only 0 to 255 is kept. Anything else, such as 256, becomes -1, which
                // ConfigureUser ignores because it applies only formats above 0.
                const I64 format = ParseValueText(value);
                record.displayFormat = format < 0 || format > 0xFF ? -1 : int(format);
            } else if (key == kMemoryZoneKey) {
                record.memZone = value;
            }
        }
        records.append(record);
    }
    return records;
}

QString CWatchWindow::GetUserConfigStr(CUserFile file)
{
    // With saving of watches switched off, the stored lines are returned again, so writing the
    // file does not lose them.
    QStringList lines = TestSessionSaveFlag(kSessionSaveWatchesOff)
        ? file.GetUserFileLinesWithPrefix(kWatchedExpressionKey)
        : ComposeWatchLines();
    const QString own = CSymbolsWindow::GetUserConfigStr(file);
    if (!own.isEmpty())
        lines << own;
    return lines.join(QLatin1Char('\n'));
}

void CWatchWindow::ConfigureUser(CUserFile file)
{
    const QList<WatchLineSettings> records = ReadWatchLines(file);
    // The texts are collected once, before any row is added. An expression already listed is not
    // added again, while one that is new but stands twice in the file goes to AddItem both times.
    QStringList existing;
    for (const CExpression& expression : m_watch->expressions)
        existing << expression.GetText();
    for (const WatchLineSettings& record : records) {
        // A refused line's settings are not another row's.
        if (!existing.contains(record.expression) && !AddItem(record.expression))
            continue;
        if (ExpressionCount() == 0)
            continue;
        const QModelIndex row = m_watch->index(ExpressionCount() - 1, 0);
        // A stored rate, format or zone is applied only where the row has none yet, so it does not
        // replace one that is already set.
        if (record.refreshRate > 0 && m_watch->CTableModel::data(row, RefreshRateRole).toInt() == 0)
            SetItemRefreshRate(row, record.refreshRate);
        if (record.displayFormat > 0 && m_watch->CTableModel::data(row, DisplayFormatRole).toInt() == 0)
            m_watch->setData(row, record.displayFormat, DisplayFormatRole);
        if (!record.memZone.isEmpty() && m_watch->CTableModel::data(row, MemZoneRole).toString().isEmpty())
            m_watch->setData(row, record.memZone, MemZoneRole);
    }
    // The window's own settings line is applied after the rows have been added; -1 means that the
    // file has none.
    if (GetUserConfigLineNo(file) != -1)
        ApplyUserConfigStr(this, file.UserFileLineAt(GetUserConfigLineNo(file)));
}
