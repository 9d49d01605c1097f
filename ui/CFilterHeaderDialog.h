#pragma once
// "Set Filter": one column's filter as a Min/Max range for numeric columns
// or a substring for text columns. Empty bounds mean no bound; OK stays
// disabled while a bound does not read as a number of the column's kind.
#include "ui/CDialog.h"
#include "ui/CSortFilter.h"

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QShowEvent;
class QWidget;

class CFilterHeaderDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QGridLayout* gridLayout_2 = nullptr;
        QStackedWidget* stackedWidget = nullptr;
        QWidget* pageMinMax = nullptr;
        QFrame* frame = nullptr;
        QLabel* labelMin = nullptr;
        QLabel* labelMax = nullptr;
        QLineEdit* lineEditMin = nullptr;
        QLineEdit* lineEditMax = nullptr;
        QWidget* pageFilterText = nullptr;
        QLabel* labelFilterText = nullptr;
        QLineEdit* lineEditFilterText = nullptr;
        QFrame* frameDialogButtons = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CFilterHeaderDialog(QWidget* parent = nullptr);

    void SetEntry(const FilterEntry& entry);
    FilterEntry GetEntry() const;
    bool IsInputValid() const;

    Ui ui;

public slots:
    void OnEditBoxTextChanged();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A bound from its field; the lowest or largest double when empty.
    bool ReadBound(const QString& text, bool maximum, double* value) const;
    QString FormatBound(double value) const;

    FilterEntry entry;
};
