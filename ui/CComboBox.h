#pragma once
// A combo box that tells the main window when its popup has just been
// closed, so the Escape that closed it is not taken as the main window's.
#include <QComboBox>
#include <QStringList>

class CComboBox : public QComboBox {
public:
    explicit CComboBox(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

    bool IsPopupShown() const { return m_popupShown; }

    // The process-wide flag raised when a popup closes: returns whether it
    // was raised and lowers it.
    static bool TakePopupClosedFlag();

private:
    bool m_popupShown = false;
};

// The texts of all items in order; empty for a null box.
QStringList ComboBoxItemTexts(QComboBox* box);
