// The breakpoint window's block of the project's user file: one line per
// code breakpoint, data breakpoint and tracepoint, then the window's own
// settings line with the vector-catch mask; and reading them back, which
// sets every breakpoint again.
#include "views/breakpoints/CBreakpointWindow.h"

#include "foundation/TextHelpers.h"
#include "ui/WidgetHelpers.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/breakpoints/CVectorCatchDataModel.h"
#include "commands/breakpoints/BreakpointTextForms.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"

#include <QLocale>

namespace {

// The id must differ from those the base class uses, since both share one list of settings.
constexpr int kVectorCatchIndexMaskSetting = 32;
// The session-save flag that keeps the file's breakpoint lines as they are.
constexpr U32 kDisableSaveBreakpoints = 8;

// The order here is also the order in which kept lines are written back, the same as in
// GetBreakpointConfigLines.
const char* const kBreakpointLinePrefixes[] = {"Breakpoint", "DataBreakpoint", "Tracepoint"};

bool HasLineKey(const QString& line, const char* key)
{
    // The equals sign belongs to the comparison, so that a longer key beginning with the same word
    // does not match.
    const QString prefix = QLatin1String(key) + QLatin1Char('=');
    return line.startsWith(prefix);
}

} // namespace

QList<int> CBreakpointWindow::GetUserSettings()
{
    // Adding the id to the base class list makes the mask part of the window's own settings line.
    // The name, value and set methods below must all know the same id.
    return CModelViewWindow::GetUserSettings() << kVectorCatchIndexMaskSetting;
}

QString CBreakpointWindow::GetUserSettingName(int id)
{
    return id == kVectorCatchIndexMaskSetting ? QStringLiteral("VectorCatchIndexMask")
                                              : CModelViewWindow::GetUserSettingName(id);
}

int CBreakpointWindow::GetUserSetting(const QString& name)
{
    return name == QLatin1String("VectorCatchIndexMask") ? kVectorCatchIndexMaskSetting
                                                         : CModelViewWindow::GetUserSetting(name);
}

QString CBreakpointWindow::GetUserSettingValueStr(int id)
{
    // Written as a decimal number, which is the form SetUserSetting reads.
    return id == kVectorCatchIndexMaskSetting ? QString::number(CurrentVectorCatchMask())
                                              : CModelViewWindow::GetUserSettingValueStr(id);
}

bool CBreakpointWindow::SetUserSetting(const QString& name, const QString& value)
{
    if (GetUserSetting(name) != kVectorCatchIndexMaskSetting)
        return CModelViewWindow::SetUserSetting(name, value);
    bool ok = false;
    // The C locale keeps the file readable whatever the user's language settings. A value that is
    // no number gives a mask of 0, and the setting still counts as recognised.
    const uint mask = QLocale::c().toUInt(value.trimmed(), &ok);
    if (m_vectorCatchModel)
        m_vectorCatchModel->SetIndexMask(ok ? U32(mask) : 0);
    return true;
}

QStringList CBreakpointWindow::GetBreakpointConfigLines() const
{
    QStringList lines;
    for (const BP_PROPERTIES& record : CBreakpointManager::Instance()->GetBreakpoints(true))
        lines.append(BreakpointConfigLine(record));
    for (const WP& record : CBreakpointManager::Instance()->GetWatchpoints())
        lines.append(WatchpointConfigLine(record));
    for (const TP& record : CBreakpointManager::Instance()->GetTracepoints())
        lines.append(TracepointConfigLine(record));
    return lines;
}

QString CBreakpointWindow::GetUserConfigStr(CUserFile file)
{
    QStringList lines;
    // With the flag set, the lines come from the file itself and not from the live breakpoints, so
    // changes made in this session do not reach the file.
    if (TestSessionSaveFlag(kDisableSaveBreakpoints)) {
        for (const char* prefix : kBreakpointLinePrefixes) {
            for (const QString& line : file.GetUserFileLinesWithPrefix(QLatin1String(prefix))) {
                // The file search goes by prefix alone and may return other keys too; this keeps
                // the lines with exactly this key.
                if (HasLineKey(line, prefix))
                    lines.append(line);
            }
        }
    } else {
        lines = GetBreakpointConfigLines();
    }
    const QString own = CModelViewWindow::GetUserConfigStr(file);
    if (!own.isEmpty())
        lines.append(own);
    return lines.join(QLatin1Char('\n'));
}

void CBreakpointWindow::ConfigureUser(CUserFile file)
{
    for (int i = 0; i < file.GetLineCount(); ++i) {
        // Trimmed twice, because blanks can stand outside the quotes as well as inside them.
        const QString line = UnquoteString(file.UserFileLineAt(i).trimmed()).trimmed();
        // A reader returns true as soon as the key is its own, even if the rest is unusable, so a
        // line is never tried as another kind after that.
        if (!ApplyBreakpointConfigLine(line) && !ApplyDataBreakpointConfigLine(line))
            ApplyTracepointConfigLine(line);
    }
    // The window's own line comes after all breakpoints. The number is negative when the file has
    // none.
    const int own = GetUserConfigLineNo(file);
    if (own >= 0)
        ApplyUserConfigStr(this, file.UserFileLineAt(own));
}

bool CBreakpointWindow::ApplyBreakpointConfigLine(const QString& line)
{
    if (!HasLineKey(line, "Breakpoint"))
        return false;
    const BP_PROPERTIES record = BP_PROPERTIES::FromConfigLine(line);
    // A malformed line is dropped without a message, but still counts as handled.
    if (!record.Exists())
        return true;
    CBreakpointManager* manager = CBreakpointManager::Instance();
    if (record.IsOnSrcLoc())
        manager->SetBreakpointOnSrcLoc(record.SrcLoc, record.State, record.PermittedType);
    else
        manager->SetBreakpoint(record.Address, record.State, record.PermittedType);
    // The device holds an address breakpoint only once its job ran: the
    // store keeps the properties until the address appears.
    BP_PROPERTIES merged = record;
    // Read back after setting, because the manager may have completed the record. What it holds
    // takes precedence, and the line from the file only supplies the defaults.
    const BP_PROPERTIES stored = record.IsOnSrcLoc() ? manager->GetBreakpointOnSrcLoc(record.SrcLoc)
                                                     : manager->GetBreakpoint(record.Address);
    if (stored.Exists()) {
        merged = stored;
        merged.MergeDefaults(record);
    }
    manager->StoreProperties(merged);
    return true;
}

bool CBreakpointWindow::ApplyDataBreakpointConfigLine(const QString& line)
{
    if (!HasLineKey(line, "DataBreakpoint"))
        return false;
    const WP record = ParseWatchpointConfigLine(line);
    // As with code breakpoints, an invalid record is skipped while the line counts as handled.
    if (IsWatchpointValid(record))
        CBreakpointManager::Instance()->SetWatchpoint(record);
    return true;
}

bool CBreakpointWindow::ApplyTracepointConfigLine(const QString& line)
{
    if (!HasLineKey(line, "Tracepoint"))
        return false;
    const TP record = ParseTracepointConfigLine(line);
    if (TracepointExists(record))
        CBreakpointManager::Instance()->SetTracepoint(record);
    return true;
}
