#pragma once
// What the semihosting service asks of the windows and the session: the
// terminal's text and input line, the user's answers, the status bar, the
// end of the debug session when the target program exits, and the project
// file. The program installs the terminal window's answers at set-up; until
// then the target's text goes nowhere, input reads as cancelled and every
// question is answered No.
#include "foundation/InstalledServices.h"
#include "foundation/Types.h"

#include <QChar>
#include <QString>

class SemihostServices {
public:
    // Text the target program printed; error for its standard error.
    virtual void TerminalText(const QString& text, bool error);
    // Takes the next line the user enters in the terminal: it comes back
    // through CSemiHost::ProvideInput.
    virtual void WaitForTerminalInput();
    // Asks for up to maxLength characters of input; null when cancelled.
    virtual QString AskInputText(U64 maxLength);
    // Asks for one character; null when cancelled.
    virtual QChar AskInputChar();
    // The core plug-in's halt question: 1 when the user turns semihosting
    // off, which then shows the settings with the last mode choices.
    virtual int AskHaltAction(const QString& question);
    virtual void ShowLastModeChoices();
    // 1 when the host file of that (escaped) name may be overwritten.
    virtual int AskConfirmOverwrite(const QString& name);
    // 1 when the target's host file operation may proceed; permanent is set
    // when the answer is to be kept in the settings.
    virtual int AskFileOperation(const QString& name, const QString& secondName, const QString& question,
                                 bool* permanent);
    virtual void StatusMessage(const QString& text);
    // The target program exited: halts or stops the debug session.
    virtual void EndDebugSession(bool halt);
    // Writes the settings call into the open project file, or removes it
    // when the settings are empty.
    virtual void SaveSettingsToProject();
    // The open project file, whose folder holds the target's host files;
    // empty without a project.
    virtual QString ProjectFilePath();

protected:
    ~SemihostServices() = default;
};

// Installed once at set-up; null returns semihosting to its own answers.
inline void SetSemihostServices(SemihostServices* s) { InstalledServices<SemihostServices>::Set(s); }
// The installed services, or semihosting's own answers: never null.
inline SemihostServices& Semihost() { return InstalledServices<SemihostServices>::Get(); }
inline bool SemihostServicesInstalled() { return InstalledServices<SemihostServices>::Installed(); }
