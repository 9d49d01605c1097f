#pragma once
// The main window's own settings (file-dialog start folders, geometry,
// recent lists) and the saved layout of its debug perspective (docks, tool
// bars, full-screen mode, table headers), read from the application
// settings store while the main window is built and written when it closes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QDockWidget;
class QHeaderView;
class QMainWindow;

class CMainWindowLayout {
public:
    enum class Perspective { None, Debug };

    // A table window's name and its header (null when it has none).
    struct TableHeader {
        QString name;
        QHeaderView* header = nullptr;
    };

    // The main window whose settings and layout these are.
    explicit CMainWindowLayout(QMainWindow* window);

    // The docks of the default layout, in the order they are shown: the
    // first memory window's, the first register window's, the console's and
    // the functions window's. The main window sets them once they exist.
    QList<QDockWidget*> defaultDocks;
    // The table windows of the window list, asked when the headers are
    // restored and saved.
    std::function<QList<TableHeader>()> tableHeaders;

    void RestoreSettings();
    void SaveSettings();
    void RestorePerspective();
    void SavePerspective();
    void ApplyDefaultLayout();
    void RestoreTableHeaderStates();
    void SaveTableHeaderStates();

    QString defaultDirOpen;
    QString defaultDirSave;
    QStringList recentProjects;
    QStringList recentPrograms;
    // Both layouts and the normal geometry, so that switching full-screen
    // mode on and off can restore either.
    QByteArray normalState;
    QByteArray fullScreenState;
    QByteArray normalGeometry;
    Perspective perspective = Perspective::None;

    // The settings-store groups of the main window and of the perspective.
    static QStringList SettingsGroups();
    QStringList PerspectiveGroups() const;

private:
    QMainWindow* m_window;
};
