#pragma once
// The one message box behind every question and notice: a title, an icon, a
// message, standard buttons and an optional "Do not show again" check box.
// An answer given with the box ticked is stored per message text (under
// AppData/MessageTimeouts) and later boxes with that text return it at once.
#include "foundation/Types.h"
#include "ui/CDialog.h"

#include <QDialogButtonBox>

class QAbstractButton;
class QCheckBox;
class QCloseEvent;
class QFrame;
class QLabel;

class CMessageBox : public CDialog {
    Q_OBJECT
public:
    // The widgets of the form, by their object names.
    struct Ui {
        QFrame* frameMessage = nullptr;
        QFrame* frame_2 = nullptr;
        QLabel* labelIcon = nullptr;
        QLabel* labelMessage = nullptr;
        QFrame* frame = nullptr;
        QFrame* lineTop = nullptr;
        QFrame* frameButtons = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
        QFrame* lineBottom = nullptr;
        QCheckBox* checkBoxDoNotShowAgain = nullptr;
    };

    explicit CMessageBox(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Three blanks, then the text trimmed and without "&".
    void SetTitle(const QString& text);
    // The icon of that file name; no picture hides the icon label.
    void SetIcon(const QString& name);
    QString GetIconName() const { return m_iconName; }
    void SetButtons(QDialogButtonBox::StandardButtons buttons);
    // A caption of one of the buttons; the buttons keep one width.
    void SetButtonText(QDialogButtonBox::StandardButton button, const QString& text);
    // 0 none (no check box); -1 and -2 for good; a positive number of hours.
    void SetSuppressHours(int hours);
    int GetSuppressHours() const { return m_hours; }

    // The stored value for this box's message text; 0 when there is none.
    quint64 GetMessageTimeout() const;
    void StoreMessageTimeout(int resultCode);
    // Whether the stored value suppresses the box now.
    static bool IsSuppressing(quint64 stored);
    static void ClearMessageTimeouts();

    // The stored answer when one is valid (the box not shown), else the
    // button clicked in the modal box.
    int ExecUnlessSuppressed();
    QDialogButtonBox::StandardButton GetAnswer() const { return m_answer; }

    Ui ui;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnButtonClicked(QAbstractButton* button);

private:
    void EqualizeButtonWidths();
    void FitWidthToTitle();

    int m_hours = 0;
    QString m_iconName;
    QDialogButtonBox::StandardButton m_answer = QDialogButtonBox::NoButton;
    bool m_answered = false;
};

// The settings group of the stored answers.
QStringList MessageTimeoutGroup();
