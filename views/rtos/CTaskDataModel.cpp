/*
 * Chooses the icons of the task table: a row's state text is matched against the stored patterns,
 * and the resulting index selects one of four pixmaps from a cache shared by all models. The first
 * GetIcon call fills that cache, and BuildTaskStateIcons redraws it from the current application
 * colours. Until SetStatePatterns has stored patterns, only the active row's triangle is chosen
 * here and other cells fall to the base model.
 */
#include "views/rtos/CTaskDataModel.h"

#include "foundation/ColorFontTables.h"
#include "views/rtos/CRTOSWindow.h"
#include "ui/AppColors.h"
#include "ui/AppIcons.h"

namespace {

// These values index the pixmap arrays and the colour list, and state pattern p yields p - 1, so
// all three orders must change together.
enum TaskIconState { kReady = 0, kRunning = 1, kWaiting = 2, kOther = 3 };

struct TaskStateIcons {
    QPixmap rectangles[4];
    QPixmap triangles[4];
    bool built = false;
};

TaskStateIcons& Icons()
{
    static TaskStateIcons icons;
    return icons;
}

const TaskStateIcons& BuiltIcons()
{
    if (!Icons().built)
        BuildTaskStateIcons();
    return Icons();
}

QColor Opaque(QColor colour)
{
    colour.setAlpha(255);
    return colour;
}

} // namespace

void BuildTaskStateIcons()
{
    TaskStateIcons& icons = Icons();
    const QColor colours[4] = {Opaque(GetApplicationColor(COLOR_PC_INACTIVE)), Opaque(GetApplicationColor(COLOR_PC_ACTIVE)),
                               QColor::fromRgba(0xFFFFAAAAu), Opaque(GetApplicationColor(COLOR_CALL_SITE_ACTIVE))};
    for (int i = 0; i < 4; ++i) {
        icons.rectangles[i] = MakeRoundedRectPixmap(colours[i]);
        icons.triangles[i] = MakeTrianglePixmap(colours[i]);
    }
    icons.built = true;
}

CTaskDataModel::CTaskDataModel(QAbstractItemView* view, CRTOSWindow* window)
    : CPluginDataModel(view)
    , m_owner(window)
{
}

CTaskDataModel::~CTaskDataModel() = default;

QList<QRegularExpression> CTaskDataModel::DefaultStatePatterns()
{
    return {QRegularExpression(QStringLiteral("State|Status")), QRegularExpression(QStringLiteral("Ready*")),
            QRegularExpression(QStringLiteral("Running|Executing")), QRegularExpression(QStringLiteral("Waiting*"))};
}

void CTaskDataModel::SetStatePatterns(const QList<QRegularExpression>& patterns)
{
    m_patterns.clear();
    for (QRegularExpression pattern : patterns) {
        pattern.setPatternOptions(pattern.patternOptions() | QRegularExpression::CaseInsensitiveOption);
        m_patterns.append(pattern);
    }
}

// Returns -1 when there are no patterns or no header matches pattern 0. A state column whose text
// matches none of patterns 1 to 3 gives kOther instead. The first match wins.
int CTaskDataModel::StateOfRow(int row) const
{
    if (m_patterns.isEmpty())
        return -1;
    const QStringList headers = Headers();
    int stateColumn = -1;
    for (int c = 0; c < headers.size(); ++c) {
        if (headers.at(c).contains(m_patterns.at(0))) {
            stateColumn = c;
            break;
        }
    }
    if (stateColumn < 0)
        return -1;
    const QString text = GetText(row, stateColumn);
    for (int p = 1; p <= 3 && p < m_patterns.size(); ++p) {
        if (text.contains(m_patterns.at(p)))
            return p - 1;
    }
    return kOther;
}

QPixmap CTaskDataModel::GetIcon(int row, int column) const
{
    const TaskStateIcons& icons = BuiltIcons();
    // This test comes before the pattern check, so the active row is marked even when no state can
    // be read; it then gets the kOther triangle.
    if (column == 0 && m_owner && row == m_owner->ActiveTaskRow()) {
        const int state = StateOfRow(row);
        return icons.triangles[state < 0 ? kOther : state];
    }
    if (m_patterns.isEmpty())
        return CPluginDataModel::GetIcon(row, column);
    const QString header = Headers().value(column);
    if (header != QLatin1String("Status") && header != QLatin1String("State"))
        return CPluginDataModel::GetIcon(row, column);
    const int state = StateOfRow(row);
    if (state < 0)
        return CPluginDataModel::GetIcon(row, columnCount());
    return icons.rectangles[state];
}
