#pragma once
// The text of a new project file: a header comment, OnProjectLoad holding
// the given command lines in its two sections, and a commented template of
// every other event function. Line breaks are single LF characters; the
// writer turns them into CR LF.
#include <QString>
#include <QStringList>

QString ComposeNewProjectFile(const QStringList& lines, const QString& fileName);
QString NewProjectFileText(const QStringList& lines, const QString& fileName);

// OnProjectLoad alone: the first File.Open line under the user settings,
// every other line under the dialog-generated settings.
QString WriteNewProjectFile(const QStringList& lines);
QString NewProjectHeaderText(const QString& fileName);
// The text with the header's empty "File :" line naming the file (a project
// made before it had a file, saved now); any other text as it is.
QString FillNewProjectHeaderFileName(const QString& text, const QString& fileName);
// The text with the header's "File :" line naming the file, whatever it named
// before (a project saved under another name); a text without one as it is.
QString SetProjectHeaderFileName(const QString& text, const QString& fileName);
// Comment block and stub (or the generated OnProjectLoad for id 1); empty
// above 18.
QString EventHandlerBlockText(int id, const QStringList& lines);
QString EventHandlerStubText(int id);
// Index of the first line holding "File.Open" (case counts); -1 when none.
int FindUserSettingsLine(const QStringList& lines);

QString DialogSettingsSectionText();
QString UserSettingsSectionText();
