#pragma once
// The start-up dialog of a program run without a project or program on its
// command line: start empty, create a new project, open an existing one or
// a recent one. It only records the choice; the main window acts on it.
#include "ui/CDialog.h"

#include <QStringList>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QShowEvent;
class QToolButton;

class CWelcomeScreen : public CDialog {
    Q_OBJECT
public:
    enum : int {
        CHOICE_NONE = -1,
        CHOICE_START_EMPTY = 0,
        CHOICE_CREATE_NEW = 1,
        CHOICE_OPEN_EXISTING = 2,
        CHOICE_OPEN_RECENT = 3,
    };

    struct Ui {
        QFrame* frameOuter = nullptr;
        QFrame* line = nullptr;
        QFrame* frameTitle = nullptr;
        QLabel* labelTitle = nullptr;
        QLabel* labelSubTitle = nullptr;
        QFrame* line_2 = nullptr;
        QFrame* frameButtons = nullptr;
        QPushButton* buttonStartEmpty = nullptr;
        QPushButton* buttonCreateNew = nullptr;
        QPushButton* buttonLoadExisting = nullptr;
        QFrame* frameOpenRecent = nullptr;
        QPushButton* buttonLoadRecent = nullptr;
        QToolButton* buttonDropDown = nullptr;
    };

    explicit CWelcomeScreen(QWidget* parent = nullptr);

    void InitUi();
    void ConnectSignals();
    void SetRecentProjects(const QStringList& paths);
    void SetFont(const QFont& font);

    // CHOICE_NONE until a button or menu entry records one (Escape and the
    // title-bar button record none).
    int GetChoice() const { return m_choice; }
    QString GetRecentProject() const { return m_recentProject; }

    Ui ui;
    QMenu* recentMenu = nullptr;

public slots:
    void OnButtonLoadRecentDropDownIndicatorClicked();
    void OnMenuItemRecentProjectClicked(QAction* pAction);
    void OnButtonStartEmptyClicked();
    void OnButtonCreateNewClicked();
    void OnButtonLoadExistingClicked();
    void OnButtonLoadRecentClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();

    int m_choice = CHOICE_NONE;
    QString m_recentProject;
};

struct WelcomeChoice {
    int choice = CWelcomeScreen::CHOICE_START_EMPTY;
    QString recentProject;
};
// Runs the welcome screen with the recent projects (most recent first) in
// the application font. A screen closed without a choice (Escape, the
// title-bar button) starts with an empty project.
WelcomeChoice RunWelcomeScreen(QWidget* parent, const QStringList& recentProjects);
