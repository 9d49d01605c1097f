#pragma once
// Turns file names out of projects, settings and debug information into
// paths of files that exist here: path substitutes and file aliases first,
// then path macros and environment variables, then a search by file kind.
// Each outcome is reported once per project; source files are counted
// instead and the counts announced after a quiet spell, or at once when the
// project closes, so that the counts told are always one project's.
//
// Names out of debug information are outside input: expansion replaces
// texts only (no shell, no command), and the results are used as paths only.
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

// The project file, the program file and the recorded paths of source
// files come from the foundation services; without a project file the
// project folder is GetProjectDirectory's.
class CFileFinder : public QObject {
    Q_OBJECT

public:
    // Created on first use and never destroyed; user-interface thread only.
    static CFileFinder* Instance();

    // Configuration
    void Reset();
    void ClearCache();
    void AddRootPath(const QString& path);
    void AddSearchPath(const QString& path);
    void AddFileAlias(const QString& path, const QString& replacement);
    void AddPathSubstitute(const QString& folder, const QString& replacement);
    // Off around calls whose failures are expected.
    void SetReportResults(bool on);

    // Queries: the path of an existing file, or the empty text.
    QString ResolveFile(const QString& path);
    QString ResolveLibraryFile(const QString& path);
    QString ResolveScriptFile(const QString& path);
    QString ResolveSvdFileName(const QString& path);

    // The name the project gave a file that an alias stands for.
    QString GetAliasSource(const QString& path) const;

    int GetMissingSourceCount() const { return int(m_missingSources.size()); }
    int GetResolvedSourceCount() const { return int(m_resolvedSources.size()); }

    // Path macros and environment variables
    static QString GetPathMacroDir(const QString& macro);
    static QString ExpandPathMacros(const QString& path);
    static QString ExpandEnvironmentVariables(const QString& path);
    static QString ExpandPath(const QString& path);
    static QString CollapsePathMacro(const QString& path, const QString& macro);

signals:
    void SrcFilePathResolved(QString requested, QString resolved);
    void SrcFileResStatsChanged();

public slots:
    void OnDelayTimerTimeout();

private:
    CFileFinder();

    enum class Kind { Svd, Library, ScriptPlugin, Generic, Document, Source };
    static Kind KindOfPath(const QString& path);

    QString ApplyFileAliases(const QString& path) const;
    QString ApplyPathSubstitutes(const QString& path) const;
    QString Resolve(Kind kind, const QString& path);
    QString ResolveSvdFile(const QString& path);
    QString MakeCandidatePath(const QString& path, bool noCurrentFolder);
    QString FindInSearchDirectories(const QString& name, const QStringList& folders, bool byListing);
    void LogResolveResult(const QString& requested, const QString& resolved);

    QTimer* m_delayTimer = nullptr;
    QMap<QString, QString> m_fileAliases;
    QMap<QString, QString> m_pathSubstitutes;
    QStringList m_searchPaths;
    QStringList m_rootPaths;
    QMap<QString, bool> m_reported;
    bool m_resolvedByProject = false;
    bool m_reportResults = true;
    QSet<QString> m_missingSources;
    QSet<QString> m_resolvedSources;
};
