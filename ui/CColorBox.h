#pragma once
// The group box of a preferences page with which the user picks one of the
// page's application colours and changes or resets it.
#include <QGroupBox>
#include <QList>

class QFrame;
class QLineEdit;
class QToolButton;
class CComboBox;

class CColorBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CColorBox(QWidget* parent = nullptr);

    // Items sorted by the colours' labels, each carrying its id.
    void SetColors(const QList<int>& ids);
    // -1 when there is no current item or it carries no id.
    int GetCurrentId() const;
    // Sets the colour (persisted), refreshes the box and runs Edit.Color.
    void ApplyColor(const QColor& colour);

public slots:
    void OnButtonSelectColorClicked();
    void OnButtonResetColorClicked();
    void OnCurrentColorChanged();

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
