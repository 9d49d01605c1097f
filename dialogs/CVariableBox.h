#pragma once
// A group box that edits one system variable at a time: a selector picks
// the variable, a value box shows and edits its value, a reset button
// restores the default, and check boxes set variables to 1 or 0. Every
// change runs as Edit.Preference, as a script's change would.
#include <QGroupBox>
#include <QHash>
#include <QList>

class QCheckBox;
class QComboBox;
class QPushButton;

class CVariableBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CVariableBox(QWidget* parent = nullptr);

    // The selector's items: each variable's label, carrying its index.
    void SetVariables(const QList<int>& indexes);
    // A check box that sets the variable to 1 (checked) or 0.
    QCheckBox* AddCheckBox(const QString& text, int index);
    int GetSelectedVariable() const;

    QComboBox* Selector() const { return m_selector; }
    QComboBox* ValueBox() const { return m_valueBox; }
    QPushButton* ResetButton() const { return m_resetButton; }

signals:
    void VariableChanged(int index);

public slots:
    void OnItemSelected();
    void OnComboBoxValueTextChanged();
    void OnButtonResetClicked();
    void OnCheckBoxStateChanged();

private:
    QComboBox* m_selector = nullptr;
    QComboBox* m_valueBox = nullptr;
    QPushButton* m_resetButton = nullptr;
    QHash<QCheckBox*, int> m_checkBoxes;
    QList<QObject*> m_connectedEdits;
};
