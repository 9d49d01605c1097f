#pragma once
// A small modal dialog that asks for the path of one file: a message, a
// read-only path box filled only by its browse button, OK and Cancel. It
// remembers the last confirmed path per dialog object name.
#include "ui/CDialog.h"

#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QToolButton;

class CFileSelectionDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QLabel* label = nullptr;
        QLineEdit* editBoxFile = nullptr;
        QToolButton* buttonSelectFile = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CFileSelectionDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CFileSelectionDialog() override;

    QString GetFilePath() const;
    void LoadState();
    void SaveState();

    Ui ui;

public slots:
    void OnButtonSelectFileClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

private:
    void BuildForm();

    QString m_storedPath;
};

// The question for a missing core support plug-in, asked with this dialog:
// the chosen path, or empty when cancelled or when no dialog can be shown.
QString AskCorePluginLocationWithFileSelection(const QString& title, const QString& text, const QString& iconName);
