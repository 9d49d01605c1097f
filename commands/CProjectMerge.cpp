// The settings merge-writer: removes the lines an operation replaces from
// OnProjectLoad, sorts the new lines into its dialog-generated or user
// settings section, reloads the changed text and writes the file.
#include "commands/CProject.h"

#include "commands/CommandCatalogue.h"
#include "commands/NewProjectFile.h"
#include "commands/CommandLayerServices.h"
#include "commands/ScriptHost.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/SourceScanner.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"

#include <QHash>
#include <QRegularExpression>

#include <vector>

namespace {

// Numbers passed to DiagMessageFormat for the reports of the merge-writer.
constexpr int kDiagContentsUnreadable = 24;
constexpr int kDiagErrorWritingSettings = 74;
constexpr int kDiagProbeSettingsWritten = 182;
constexpr int kDiagMemoryMapWritten = 183;
constexpr int kDiagTraceSettingsWritten = 184;
constexpr int kDiagSystemSettingsWritten = 185;
constexpr int kDiagProjectSettingsWritten = 186;
constexpr int kDiagNoDialogSection = 189;
constexpr int kDiagNoUserSection = 190;
constexpr int kDiagNoFunctionBounds = 191;

const char kOnProjectLoad[] = "OnProjectLoad";
const char kInsertionReason[] =
    "could not determine text insertion position.\nVerify that script function 'OnProjectLoad' is present.";

QString Diag(int n)
{
    return QString::fromLatin1(DiagMessageFormat(n));
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

qsizetype SkipBlank(const QString& text, qsizetype p)
{
    while (p < text.size() && text[p].isSpace())
        ++p;
    return p;
}

// For each "(" the index of its ")", -1 for the other characters and for an
// unclosed "(".
std::vector<qsizetype> MatchingParentheses(const QString& text)
{
    std::vector<qsizetype> closing(size_t(text.size()), -1);
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'(') {
            open.push_back(i);
        } else if (text[i] == u')' && !open.empty()) {
            closing[size_t(open.back())] = i;
            open.pop_back();
        }
    }
    return closing;
}

// A regular expression that finds the Edit.SysVar line of one variable whatever blanks or brackets
// stand between the command and the key.
QString SysVarPattern(int index)
{
    const SysVarEntry* entry = SysVarAt(index);
    return QStringLiteral("Edit.SysVar.*") + QLatin1String(entry ? entry->key : "");
}

// The catalogue command that sets a system variable, or -1.
int CommandSettingSysVar(int index)
{
    // Built once, on the first call, from the whole catalogue. When several commands name the same
    // variable, the one with the lowest id wins, because later ones are not inserted.
    static const QHash<int, int> commands = [] {
        QHash<int, int> map;
        for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
            const U32 variable = GetCommandDefinition(id).sysVarIndex;
            if (variable != COMMAND_NO_SYSVAR && !map.contains(int(variable)))
                map.insert(int(variable), id);
        }
        return map;
    }();
    return commands.value(index, -1);
}

// Lines matching these patterns are deleted before the new probe settings go in, so a setting that
// SaveProbeSettings is to write needs its command here, or the old line would stay beside the new
// one.
QStringList ProbePatterns()
{
    return {QStringLiteral("Project.SetCorePlugin"), QStringLiteral("Project.SetDevice"),
            QStringLiteral("Project.SetHostIF"),     QStringLiteral("Project.SetTargetIF"),
            QStringLiteral("Project.SetTIFSpeed"),   QStringLiteral("Project.SetJTAGConfig"),
            QStringLiteral("Target.SetEndianess")};
}

QStringList TracePatterns()
{
    return {QStringLiteral("Project.SetTraceSource"), QStringLiteral("Project.SetTraceTiming"),
            QStringLiteral("Project.SetTracePortWidth"), QStringLiteral("Project.ConfigSWO"),
            SysVarPattern(VAR_TRACE_MAX_INST_CNT), SysVarPattern(VAR_TRACE_TIMESTAMPS_ENABLED),
            SysVarPattern(VAR_TRACE_CORE_CLOCK)};
}

// A variable can be set through Edit.SysVar or through a command of its own, so both forms are
// listed. Otherwise an old line in one form could remain next to a new line in the other.
QStringList SystemPatterns()
{
    QStringList patterns;
    for (const int index : GetProjectSysVarIds()) {
        patterns << SysVarPattern(index);
        const int command = CommandSettingSysVar(index);
        if (command >= 0)
            patterns << GetCommandName(command);
    }
    return patterns;
}

QStringList MemoryMapPatterns()
{
    return {QStringLiteral("Target.AddMemorySegment")};
}

