#pragma once
// A table that shows and edits a chosen list of system variables: key,
// label, value, reset button, range and description, one row each. Every
// edit also runs as Edit.SysVar or Edit.Preference, so it is applied,
// announced and echoed as if a script had issued it.
#include <QList>
#include <QTableWidget>

class QAction;
class QPushButton;

class CSysVarsEditor : public QTableWidget {
    Q_OBJECT
public:
    enum Column { COLUMN_NAME, COLUMN_PREFERENCE, COLUMN_VALUE, COLUMN_RESET, COLUMN_RANGE, COLUMN_DESCRIPTION };

    explicit CSysVarsEditor(QWidget* parent = nullptr);

    void SetVariables(const QList<int>& ids);
    QList<int> GetVariables() const { return m_ids; }
    // The row's variable, by its Name cell; -1 when none.
    int GetRowVariable(int row) const;
    // The row showing the variable; -1 when none.
    int RowOfVariable(int index) const;
    QPushButton* ResetButtonOfRow(int row) const;
    // Sets the Value cell's text ("&&" shown as "&"), which runs the edit.
    void UpdateValueCell(int row, const QString& text);

public slots:
    void OnItemActivated(int row, int column);
    void OnItemTextChanged(QTableWidgetItem* item);
    void OnDropDownMenuRequested(const QRect& cell, int index);
    void OnMenuItemSelected(QAction* action);
    void OnCurrentItemChanged(int row, int column);
    void OnResetButtonPressed();
    void OnActionResetTriggered(int row);

private:
    void FillRows();
    void FillRow(int row, int index);
    QTableWidgetItem* TextItem(const QString& text) const;
    QWidget* CreateResetButton(int index);

    QList<int> m_ids;
    QTableWidgetItem* m_currentItem = nullptr;
    bool m_updating = false;
};
