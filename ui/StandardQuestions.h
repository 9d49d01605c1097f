#pragma once
// The standard message boxes and questions. Every modal question and notice
// the system shows with its own message box is one of these functions; each
// returns 1 (Yes, Ok or another accepting button, or a stored Yes), 0 (No,
// the title-bar button of a box without Cancel, or a stored No) or 2 (Cancel
// and any other button, Escape, the title-bar button of a box with Cancel).
//
// Values put into a question's text (file names, some chosen by the target
// program) never change what the question says: a plain question is shown
// as plain text, and a value put into a rich text is HTML-escaped.
#include <QDialogButtonBox>
#include <QString>
#include <QStringList>

class CMessageBox;
class QAction;

// The button set of Yes, No and the "Yes and do not show again" button.
inline constexpr QDialogButtonBox::StandardButtons kYesNoDoNotShowAgain =
    QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::RestoreDefaults;

// A new box on the main window: title, text (rich, with links opened by the
// desktop, when the format says so or, for AutoText, when Qt judges it rich),
// icon, buttons and period. Null when it cannot be created.
CMessageBox* CreateStandardMessageBox(const QString& title, const QString& text, int period, const QString& icon,
                                      QDialogButtonBox::StandardButtons buttons,
                                      Qt::TextFormat format = Qt::AutoText);
// Runs a box and returns its answer; 2 when it cannot be created. permanent,
// when given, tells whether the message now holds an answer stored for good.
int ShowStandardMessageBox(const QString& title, const QString& text, int period, const QString& icon,
                           QDialogButtonBox::StandardButtons buttons, bool* permanent = nullptr,
                           Qt::TextFormat format = Qt::AutoText);
// As ShowStandardMessageBox with Yes and No captions of the caller's (when
// not empty), centred buttons and the "Yes and do not show again" button
// where the set holds RestoreDefaults; that button stores Yes for good and
// answers 1. 0 when the box cannot be created.
int ShowQuestionBox(const QString& title, const QString& text, int period, const QString& icon,
                    QDialogButtonBox::StandardButtons buttons, const QString& yesText = {},
                    const QString& noText = {}, Qt::TextFormat format = Qt::AutoText);

// The text with each placeholder replaced by its value in one pass (a value
// is never searched for further placeholders); in a rich text the values
// are HTML-escaped.
QString FillMessageText(const QString& text, const QList<QPair<QString, QString>>& values);
// The format a question with values is shown in: rich when its own text is.
Qt::TextFormat MessageTextFormat(const QString& text);

// "Quelt - The Traxo Debugger".
QString ApplicationTitle();

int AskResetExecCounters();
int ShowInstCacheNotInitializedWarning();
int ShowSettingLockedInfo(const QString& settingName);
int AskReloadProgramFile();
int AskStopDebugging();
int ShowSourceFileChangedInfo();
int AskDownloadProgramFile();
int AskStartWithModifiedSources();
int AskEditDocument();
int AskAbortOnConnectionLost();
int AskSaveProject();
int AskSaveDocument(const QString& fileName);
int AskSaveModifiedDocuments(const QStringList& fileNames);
int AskConfirmOverwrite(const QString& fileName);
// 1 loads a debug snapshot taken of another program than the one loaded
// (each named by file and build).
int AskLoadSnapshotOfOtherProgram(const QString& snapshotProgram, const QString& loadedProgram);
int ShowProjectSaveWarning(const QString& reason);
// The user guide could not be opened (no program for PDF files): where it is.
int ShowUserGuideLocation(const QString& path);
// The notice of the main window's message-box timer: the break symbol of the
// reset mode is unknown.
int ShowBreakSymbolUnknownInfo(const QString& symbol);
// 1 source file, 0 binary file, 2 cancel.
int AskOpenFileAs(const QString& filePath);
int AskConfirmClear(const QString& actionText, const QString& objectText);
// 1 disable semihosting, 0 continue.
int AskSemihostingHaltAction(const QString& text);
// sourceFile is given for a rename (from sourceFile to file).
int AskSemihostingFileOperation(const QString& file, const QString& sourceFile, const QString& operation,
                                bool* permanent);
int AskEnableBackgroundMemoryAccessEmulation(bool* permanent);

// Asks before a window's clear action runs: the object text is the clear-all
// postfix of the action's window. 1 when the user confirms.
int ConfirmClearAction(QAction* action);
