#pragma once
// The main window. For now an empty window: the menus, actions and debug
// windows arrive with the main window's own work.
#include "mainwindow/MainWindowLayout.h"

#include <QMainWindow>

class CMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The singleton, created without a parent on first use.
    static CMainWindow* Instance();
    // Deletes the singleton (end of the program entry); a later Instance()
    // creates a new one.
    static void DeleteInstance();

    ~CMainWindow() override;

    // The saved settings and layout (start folders, recent lists, docks and
    // tool bars).
    CMainWindowLayout& Layout() { return m_layout; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CMainWindow();

    CMainWindowLayout m_layout;
};
