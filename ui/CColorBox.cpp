/*
 * Shows a list of application colours beside a sample field with buttons to choose or reset the
 * current one. SetColors() fills the list, with the colour's id as item data, and GetCurrentId()
 * reads that id back for the handlers. Both buttons end in ApplyColor(), which stores the colour,
 * refreshes the box through OnCurrentColorChanged() and then runs the edit command. The box keeps
 * no copy of the colours and rereads them from the application colours on each refresh.
 */
#include "ui/CColorBox.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CComboBox.h"
#include "ui/WidgetHelpers.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kEditColorCommand = 24;
}

CColorBox::CColorBox(QWidget* parent)
    : QGroupBox(parent)
{
    setObjectName(QStringLiteral("ColorBox"));
    resize(391, 68);
    setFlat(true);
    setWindowTitle(QStringLiteral("Color Box"));
    setTitle(QStringLiteral("Colors"));

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(7);
    verticalLayout->setContentsMargins(11, 11, 11, 11);

    m_frameOuter = new QFrame(this);
    m_frameOuter->setObjectName(QStringLiteral("frameOuter"));
    m_frameOuter->setFrameShape(QFrame::NoFrame);
    m_frameOuter->setFrameShadow(QFrame::Raised);
    m_frameOuter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* horizontalLayout = new QHBoxLayout(m_frameOuter);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(7);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    m_comboBox = new CComboBox(m_frameOuter);
    m_comboBox->setObjectName(QStringLiteral("comboBoxColor"));
    QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    comboPolicy.setHorizontalStretch(65);
    m_comboBox->setSizePolicy(comboPolicy);
    // These items carry no id, so GetCurrentId() returns -1 for them until SetColors() replaces
    // them.
    m_comboBox->addItems({QStringLiteral("Change Level 1"), QStringLiteral("Change Level 2"),
        QStringLiteral("Change Level 3"), QStringLiteral("PC Line Background")});
    horizontalLayout->addWidget(m_comboBox);

    m_frameChooser = new QFrame(m_frameOuter);
    m_frameChooser->setObjectName(QStringLiteral("frameColorChooser"));
    m_frameChooser->setFrameShape(QFrame::StyledPanel);
    m_frameChooser->setFrameShadow(QFrame::Sunken);
    m_frameChooser->setLineWidth(1);
    m_frameChooser->setAutoFillBackground(true);
    QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Against the combo box's stretch of 65, this shares the row's width about 65 to 35, as far as
    // the minimum sizes allow.
    chooserPolicy.setHorizontalStretch(35);
    m_frameChooser->setSizePolicy(chooserPolicy);
    auto* chooserLayout = new QHBoxLayout(m_frameChooser);
    chooserLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    chooserLayout->setSpacing(0);
    chooserLayout->setContentsMargins(0, 0, 0, 0);

    m_editBox = new QLineEdit(m_frameChooser);
    m_editBox->setObjectName(QStringLiteral("editBoxColor"));
    QSizePolicy editPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    editPolicy.setHorizontalStretch(1);
    m_editBox->setSizePolicy(editPolicy);
    m_editBox->setFocusPolicy(Qt::NoFocus);
    m_editBox->setAutoFillBackground(true);
    m_editBox->setFrame(false);
    m_editBox->setReadOnly(true);
    m_editBox->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    chooserLayout->addWidget(m_editBox);

    m_buttonSelect = new QToolButton(m_frameChooser);
    m_buttonSelect->setObjectName(QStringLiteral("buttonSelectColor"));
    m_buttonSelect->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_buttonSelect->setIcon(GetIcon(QStringLiteral("paint-tube-13.png")));
    m_buttonSelect->setIconSize(QSize(16, 16));
    // Shows the text despite the icon; the reset button below keeps Qt's default style and shows
    // its icon instead of its text.
    m_buttonSelect->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_buttonSelect->setText(QStringLiteral("..."));
    m_buttonSelect->setToolTip(QStringLiteral("Choose via Dialog"));
    chooserLayout->addWidget(m_buttonSelect);

    m_buttonReset = new QToolButton(m_frameChooser);
    m_buttonReset->setObjectName(QStringLiteral("buttonResetColor"));
    m_buttonReset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_buttonReset->setIcon(GetIcon(QStringLiteral("reset-11.png")));
    m_buttonReset->setIconSize(QSize(14, 14));
    m_buttonReset->setText(QStringLiteral("..."));
    chooserLayout->addWidget(m_buttonReset);

    horizontalLayout->addWidget(m_frameChooser);
    verticalLayout->addWidget(m_frameOuter);

    LinkWidgetActions(this);
    UpdateFrameHeight();
    connect(m_buttonSelect, &QToolButton::clicked, this, &CColorBox::OnButtonSelectColorClicked);
    connect(m_buttonReset, &QToolButton::clicked, this, &CColorBox::OnButtonResetColorClicked);
    // Connected last, so that filling the box above runs no handler.
    connect(m_comboBox, &QComboBox::currentIndexChanged, this, &CColorBox::OnCurrentColorChanged);
}

