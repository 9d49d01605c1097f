// The window's per-user settings: the line of the project's user file that
// belongs to a window, how it is written and how it is applied.
#include "ui/CWindow.h"

#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "ui/Appearance.h"
#include "ui/CDockWindow.h"

#include <QLocale>

namespace {

// One table serves both directions, name to id and id to name. The searches stop at the first
// match, so a name or an id must not appear twice.
struct SettingName {
    int id;
    const char* name;
};
const SettingName BaseSettingNames[] = {
    {USER_SETTING_OPEN_WINDOW, "OpenWindow"},
    {USER_SETTING_DOCK_AREA, "DockArea"},
    {USER_SETTING_X, "x"},
    {USER_SETTING_Y, "y"},
    {USER_SETTING_W, "w"},
    {USER_SETTING_H, "h"},
    {USER_SETTING_FILTER_BAR_SHOWN, "FilterBarShown"},
    {USER_SETTING_DISPLAY_FORMAT, "DisplayFormat"},
    {USER_SETTING_TOOL_BAR_SHOWN, "ToolBarShown"},
};

// Uses the C locale so that the file reads the same under any regional setting. Text that is
// empty, out of range or not a decimal integer gives 0: "-8" gives -8, while "12px" gives 0.
int DecimalValue(const QString& text)
{
    bool ok = false;
    const int value = QLocale::c().toInt(text, &ok);
    return ok ? value : 0;
}

// The value of the entry named exactly name in a window line (trimmed), or
// empty. The user file's own key lookup matches any entry that contains the
// key, which would take the window name for "w".
QString EntryValue(const QString& line, const QString& name)
{
    for (const QString& part : line.split(QLatin1Char(','))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0 || part.left(eq).trimmed() != name)
            continue;
        // Text after a second equals sign is dropped, just as ApplyUserConfigStr does, so
        // "w=300=5" yields "300" in both places.
        return part.mid(eq + 1).section(QLatin1Char('='), 0, 0).trimmed();
    }
    return {};
}

} // namespace

// Any other area, including the 0 reported without a dock, gives an empty string, and
// GetUserConfigStr then leaves the DockArea entry out.
QString DockAreaToText(int area)
{
    switch (area) {
    case DOCK_AREA_LEFT:
        return QStringLiteral("LEFT");
    case DOCK_AREA_RIGHT:
        return QStringLiteral("RIGHT");
    case DOCK_AREA_BOTTOM:
        return QStringLiteral("BOTTOM");
    case DOCK_AREA_FLOATING:
        return QStringLiteral("FLOATING");
    default:
        return {};
    }
}

// Matches a word anywhere in the text and ignores case. The order of the tests decides when
// several words occur: "BottomLeft" gives 8, not 1. Text without a known word gives 0.
int DockAreaFromText(const QString& text)
{
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("bottom")))
        return DOCK_AREA_BOTTOM;
    if (lower.contains(QLatin1String("left")))
        return DOCK_AREA_LEFT;
    if (lower.contains(QLatin1String("right")))
        return DOCK_AREA_RIGHT;
    if (lower.contains(QLatin1String("floating")))
        return DOCK_AREA_FLOATING;
    return 0;
}

// Applies the entries from left to right and returns how many the window accepted. For a base
// window, "x=10, foo=1, w=300" returns 2, because foo has no id. An entry without an equals sign
// is passed on with an empty value.
int ApplyUserConfigStr(CWindow* window, const QString& line)
{
    if (!window)
        return 0;
    int applied = 0;
    // Quotes are not considered when splitting, so names and values must not contain a comma.
    for (const QString& part : line.split(QLatin1Char(','))) {
        const QStringList pieces = part.split(QLatin1Char('='));
        const QString name = pieces.at(0).trimmed();
        const QString value = pieces.size() > 1 ? pieces.at(1).trimmed() : QString();
        if (window->SetUserSetting(name, value))
            ++applied;
    }
    return applied;
}

// Without a matching line the window keeps its flags and m_configured as they are. Settings that
// the line does not mention also keep their earlier values, since nothing is reset here.
void CWindow::ConfigureUser(CUserFile file)
{
    const int line = GetUserConfigLineNo(file);
    if (line >= 0)
        ApplyUserConfigStr(this, file.UserFileLineAt(line));
}

QList<int> CWindow::GetUserSettings()
{
    // OpenWindow must stay first, because GetUserConfigLineNo looks for lines that start with that
    // key. DisplayFormat is absent: the base accepts it when reading but does not write it.
    return {USER_SETTING_OPEN_WINDOW, USER_SETTING_DOCK_AREA, USER_SETTING_X,
            USER_SETTING_Y,           USER_SETTING_W,         USER_SETTING_H,
            USER_SETTING_FILTER_BAR_SHOWN, USER_SETTING_TOOL_BAR_SHOWN};
}

// The comparison is case-sensitive, and -1 for an unknown name makes SetUserSetting refuse the
// entry.
int CWindow::GetUserSetting(const QString& name)
{
    for (const SettingName& s : BaseSettingNames) {
        if (name == QLatin1String(s.name))
            return s.id;
    }
    return -1;
}

QString CWindow::GetUserSettingName(int id)
{
    for (const SettingName& s : BaseSettingNames) {
        if (s.id == id)
            return QString::fromLatin1(s.name);
    }
    return {};
}

// An empty result means that there is nothing to save, and the entry is left out of the line.
QString CWindow::GetUserSettingValueStr(int id)
{
    switch (id) {
    case USER_SETTING_OPEN_WINDOW:
        return QuoteString(GetName());
    case USER_SETTING_DOCK_AREA:
        return DockAreaToText(GetUserSettingValue(id, false));
    case USER_SETTING_X:
    case USER_SETTING_Y:
    case USER_SETTING_W:
    case USER_SETTING_H:
        return QString::number(GetUserSettingValue(id, false));
    case USER_SETTING_FILTER_BAR_SHOWN:
    case USER_SETTING_TOOL_BAR_SHOWN:
        return GetUserSettingValue(id, false) ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return {};
    }
}

