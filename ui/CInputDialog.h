#pragma once
// The one small input dialog: a single-line text, a character or an unsigned
// number in a line edit, a multi-line text, or a choice in a combo box. The
// caller sets the title, the group-box caption and the button texts on the
// form's widgets, then runs one input operation.
#include "ui/CDialog.h"

#include <QChar>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShowEvent;

class CInputDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QFrame* frameOuter = nullptr;
        QGroupBox* groupBox = nullptr;
        QLabel* label = nullptr;
        QFrame* frame = nullptr;
        QLineEdit* lineEdit = nullptr;
        QComboBox* comboBox = nullptr;
        QFrame* frameTextEdit = nullptr;
        QPlainTextEdit* textEdit = nullptr;
        QCheckBox* checkBox = nullptr;
        QFrame* frameButtons = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    // Returned by GetNumber when the dialog was not accepted.
    static constexpr quint64 NOT_ACCEPTED = 0x8000000000000001ULL;

    explicit CInputDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The action text without "&" and "...".
    void SetTitle(const QString& actionText);

    // Each runs the dialog; a null text (character 0, NOT_ACCEPTED) when it
    // is not accepted.
    QString GetText();
    QChar GetChar();
    QString GetMultiLineText();
    quint64 GetNumber();
    QString GetComboText();

    QSize sizeHint() const override;

    // Largest length of the multi-line text; 0 no limit.
    int maxLength = 0;
    int numberMode = 0;
    Ui ui;

    // An unsigned 32-bit number with a "0x" (hexadecimal) or "0" (octal)
    // prefix, else decimal.
    static bool ParseNumber(const QString& text, quint32* value);

signals:
    void TextValueChanged(QString text);

public slots:
    void OnTextValueChanged();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Kind { Line, MultiLine, Combo };
    bool RunInput(Kind kind, bool number);
    void UpdateSizes();
    void MoveToPlace();
};
