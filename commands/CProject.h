#pragma once
// The open project: opens a project file by loading its script into the
// script host, closes it, saves it, creates new projects from command lines
// and announces every change through its signals. It keeps what belongs to
// the project rather than to the script: register description files, the
// core support plug-in path, the program file with its time stamp, warnings
// collected while the project script ran and the messages already reported.
// The settings merge-writer and the project hints are members too.
// User-interface thread only.
#include "foundation/StartupOptions.h"
#include "foundation/Types.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class QTimer;

// The indexes of the system variables that are project settings, ascending.
const QList<int>& GetProjectSysVarIds();

class CProject : public QObject {
    Q_OBJECT

public:
    static CProject* Instance();

    void Close();
    // The delayed open: remembers the path and starts the open timer, which
    // opens it once no script function runs.
    void RequestOpen(const QString& path);
    void OpenProjectFile(const QString& path);
    // Writes the project to the path; false when the file could not be
    // written (reported; the old file stays).
    bool Save(const QString& path);
    int LoadNewProject(const QStringList& lines);
    bool CreateProjectFromCommandLine(const StartupOptions& options, QStringList& lines);
    QStringList ComposeProjectLines(bool programOnly);
    // The script text of one catalogue command with the arguments, through
    // the command's action (its stored arguments are cleared afterwards).
    static QString ComposeCommandLine(int id, const QVariantList& arguments);

    QString GetProjectFilePath() const;
    QString GetProjectDirectory() const;
    // Up to and including the path's last ".", then "tqproj.user"; empty
    // for a path without ".".
    static QString MakeUserFilePath(const QString& path);
    QString FindProbeSettingsFile() const;
    // Logs "Script interpretation failure: <error>" unless that text was
    // reported since the last close; true when logged now.
    bool ReportScriptError();
    bool OnProjectLoadContains(const QString& text) const;

    void SetFileTime(const QString& path);
    QString GetFilePath() const { return m_programFile; }
    QDateTime GetFileTime() const { return m_programFileTime; }
    QString GetCorePluginPath() const { return m_corePluginPath; }
    void SetCorePluginPath(const QString& path) { m_corePluginPath = path; }
    QStringList GetSvdFiles() const { return m_svdFiles; }
    void AddSvdFile(const QString& path);
    void ClearSvdFiles();
    QString AskProjectSaveAsPath();

    bool IsLoadOk() const { return m_loadOk; }
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified);
    void SetCommandLineProject(bool on) { m_commandLineProject = m_commandLineProject || on; }
    bool IsCommandLineProject() const { return m_commandLineProject; }
    void AddPendingWarning(const QString& text) { m_pendingWarnings.append(text); }
    QStringList GetPendingWarnings() const { return m_pendingWarnings; }
    QString GetPendingOpenPath() const { return m_pendingOpenPath; }

    // The settings merge-writer.
    // The body of the function OnProjectLoad: from the line after its "{" to
    // its closing "}" (exclusive). Mentions in comments and strings and
    // declarations without body are passed over. 0, or -1 when not found.
    static int FindOnProjectLoadBody(const QString& text, int* start, int* end);
    bool WriteProjectScript(const QString& path, bool prepend, const QStringList& lines,
                            const QStringList& patterns);
    bool SaveProbeSettings(const QStringList& lines);
    bool SaveTraceSettings(const QStringList& lines);
    bool SaveMemoryMap(const QStringList& lines);
    bool SaveSystemVariables();
    bool SaveCommandLines(const QStringList& lines, const QString& path);
    bool RemoveCommandLines(const QStringList& lines, const QString& path);
    bool SaveSettingCommand(int index, U64 value);

    // Project hints.
    QStringList BuildProjectHints();
    int CollectProjectHints();
    void FindDuplicateProjectCommands(QStringList& names);

signals:
    void ModifiedChanged(bool modified);
    void Saved(QString path);
    void AboutToOpen(QString path);
    void AboutToClose(QString path);
    void Opened(QString path);
    void Closed(QString path);

public slots:
    void OnOpenTimeout();

private:
    CProject();
    // Logs the text as an error unless its lower-cased hash was logged
    // since the last close; true when logged now.
    bool LogOnce(const QString& text);
    bool InsertLines(QString& text, bool dialogSection, bool prepend, const QStringList& lines);
    bool SaveWithPatterns(const QStringList& lines, const QStringList& patterns, bool prepend, int infoMessage);
    void ReportSaveFailure(const QString& reason);

    QTimer* m_openTimer = nullptr;
    bool m_loadOk = true;
    bool m_modified = false;
    bool m_commandLineProject = false;
    QSet<U32> m_reportedMessages;
    QStringList m_pendingWarnings;
    QString m_pendingOpenPath;
    QStringList m_svdFiles;
    QString m_programFile;
    QDateTime m_programFileTime;
    QString m_corePluginPath;
};