void CColorBox::UpdateFrameHeight()
{
    // With a line height of 16 and a combo box hint of 22 the height is max(26, 24) = 26.
    m_frameOuter->setFixedHeight(std::max(GetLineHeight(FONT_APP) + 10, m_comboBox->sizeHint().height() + 2));
}

void CColorBox::SetColors(const QList<int>& ids)
{
    // Clearing and adding change the current index; without the blocker the handler would run on a
    // half-filled list. It is called once at the end instead.
    const QSignalBlocker blocker(m_comboBox);
    m_comboBox->clear();
    QMap<QString, int> byLabel;
    // The map sorts by label and holds a label once, so of two ids with the same label the later
    // one stays.
    for (int id : ids)
        byLabel.insert(GetApplicationColorEntry(id).label, id);
    for (auto it = byLabel.cbegin(); it != byLabel.cend(); ++it)
        m_comboBox->addItem(it.key(), it.value());
    OnCurrentColorChanged();
}

int CColorBox::GetCurrentId() const
{
    if (m_comboBox->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int id = m_comboBox->currentData(Qt::UserRole).toInt(&ok);
    return ok ? id : -1;
}

void CColorBox::UpdateModifiedMarks()
{
    for (int i = 0; i < m_comboBox->count(); ++i) {
        const int id = m_comboBox->itemData(i, Qt::UserRole).toInt();
        // Starting from the box's own font lets an item lose its bold again when its colour is
        // back at the default.
        QFont font = m_comboBox->font();
        font.setBold(GetApplicationColor(id) != GetDefaultApplicationColor(id));
        m_comboBox->setItemData(i, font, Qt::FontRole);
    }
    m_comboBox->update();
}

void CColorBox::OnCurrentColorChanged()
{
    const bool hasItems = m_comboBox->count() > 0;
    m_comboBox->setEnabled(hasItems);
    m_frameChooser->setEnabled(hasItems);
    if (!hasItems)
        SetWidgetBackgroundRole(m_editBox, QPalette::Window);
    UpdateModifiedMarks();
    // An empty list gives -1 here, so the disabled box keeps the plain background set above.
    const int id = GetCurrentId();
    if (id < 0)
        return;
    m_buttonReset->setEnabled(GetApplicationColor(id) != GetDefaultApplicationColor(id));
    m_comboBox->setToolTip(GetApplicationColorEntry(id).description);
    SetWidgetBackgroundColor(m_editBox, GetApplicationColor(id));
}

void CColorBox::OnButtonSelectColorClicked()
{
    const int id = GetCurrentId();
    if (id < 0)
        return;
    // exec() runs its own event loop, in which this box may be destroyed along with its child
    // dialog. The guarded pointer is then null, and the function must return without touching a
    // member.
    QPointer<QColorDialog> dialog = new QColorDialog(GetApplicationColor(id), this);
    dialog->setWindowIcon(GetIcon(QStringLiteral("paint-can-medium.png")));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return;
    const QColor chosen = dialog->selectedColor();
    delete dialog;
    if (accepted)
        ApplyColor(chosen);
}

void CColorBox::OnButtonResetColorClicked()
{
    const int id = GetCurrentId();
    if (id < 0)
        return;
    // Restores the default first and passes it on, so a reset takes the same path of storing,
    // refreshing and running the command as a choice.
    ResetApplicationColor(id);
    ApplyColor(GetApplicationColor(id));
}

void CColorBox::ApplyColor(const QColor& colour)
{
    const int id = GetCurrentId();
    if (id < 0 || id >= COLOR_COUNT)
        return;
    // Storing comes first, because the refresh and the command below read the colour back.
    SetApplicationColor(id, colour, true);
    OnCurrentColorChanged();
    // name() gives "#rrggbb" without alpha: red 255, green 128, blue 0 becomes "#ff8000".
    ExecuteCommand(kEditColorCommand, GetApplicationColorEntry(id).key, GetApplicationColor(id).name());
}
