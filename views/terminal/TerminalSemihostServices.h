#pragma once
// The program's answers to the semihosting service: the terminal window
// shows the target's text and takes its input line, the standard questions
// and the input dialog ask the user, the status bar shows each completed
// operation, the catalogue's Debug.Halt or Debug.Stop ends the session, and
// the project file keeps the settings.
#include "target/semihost/SemihostServices.h"

class CSemihostSettingsDialog;

class TerminalSemihostServices : public SemihostServices {
public:
    void TerminalText(const QString& text, bool error) override;
    void WaitForTerminalInput() override;
    QString AskInputText(U64 maxLength) override;
    QChar AskInputChar() override;
    int AskHaltAction(const QString& question) override;
    void ShowLastModeChoices() override;
    int AskConfirmOverwrite(const QString& name) override;
    int AskFileOperation(const QString& name, const QString& secondName, const QString& question,
                         bool* permanent) override;
    void StatusMessage(const QString& text) override;
    void EndDebugSession(bool halt) override;
    void SaveSettingsToProject() override;
    QString ProjectFilePath() override;

protected:
    ~TerminalSemihostServices() = default;
};

// Writes the settings call into the open project file, or removes it when
// the store is empty.
void SaveSemihostSettingsToProject();

// The one settings dialog, made on first use and parented to the main
// window (which may go first).
CSemihostSettingsDialog* SemihostSettingsDialog();
