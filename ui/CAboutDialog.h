#pragma once
// The about box: the maker's logo above a page with the product name, the
// platform tag, the version, the build date and time, a description and the
// maker's notice lines, in the application font.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    struct Ui {
        QFrame* frame = nullptr;
        QFrame* frame_2 = nullptr;
        QLabel* labelMORVIK = nullptr;
        QTextEdit* textEdit = nullptr;
        QWidget* widget = nullptr;
        QPushButton* buttonClose = nullptr;
    };

    explicit CAboutDialog(QWidget* parent = nullptr);
    void BuildAboutText();

    // The page as the form holds it, before the version, date, time and
    // fonts are filled in.
    static QString DesignPage();

    Ui ui;

private:
    void BuildForm();
};
