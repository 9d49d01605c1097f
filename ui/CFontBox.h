#pragma once
// The group box of a preferences page with which the user picks one of the
// page's application fonts and changes or resets it.
#include <QGroupBox>
#include <QList>

class QFrame;
class QLineEdit;
class QToolButton;
class CComboBox;

class CFontBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CFontBox(QWidget* parent = nullptr);

    // Items in the given order, each " " and the font's label, with its id.
    void SetFonts(const QList<int>& ids);
    int GetCurrentId() const;
    // Sets the font (persisted), refreshes the box and runs Edit.Font.
    void ApplyFont(const QFont& font);

public slots:
    void OnButtonSelectFontClicked();
    void OnButtonResetFontClicked();
    void OnCurrentFontChanged();

private:
    void UpdateModifiedMarks();
    void UpdateFrameHeight();

    QFrame* m_frameOuter = nullptr;
    CComboBox* m_comboBox = nullptr;
    QFrame* m_frameChooser = nullptr;
    QLineEdit* m_editBox = nullptr;
    QToolButton* m_buttonSelect = nullptr;
    QToolButton* m_buttonReset = nullptr;
};
