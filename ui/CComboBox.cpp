/*
 * Extends a combo box so that closing its popup takes the keyboard focus and raises a process-wide
 * flag.
 */
#include "ui/CComboBox.h"

namespace {
bool g_popupClosed = false;
}

CComboBox::CComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

void CComboBox::showPopup()
{
    m_popupShown = true;
    QComboBox::showPopup();
}

void CComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (m_popupShown) {
        setFocus();
        g_popupClosed = true;
    }
}

bool CComboBox::TakePopupClosedFlag()
{
    // Reading lowers the flag, so a close is reported once; two closes before a read count as one.
    const bool raised = g_popupClosed;
    g_popupClosed = false;
    return raised;
}

QStringList ComboBoxItemTexts(QComboBox* box)
{
    QStringList texts;
    if (!box)
        return texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}