// WriteProjectScript compares these entries as plain line beginnings, not as expressions, to
// choose the section for a new line.
QStringList DialogCommandEntries()
{
    return ProbePatterns() + TracePatterns() + SystemPatterns() + MemoryMapPatterns()
           + QStringList{QStringLiteral("Project.AddSvdFile"), QStringLiteral("Project.AddPathSubstitute"),
                         QStringLiteral("Project.ConfigSemihosting")};
}

// The word in front of the line's first "(", or the whole trimmed line.
QString LineCommandName(const QString& line)
{
    const qsizetype open = line.indexOf(u'(');
    return (open < 0 ? line : line.left(open)).trimmed();
}

// Turns command lines into patterns without their arguments: Project.SetDevice ("X"); becomes
// Project.SetDevice, which matches that command with any device.
QStringList CommandNamePatterns(const QStringList& lines)
{
    QStringList patterns;
    for (const QString& line : lines) {
        const QString name = LineCommandName(line);
        if (!name.isEmpty())
            patterns << name;
    }
    return patterns;
}

// Either sign is enough: a function id other than -1 or a call depth other than 0.
bool ScriptFunctionRunning()
{
    const ScriptHostState state = GetScriptHostState();
    return state.runningFunctionId != -1 || state.callDepth != 0;
}

} // namespace

// This list drives both SaveSystemVariables and SystemPatterns, so an id added here is written on
// save and its old lines are removed as well.
const QList<int>& GetProjectSysVarIds()
{
    static const QList<int> ids = {VAR_ACCESS_WIDTH,     VAR_ALLOW_BMA_EMULATION, VAR_BREAK_AT_THIS_SYMBOL,
                                   VAR_BREAKPOINT_TYPE,  VAR_MEM_ZONE_RUNNING,    VAR_RESET_MODE,
                                   VAR_TARGET_POWER_ON, VAR_VERIFY_DOWNLOAD};
    return ids;
}

// Finds the definition in a masked copy and returns offsets for the caller's text, which requires
// masking to keep the length. For "void OnProjectLoad (void) {\n  A();\n}" the name is at 5, the
// brace at 26 and its line feed at 27, so start is 28 and end is 35, the index of the closing
// brace. Either output pointer may be null, and neither is written on failure.
int CProject::FindOnProjectLoadBody(const QString& text, int* start, int* end)
{
    // Comments and strings are blanked first, so that neither a mention of
    // the name nor a brace inside them counts.
    QString masked = text;
    MaskCommentRanges(masked, u' ');
    // Each mention's parameter list is closed through one table of matching
    // parentheses, so that many mentions cost no more than one pass.
    const std::vector<qsizetype> closing = MatchingParentheses(masked);
    const QString name = QLatin1String(kOnProjectLoad);
    for (qsizetype at = masked.indexOf(name); at >= 0; at = masked.indexOf(name, at + 1)) {
        const qsizetype after = at + name.size();
        // Rejects longer names that merely contain this one, such as MyOnProjectLoad or
        // OnProjectLoad2.
        if ((at > 0 && IsNameChar(masked[at - 1])) || (after < masked.size() && IsNameChar(masked[after])))
            continue;
        qsizetype p = SkipBlank(masked, after);
        if (p >= masked.size() || masked[p] != u'(')
            continue;
        // An unclosed parenthesis moves p past the end of the text, so the next check drops this
        // mention.
        p = closing[size_t(p)] >= 0 ? closing[size_t(p)] : masked.size();
        p = SkipBlank(masked, p + 1);
        if (p >= masked.size() || masked[p] != u'{')
            continue; // a declaration or a call, not the definition
        const qsizetype lineEnd = masked.indexOf(u'\n', p);
        const int close = FindMatchingBrace(masked, int(p) + 1);
        // The body has to begin on the line after the brace. A body closed on the same line, as in
        // "{ }", ends the search as not found, whereas "{\n}" passes with start equal to end.
        if (lineEnd < 0 || close < 0 || lineEnd + 1 > close)
            break;
        if (start)
            *start = int(lineEnd + 1);
        if (end)
            *end = close;
        return 0;
    }
    WriteLogVerbose(Diag(kDiagNoFunctionBounds).remove(u'.') + u' ' + QLatin1String(kOnProjectLoad));
    return -1;
}

// Reports a failure twice, as a warning through the command layer and as an error in the log.
void CProject::ReportSaveFailure(const QString& reason)
{
    CommandLayer().ShowProjectSaveWarning(reason);
    WriteLogError(Diag(kDiagErrorWritingSettings) + QStringLiteral(" : ") + reason);
}

