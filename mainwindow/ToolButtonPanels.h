#pragma once
// The two split buttons of the Debug tool bar: Start (a session in the
// current connect mode, its arrow opening the connect-mode menu) and Reset
// (in the current reset mode, its arrow opening the reset-mode menu), each a
// small panel with a button and an arrow button.
class QHBoxLayout;
class QToolButton;
class QWidget;

class Ui_ResetPanel {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QToolButton* buttonReset = nullptr;
    QToolButton* buttonResetMenu = nullptr;

    void setupUi(QWidget* panel);
    void retranslateUi(QWidget* panel);
};

class Ui_ConnectPanel {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QToolButton* buttonConnect = nullptr;
    QToolButton* buttonConnectMenu = nullptr;

    void setupUi(QWidget* panel);
    void retranslateUi(QWidget* panel);
};
