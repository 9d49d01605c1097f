/*
 * Lets the user view, change and reset the application fonts whose ids the owner passes in. A
 * combo box holds the ids as item data, and the current item decides which font the read-only text
 * field, the buttons and the tooltip refer to. A font picked in the dialog and a reset font take
 * the same way out: stored, shown again, then reported as a command. The widgets keep no font of
 * their own, so each refresh reads the application's font tables again.
 */
#include "ui/CFontBox.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "foundation/ColorFontTables.h"
#include "foundation/TextHelpers.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CComboBox.h"
#include "ui/WidgetHelpers.h"

#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kEditFontCommand = 25;

// An id outside 0 to FONT_COUNT - 1 gives an empty string, so the table is not read past its ends.
QString FontLabel(int id)
{
    return id >= 0 && id < FONT_COUNT ? QLatin1String(FontPreferenceTable[id].label) : QString();
}

QString FontDescription(int id)
{
    return id >= 0 && id < FONT_COUNT ? QLatin1String(FontPreferenceTable[id].description) : QString();
}
} // namespace

CFontBox::CFontBox(QWidget* parent)
    : QGroupBox(parent)
{
    setObjectName(QStringLiteral("FontBox"));
    resize(496, 68);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setAutoFillBackground(true);
    setFlat(true);
    setWindowTitle(QStringLiteral("Font Box"));
    setTitle(QStringLiteral("Fonts"));

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(7);
    verticalLayout->setContentsMargins(11, 11, 11, 11);

    m_frameOuter = new QFrame(this);
    m_frameOuter->setObjectName(QStringLiteral("frameOuter"));
    m_frameOuter->setFrameShape(QFrame::NoFrame);
    m_frameOuter->setFrameShadow(QFrame::Raised);
    m_frameOuter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* horizontalLayout = new QHBoxLayout(m_frameOuter);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(7);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    m_comboBox = new CComboBox(m_frameOuter);
    m_comboBox->setObjectName(QStringLiteral("comboBoxFont"));
    QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // With the 75 of the chooser frame this splits the row one to three: 400 free pixels give
    // about 100 to the combo box and 300 to the chooser, as far as minimum sizes allow.
    comboPolicy.setHorizontalStretch(25);
    m_comboBox->setSizePolicy(comboPolicy);
    m_comboBox->addItem(QStringLiteral("Text"));
    horizontalLayout->addWidget(m_comboBox);

    m_frameChooser = new QFrame(m_frameOuter);
    m_frameChooser->setObjectName(QStringLiteral("frameFontChooser"));
    m_frameChooser->setFrameShape(QFrame::StyledPanel);
    m_frameChooser->setFrameShadow(QFrame::Sunken);
    m_frameChooser->setLineWidth(1);
    QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    chooserPolicy.setHorizontalStretch(75);
    m_frameChooser->setSizePolicy(chooserPolicy);
    auto* chooserLayout = new QHBoxLayout(m_frameChooser);
    chooserLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    chooserLayout->setSpacing(0);
    chooserLayout->setContentsMargins(0, 0, 0, 0);

    m_editBox = new QLineEdit(m_frameChooser);
    m_editBox->setObjectName(QStringLiteral("editBoxFont"));
    m_editBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_editBox->setFocusPolicy(Qt::NoFocus);
    m_editBox->setFrame(false);
    m_editBox->setReadOnly(true);
    m_editBox->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_editBox->setPlaceholderText(QStringLiteral(" Courier New,  9pt,   Bold"));
    chooserLayout->addWidget(m_editBox);

    m_buttonSelect = new QToolButton(m_frameChooser);
    m_buttonSelect->setObjectName(QStringLiteral("buttonSelectFont"));
    m_buttonSelect->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_buttonSelect->setIcon(GetIcon(QStringLiteral("pencil.png")));
    m_buttonSelect->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_buttonSelect->setText(QStringLiteral("..."));
    m_buttonSelect->setToolTip(QStringLiteral("Choose via Dialog"));
    chooserLayout->addWidget(m_buttonSelect);

    m_buttonReset = new QToolButton(m_frameChooser);
    m_buttonReset->setObjectName(QStringLiteral("buttonResetFont"));
    m_buttonReset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_buttonReset->setIcon(GetIcon(QStringLiteral("reset-11.png")));
    m_buttonReset->setIconSize(QSize(14, 14));
    m_buttonReset->setText(QStringLiteral("Reset"));
    chooserLayout->addWidget(m_buttonReset);

    horizontalLayout->addWidget(m_frameChooser);
    verticalLayout->addWidget(m_frameOuter);

    LinkWidgetActions(this);
    SetWidgetBackgroundRole(m_editBox, QPalette::Window);
    connect(m_buttonSelect, &QToolButton::clicked, this, &CFontBox::OnButtonSelectFontClicked);
    connect(m_buttonReset, &QToolButton::clicked, this, &CFontBox::OnButtonResetFontClicked);
    // Connected last, because adding the first item above already changes the current index and
    // would otherwise run the slot during construction.
    connect(m_comboBox, &QComboBox::currentIndexChanged, this, &CFontBox::OnCurrentFontChanged);
}