// Puts the lines at the front or the end of one section of OnProjectLoad, changing only the text
// passed in. Returns false, after reporting, when the body can't be found.
bool CProject::InsertLines(QString& text, bool dialogSection, bool prepend, const QStringList& lines)
{
    // Checked before the body is searched, so that an empty group causes no failure report.
    if (lines.isEmpty())
        return true;
    int bodyStart = 0;
    int bodyEnd = 0;
    if (FindOnProjectLoadBody(text, &bodyStart, &bodyEnd) != 0) {
        ReportSaveFailure(QLatin1String(kInsertionReason));
        return false;
    }
    const QString header = dialogSection ? DialogSettingsSectionText() : UserSettingsSectionText();
    qsizetype sectionStart = text.indexOf(header, bodyStart);
    qsizetype sectionEnd = bodyEnd;
    // A header that is absent or lies behind the body doesn't stop the insertion: the whole body
    // then serves as the section.
    if (sectionStart < 0 || sectionStart >= bodyEnd) {
        WriteLogVerbose(Diag(dialogSection ? kDiagNoDialogSection : kDiagNoUserSection));
        sectionStart = bodyStart;
    } else {
        sectionStart += header.size();
        // The dialog section ends where a following user section begins, while the user section
        // runs to the end of the body.
        if (dialogSection) {
            const qsizetype user = text.indexOf(UserSettingsSectionText(), sectionStart);
            if (user >= 0 && user < bodyEnd)
                sectionEnd = user;
        }
    }
    // The section's lines end at its last line feed; what follows that (the
    // blanks before the closing brace) stays as it is.
    QStringList sectionLines = text.mid(sectionStart, sectionEnd - sectionStart).split(u'\n');
    // For a section "  A();\n  " the split gives "  A();" and "  ", and the latter is the tail.
    // Prepending B(); then yields "  B();\n  A();\n" followed by that tail.
    const QString tail = sectionLines.takeLast();
    sectionLines = prepend ? lines + sectionLines : sectionLines + lines;
    QString replacement;
    // Old and new lines alike are set to an indent of two blanks, and empty lines stay empty.
    for (const QString& line : std::as_const(sectionLines))
        replacement += (line.isEmpty() ? line : QStringLiteral("  ") + line.trimmed()) + u'\n';
    text.replace(sectionStart, sectionEnd - sectionStart, replacement + tail);
    return true;
}

// Works on the script text held by the host, not on the contents of the file at path, which only
// receives the result. Old lines are removed first and new ones inserted afterwards; in the
// reverse order the patterns would delete the new lines too. All edits are made on a local copy.
bool CProject::WriteProjectScript(const QString& path, bool prepend, const QStringList& lines,
                                  const QStringList& patterns)
{
    QString text = LoadedScriptText();
    if (text.isEmpty()) {
        ReportSaveFailure(Diag(kDiagContentsUnreadable));
        return false;
    }
    const QString original = text;

    int bodyStart = 0;
    int bodyEnd = 0;
    if (!patterns.isEmpty() && FindOnProjectLoadBody(text, &bodyStart, &bodyEnd) == 0) {
        QList<QRegularExpression> expressions;
        for (const QString& pattern : patterns) {
            QRegularExpression expression(pattern);
            // A pattern that is no valid expression is skipped and removes nothing.
            if (expression.isValid())
                expressions << expression;
        }
        QStringList kept;
        const QStringList bodyLines = text.mid(bodyStart, bodyEnd - bodyStart).split(u'\n');
        for (const QString& line : bodyLines) {
            const QString trimmed = line.trimmed();
            // Blank lines are kept whatever the patterns are. A pattern may match anywhere in the
            // trimmed line, not just at its start.
            const bool drop = !trimmed.isEmpty()
                              && std::any_of(expressions.cbegin(), expressions.cend(),
                                             [&](const QRegularExpression& e) { return e.match(trimmed).hasMatch(); });
            if (!drop)
                kept << line;
        }
        text.replace(bodyStart, bodyEnd - bodyStart, kept.join(u'\n'));
    }

    const QStringList entries = DialogCommandEntries();
    QStringList dialogLines;
    QStringList userLines;
    for (const QString& line : lines) {
        const bool dialog = std::any_of(entries.cbegin(), entries.cend(),
                                        [&](const QString& entry) { return line.startsWith(entry); });
        (dialog ? dialogLines : userLines) << line;
    }
    // Each call looks up the body again, since the removal above and the first insertion shift the
    // offsets found before.
    InsertLines(text, false, prepend, userLines);
    InsertLines(text, true, prepend, dialogLines);

    // When the edits leave the text as it was, neither the host nor the file is touched, and the
    // call still counts as a success.
    if (text != original) {
        // A running function keeps the text it runs in; the file still
        // changes and is loaded again on the next reload.
        if (!ScriptFunctionRunning())
            LoadScriptText(text);
        // A hand-written file keeps its own line ends.
        if (FileExists(path) && !WriteTextFile(path, text, FileUsesCrLf(path, true))) {
            ReportSaveFailure(QStringLiteral("could not write ") + path);
            return false;
        }
    }
    return true;
}

