// The source window's per-user settings (its open documents and whether the
// execution counters show) and the slots that act on the editor, the side
// bar and the program counter directly.
#include "views/source/CSourceWindow.h"

#include "commands/CUserFile.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "ui/CSideBar.h"
#include "ui/WidgetHelpers.h"
#include "views/source/CSourceEditor.h"

#include <QScrollBar>

namespace {

// The session-save bit that keeps the open documents of the previous session.
constexpr U32 kDisableSaveOpenDocuments = 4;

// The name under which the setting is stored; GetUserSetting and GetUserSettingName translate
// between it and the id and must stay in step.
const QLatin1String kExecCountersShown("ExecCountersShown");

} // namespace

// ---------------------------------------------------------------- User settings

QList<int> CSourceWindow::GetUserSettings()
{
    // Extends the base class's list; the other overrides here likewise pass unknown names and ids
    // on to it.
    QList<int> ids = CWindow::GetUserSettings();
    ids.append(USER_SETTING_EXEC_COUNTERS_SHOWN);
    return ids;
}

int CSourceWindow::GetUserSetting(const QString& name)
{
    return name == kExecCountersShown ? USER_SETTING_EXEC_COUNTERS_SHOWN : CWindow::GetUserSetting(name);
}

QString CSourceWindow::GetUserSettingName(int id)
{
    return id == USER_SETTING_EXEC_COUNTERS_SHOWN ? QString(kExecCountersShown) : CWindow::GetUserSettingName(id);
}

QString CSourceWindow::GetUserSettingValueStr(int id)
{
    // Read from the preference rather than from a member, so the window holds no second copy that
    // could differ.
    if (id == USER_SETTING_EXEC_COUNTERS_SHOWN)
        return QString::number(SysVarValue(SysVarAt(PREF_SHOW_EXEC_COUNTERS_SRC)));
    return CWindow::GetUserSettingValueStr(id);
}

bool CSourceWindow::SetUserSetting(const QString& name, const QString& text)
{
    if (GetUserSetting(name) != USER_SETTING_EXEC_COUNTERS_SHOWN)
        return CWindow::SetUserSetting(name, text);
    // An unknown word counts as off; the preference itself is always valid.
    SetPreferenceAndRun(PREF_SHOW_EXEC_COUNTERS_SRC, ParseBoolText(text) ? 1 : 0, false, false);
    return true;
}

QStringList CSourceWindow::GetOpenDocumentLines() const
{
    QStringList lines;
    for (const CSrcFile& doc : GetOpenDocs())
        lines.append(doc.GetUserConfigStr());
    return lines;
}

// With the session-save bit set, the document lines already in the user file are written back
// unchanged; otherwise the open documents are listed. The window's own line follows.
QString CSourceWindow::GetUserConfigStr(CUserFile file)
{
    QStringList lines = TestSessionSaveFlag(kDisableSaveOpenDocuments)
        ? file.GetUserFileLinesWithPrefix(QStringLiteral("OpenDocument"))
        : GetOpenDocumentLines();
    const QString windowLine = CWindow::GetUserConfigStr(file);
    // An empty entry would add a blank line to the result.
    if (!windowLine.isEmpty())
        lines.append(windowLine);
    return lines.join(QLatin1Char('\n'));
}

// Tries each line of the file as a document record. A result of 0 means it is not one, and files
// that no longer exist are skipped.
void CSourceWindow::ConfigureUser(CUserFile file)
{
    for (const QString& line : file.GetUserFileLinesWithPrefix(QString())) {
        CSrcFile record;
        if (record.ApplyUserConfigStr(line) == 0 || !record.exists)
            continue;
        // A document that already has a tab is not opened again, so repeated or already open
        // entries add no second tab.
        if (GetFile(record.path).tabIndex < 0)
            Open(record.path, DOC_OPEN_APPEND, record.line, QPoint(0, 0));
    }
    // A negative number means the file has no line for this window.
    if (const int lineNo = GetUserConfigLineNo(file); lineNo >= 0)
        ApplyUserConfigStr(this, file.UserFileLineAt(lineNo));
}

// ---------------------------------------------------------------- Direct slots

void CSourceWindow::CollapseAll(bool forget)
{
    ui.textEditor->CollapseAllLines(forget);
}

void CSourceWindow::CollapseAll()
{
    ui.textEditor->CollapseAllLines(true);
}

// Falls back to the window itself while there is no editor.
void CSourceWindow::SetFocus()
{
    if (ui.textEditor)
        ui.textEditor->setFocus();
    else
        setFocus();
}