void CFontBox::UpdateFrameHeight()
{
    // The larger of two needs wins: a line height of 16 and a combo box hint of 22 give max(26,
    // 24) = 26.
    m_frameOuter->setFixedHeight(std::max(GetLineHeight(FONT_APP) + 10, m_comboBox->sizeHint().height() + 2));
}

void CFontBox::SetFonts(const QList<int>& ids)
{
    // Clearing the list and adding its first item both change the current index. Blocking the
    // signal keeps the slot from running on a half-filled list; the direct call at the end
    // refreshes once instead.
    const QSignalBlocker blocker(m_comboBox);
    m_comboBox->clear();
    for (int id : ids)
        m_comboBox->addItem(QLatin1Char(' ') + FontLabel(id), id);
    UpdateFrameHeight();
    OnCurrentFontChanged();
}

// Returns -1 when nothing is selected or the item carries no id, as with the item the constructor
// adds. Without the ok flag, missing data would read as 0 and pass for an id.
int CFontBox::GetCurrentId() const
{
    if (m_comboBox->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int id = m_comboBox->currentData(Qt::UserRole).toInt(&ok);
    return ok ? id : -1;
}

void CFontBox::UpdateModifiedMarks()
{
    for (int i = 0; i < m_comboBox->count(); ++i) {
        const int id = m_comboBox->itemData(i, Qt::UserRole).toInt();
        // Starting from the combo box's own font means that entries differ in weight only: bold
        // marks a font that is not at its default.
        QFont font = m_comboBox->font();
        // Qt 6 weights for the classic 80 and 50.
        font.setWeight(FontsDiffer(GetApplicationFont(id), GetDefaultFont(id)) ? QFont::Bold : QFont::Normal);
        m_comboBox->setItemData(i, font, Qt::FontRole);
    }
    m_comboBox->update();
}

// Runs on a selection change, after a refill and after a font was applied. With an empty list it
// disables the row and leaves the old text and tooltip in place.
void CFontBox::OnCurrentFontChanged()
{
    const bool hasItems = m_comboBox->count() > 0;
    m_comboBox->setEnabled(hasItems);
    m_frameChooser->setEnabled(hasItems);
    UpdateModifiedMarks();
    const int id = GetCurrentId();
    if (id < 0)
        return;
    // An id beyond the table clears the field, while a negative one has already returned above.
    m_editBox->setText(id < FONT_COUNT ? QLatin1Char(' ') + FontToText(id) : QString());
    m_buttonReset->setEnabled(FontsDiffer(GetApplicationFont(id), GetDefaultFont(id)));
    m_comboBox->setToolTip(FontDescription(id));
}

void CFontBox::OnButtonSelectFontClicked()
{
    const int id = GetCurrentId();
    if (id < 0)
        return;
    // The dialog is a child of this box and exec() runs a nested event loop, so both can be
    // destroyed before it returns. The guarded pointer then turns null, and the method must leave
    // without touching any member.
    QPointer<QFontDialog> dialog = new QFontDialog(GetApplicationFont(id), this);
    dialog->resize(dialog->width(), int(dialog->height() * 1.5));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return;
    // The choice is copied out first, since the dialog is deleted before the font is applied.
    const QFont chosen = dialog->selectedFont();
    delete dialog;
    if (accepted)
        ApplyFont(chosen);
}

void CFontBox::OnButtonResetFontClicked()
{
    const int id = GetCurrentId();
    if (id < 0)
        return;
    ResetApplicationFont(id);
    // Passing the restored font through ApplyFont gives a reset the same refresh and command as a
    // font chosen by hand.
    ApplyFont(GetApplicationFont(id));
}

void CFontBox::ApplyFont(const QFont& font)
{
    const int id = GetCurrentId();
    if (id < 0 || id >= FONT_COUNT)
        return;
    // The font is stored before the refresh and the command, because both look it up by id instead
    // of taking it from the parameter.
    SetApplicationFont(id, font, true);
    OnCurrentFontChanged();
    // simplified() trims the ends and reduces runs of spaces to one, so " Courier New,  9pt,
    // Bold" is sent as "Courier New, 9pt, Bold".
    ExecuteCommand(kEditFontCommand, QLatin1String(FontPreferenceTable[id].key),
        QuoteString(FontToText(id).simplified()));
}