// Common path of the dialog saves: the open project's file is the target, and the message and the
// Saved signal follow only after WriteProjectScript succeeded.
bool CProject::SaveWithPatterns(const QStringList& lines, const QStringList& patterns, bool prepend,
                                int infoMessage)
{
    const QString path = GetProjectFilePath();
    if (!WriteProjectScript(path, prepend, lines, patterns))
        return false;
    if (infoMessage > 0)
        WriteLogInfo(Diag(infoMessage));
    emit Saved(path);
    return true;
}

bool CProject::SaveProbeSettings(const QStringList& lines)
{
    return SaveWithPatterns(lines, ProbePatterns(), true, kDiagProbeSettingsWritten);
}

bool CProject::SaveTraceSettings(const QStringList& lines)
{
    return SaveWithPatterns(lines, TracePatterns(), true, kDiagTraceSettingsWritten);
}

// All memory segment lines are removed first, so lines must hold the complete map; an empty list
// leaves none. Unlike the probe and trace settings, these go to the end of their section.
bool CProject::SaveMemoryMap(const QStringList& lines)
{
    return SaveWithPatterns(lines, MemoryMapPatterns(), false, kDiagMemoryMapWritten);
}

bool CProject::SaveSystemVariables()
{
    QStringList lines;
    const int editSysVar = FindCommandIdByName(QStringLiteral("Edit.SysVar"));
    for (const int index : GetProjectSysVarIds()) {
        const SysVarEntry* entry = SysVarAt(index);
        // An unmodified variable gets no line, but SystemPatterns still covers it, so a line from
        // an earlier save disappears.
        if (!entry || !SysVarIsModified(entry))
            continue;
        const QString value = SysVarValueText(entry, -1);
        const int command = CommandSettingSysVar(index);
        if (command >= 0)
            lines << ComposeCommandLine(command, {value});
        else if (index == VAR_BREAK_AT_THIS_SYMBOL)
            lines << QStringLiteral("Edit.SysVar (VAR_BREAK_AT_THIS_SYMBOL, ") + QuoteString(value)
                         + QStringLiteral(");");
        else
            lines << ComposeCommandLine(editSysVar, {QLatin1String(entry->key), value});
    }
    return SaveWithPatterns(lines, SystemPatterns(), true, kDiagSystemSettingsWritten);
}

// Existing lines with the same command names are replaced whatever their arguments were.
bool CProject::SaveCommandLines(const QStringList& lines, const QString& path)
{
    if (!WriteProjectScript(path, true, lines, CommandNamePatterns(lines)))
        return false;
    WriteLogInfo(Diag(kDiagProjectSettingsWritten));
    emit Saved(GetProjectFilePath());
    return true;
}

// Passing no new lines turns the merge into a pure removal. Only the command names of lines count;
// their arguments aren't compared.
bool CProject::RemoveCommandLines(const QStringList& lines, const QString& path)
{
    if (!WriteProjectScript(path, true, {}, CommandNamePatterns(lines)))
        return false;
    emit Saved(path);
    return true;
}

// Stores one variable or preference as a single line. Its old line is removed in either case, and
// a value equal to the default gets no new one. An unknown index returns false before anything is
// changed.
bool CProject::SaveSettingCommand(int index, U64 value)
{
    const SysVarEntry* entry = SysVarAt(index);
    if (!entry)
        return false;
    const QString command =
        index < SYSVAR_FIRST_PREFERENCE ? QStringLiteral("Edit.SysVar") : QStringLiteral("Edit.Preference");
    const QString pattern = command + QStringLiteral(".*") + QLatin1String(entry->key);
    const U64 defaultValue = SysVarDefaultValue(entry);
    // Variables narrower than 8 bytes are compared by their low 32 bits, so that sign extension
    // doesn't matter: 0xFFFFFFFFFFFFFFFF equals a default of 0xFFFFFFFF there, but not at width 8.
    const bool isDefault = SysVarValueWidth(entry) == 8 ? value == defaultValue : U32(value) == U32(defaultValue);
    QStringList lines;
    if (!isDefault) {
        lines << ComposeCommandLine(FindCommandIdByName(command),
                                    {QLatin1String(entry->key), SysVarValueText(entry, I64(value))});
    }
    const QString path = GetProjectFilePath();
    if (!WriteProjectScript(path, true, lines, {pattern}))
        return false;
    emit Saved(path);
    return true;
}
