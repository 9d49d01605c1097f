/*
 * Builds the text of a new project file from command lines and a file name, and puts a file name
 * into the header of an existing text. ComposeNewProjectFile writes the header and then one block
 * per event id in ascending order; the OnProjectLoad block carries the command lines, the others
 * take their stub from the event table. Writing and renaming both go through HeaderFileLine, so
 * the search for the name line depends on its exact blanks.
 */
#include "commands/NewProjectFile.h"

#include "commands/CommandCatalogue.h"
#include "commands/EventHandlerTable.h"
#include "foundation/AppFolders.h"

#include <QDateTime>
#include <QLocale>

namespace {

constexpr int kFileOpenCommandId = 2;

// The line is 70 characters wide with its two stars. "Quelt" (5 characters) gets 63 / 2 = 31
// blanks before it and 32 after it: an odd blank goes to the right.
QString CentredBannerLine(const QString& text)
{
    constexpr int inner = 68;
    const qsizetype left = (inner - text.size()) / 2;
    const QString middle = QString(left, u' ') + text;
    return u'*' + middle + QString(inner - middle.size(), u' ') + u'*';
}

} // namespace

QString DialogSettingsSectionText()
{
    return QStringLiteral("  //\n  // Dialog-generated settings\n  //\n");
}

QString UserSettingsSectionText()
{
    return QStringLiteral("  //\n  // User settings\n  //\n");
}

namespace {

// The header's line that names the file, as a new project writes it.
QString HeaderFileLine(const QString& fileName)
{
    // Padding happens while "%1" still stands in the line, so the result is 68 characters plus the
    // name. An empty name leaves the 16 characters of the label and 52 blanks.
    return PadTemplateLine(QStringLiteral("File          : %1")).arg(fileName);
}

} // namespace

QString FillNewProjectHeaderFileName(const QString& text, const QString& fileName)
{
    // Only in the header comment, and only a line still empty.
    const qsizetype headerEnd = text.indexOf(QLatin1String("*/"));
    const QString empty = HeaderFileLine(QString());
    const qsizetype at = text.indexOf(empty);
    if (fileName.isEmpty() || at < 0 || headerEnd < at)
        return text;
    QString filled = text;
    filled.replace(at, empty.size(), HeaderFileLine(fileName));
    return filled;
}

QString SetProjectHeaderFileName(const QString& text, const QString& fileName)
{
    const qsizetype headerEnd = text.indexOf(QLatin1String("*/"));
    // Without its trailing blanks the label also matches a line that already holds a name. It
    // counts only at the start of a line.
    const QString key = HeaderFileLine(QString()).trimmed();
    const qsizetype at = text.indexOf(key);
    if (fileName.isEmpty() || at < 0 || headerEnd < at || (at > 0 && text.at(at - 1) != u'\n'))
        return text;
    qsizetype end = text.indexOf(u'\n', at);
    if (end < 0)
        end = text.size();
    // The carriage return stays outside the replaced range, so a text with CR LF keeps its line
    // ends.
    if (end > at && text.at(end - 1) == u'\r')
        --end;
    QString named = text;
    named.replace(at, end - at, HeaderFileLine(fileName));
    return named;
}

QString NewProjectHeaderText(const QString& fileName)
{
    QString header;
    auto line = [&header](const QString& text) { header += PadTemplateLine(text) + u'\n'; };
    line(u'/' + QString(69, u'*'));
    line(CentredBannerLine(QStringLiteral("Quelt")));
    line(CentredBannerLine(QStringLiteral("Debugger for Arm and RISC-V microcontrollers")));
    line(CentredBannerLine(QStringLiteral("Project file")));
    line(QString(70, u'*'));
    line(QString());
    // Not padded here, because HeaderFileLine brings its own padding.
    header += QStringLiteral("%1\n");
    line(QStringLiteral("Created       : %2"));
    line(QStringLiteral("Quelt Version : %3"));
    header += QStringLiteral("*/\n");
    // One pass, so that a marker inside an inserted text stays as it is.
    const QString created =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dd MMM yyyy  h:mm"));
    return header.arg(HeaderFileLine(fileName), created, GetVersionText());
}

int FindUserSettingsLine(const QStringList& lines)
{
    const QString fileOpen = GetCommandName(kFileOpenCommandId);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(fileOpen))
            return int(i);
    }
    return -1;
}

QString WriteNewProjectFile(const QStringList& lines)
{
    // Without a match this is -1, which equals no index, so the lines all go to the first section.
    // A second File.Open line stays there too.
    const int user = FindUserSettingsLine(lines);
    QString text = QStringLiteral("void OnProjectLoad (void) {\n");
    text += DialogSettingsSectionText();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i != user)
            text += QStringLiteral("  ") + lines[i] + u'\n';
    }
    text += UserSettingsSectionText();
    if (user >= 0)
        text += QStringLiteral("  ") + lines[user] + u'\n';
    text += QStringLiteral("}\n");
    return text;
}

QString EventHandlerStubText(int id)
{
    const EventHandlerEntry* row = GetEventHandlerEntry(id);
    return row ? row->stub : QString();
}

QString EventHandlerBlockText(int id, const QStringList& lines)
{
    const EventHandlerEntry* row = GetEventHandlerEntry(id);
    if (!row)
        return {};
    return row->commentBlock + (id == EVENT_ON_PROJECT_LOAD ? WriteNewProjectFile(lines) : row->stub);
}

QString ComposeNewProjectFile(const QStringList& lines, const QString& fileName)
{
    QString text = NewProjectHeaderText(fileName);
    text += u'\n';
    for (int id = 1; id <= LAST_EVENT_HANDLER_ID; ++id) {
        text += EventHandlerBlockText(id, lines);
        if (id < LAST_EVENT_HANDLER_ID)
            text += u'\n';
    }
    return text;
}

QString NewProjectFileText(const QStringList& lines, const QString& fileName)
{
    return ComposeNewProjectFile(lines, fileName);
}