int CWindow::GetUserSettingValue(int id, bool configured)
{
    if (configured)
        return id >= 0 && id < USER_SETTING_COUNT ? m_configured[id] : 0;
    switch (id) {
    case USER_SETTING_FILTER_BAR_SHOWN:
        return TestFlag(WF_FILTER_BAR_SHOWN) ? 1 : 0;
    case USER_SETTING_TOOL_BAR_SHOWN:
        return TestFlag(WF_TOOL_BAR_SHOWN) ? 1 : 0;
    default:
        break;
    }
    // The two bar settings are answered above from the flags, so they work without a dock;
    // everything below needs one.
    CDockWindow* dock = GetDock();
    if (!dock)
        return 0;
    const bool floating = dock->isFloating();
    switch (id) {
    case USER_SETTING_DOCK_AREA:
        return CDockWindow::GetDockArea(dock);
    case USER_SETTING_X:
        // The meaning depends on the dock's state: a floating dock gives its own coordinate, a
        // docked one the index from DockColumnIndex. A reader therefore needs DockArea to
        // interpret x, and likewise y.
        return floating ? CDockWindow::GetX(dock) : DockColumnIndex(dock);
    case USER_SETTING_Y:
        return floating ? CDockWindow::GetY(dock) : DockRowIndex(dock);
    case USER_SETTING_W: {
        // A negative position is taken to mean that the dock lies hidden behind another tab. The
        // width is then read from the visible partner, or is 0 if there is none; the height below
        // does the same with the y position.
        QWidget* frame = dock->frameGeometry().x() < 0 ? VisibleTabPartner(dock) : dock;
        return frame ? frame->frameGeometry().width() : 0;
    }
    case USER_SETTING_H: {
        QWidget* frame = dock->frameGeometry().y() < 0 ? VisibleTabPartner(dock) : dock;
        return frame ? frame->frameGeometry().height() : 0;
    }
    default:
        return 0;
    }
}

int CWindow::GetUserConfigLineNo(CUserFile file)
{
    const QString key = GetUserSettingName(USER_SETTING_OPEN_WINDOW);
    const QString name = GetName();
    const QStringList aliases = GetAliasNames();
    for (int i = 0; i < file.GetLineCount(); ++i) {
        if (!file.UserFileLineAt(i).startsWith(key))
            continue;
        const QString value = UnquoteString(file.GetUserConfigValue(i, key));
        // A line saved under a former name matches too, and the next GetUserConfigStr writes it
        // with the current name. The first matching line wins.
        if (value == name || aliases.contains(value))
            return i;
    }
    return -1;
}

QString CWindow::GetUserConfigStr(CUserFile file)
{
    if (!IsOpen())
        return {};
    const QList<int> ids = GetUserSettings();
    const int lineNo = GetUserConfigLineNo(file);
    const QString existing = lineNo >= 0 ? file.UserFileLineAt(lineNo) : QString();
    QStringList entries;
    for (int id : ids) {
        const QString name = GetUserSettingName(id);
        // When saving is disabled for a setting, the value already in the file is carried over
        // instead of being lost. With x=40 in the file and a live x of 90, the new line still says
        // x=40; if the file has no such entry, none is written.
        const QString value = IsUserSettingSaveDisabled(id) ? EntryValue(existing, name) : GetUserSettingValueStr(id);
        if (!value.isEmpty())
            entries.append(name + QLatin1Char('=') + value);
    }
    return entries.join(QLatin1String(", "));
}

bool CWindow::IsUserSettingSaveDisabled(int id)
{
    return id >= USER_SETTING_DOCK_AREA && id <= USER_SETTING_H && TestSessionSaveFlag(DISABLE_SAVE_WINDOW_LAYOUT);
}

int CWindow::ParseUserSettingValueStr(int id, QString text)
{
    // Quotes are removed before any conversion, so quoted and bare values parse alike.
    text = UnquoteString(text);
    switch (id) {
    case USER_SETTING_OPEN_WINDOW:
        // m_configured holds integers, so the window name is kept as a hash. It can be compared
        // with another hash but not turned back into the name.
        return int(StringHash(text));
    case USER_SETTING_DOCK_AREA:
        return DockAreaFromText(text);
    case USER_SETTING_FILTER_BAR_SHOWN:
    case USER_SETTING_TOOL_BAR_SHOWN:
        return ParseBoolText(text) ? 1 : 0;
    default:
        return DecimalValue(text);
    }
}

void CWindow::ResetUserConfig()
{
    // Clears the stored numbers alone; flags that SetUserSetting has already changed stay as they
    // are.
    std::fill(std::begin(m_configured), std::end(m_configured), 0);
}

bool CWindow::SetUserSetting(const QString& name, const QString& text)
{
    const int id = GetUserSetting(name);
    if (id < 0 || id >= USER_SETTING_COUNT)
        return false;
    // The two bar settings take effect at once through SetFlag. Others, such as position and size,
    // are just recorded here for GetUserSettingValue with configured set to true.
    const int value = ParseUserSettingValueStr(id, text);
    if (id == USER_SETTING_FILTER_BAR_SHOWN)
        SetFlag(WF_FILTER_BAR_SHOWN, value != 0);
    else if (id == USER_SETTING_TOOL_BAR_SHOWN)
        SetFlag(WF_TOOL_BAR_SHOWN, value != 0);
    // The range check above protects this write, also when a subclass's GetUserSetting supplies
    // the id.
    m_configured[id] = value;
    return true;
}
