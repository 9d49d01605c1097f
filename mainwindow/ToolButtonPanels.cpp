/*
 * Builds the widgets of two small panels, each a main button with a narrower menu button to its
 * right. Both setupUi methods run the same steps over shared helpers: size the panel, give it a
 * layout, add the buttons from left to right, set the texts and connect slots by name. The panel
 * owns the layout and the buttons as their parent. No menu is attached to the menu buttons here.
 */
#include "mainwindow/ToolButtonPanels.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMetaObject>
#include <QToolButton>
#include <QWidget>

namespace {

QIcon ResourceIcon(const char* file)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/Icons/") + QLatin1String(file), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

void SetSizePolicy(QWidget* widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    QSizePolicy policy(horizontal, vertical);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // The new policy replaces the old one whole, so the widget's height-for-width flag is carried
    // over.
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

void SetUpPanel(QWidget* panel, const char* name)
{
    // A name the caller has already set is kept.
    if (panel->objectName().isEmpty())
        panel->setObjectName(QLatin1String(name));
    panel->resize(98, 22);
    SetSizePolicy(panel, QSizePolicy::Maximum, QSizePolicy::Maximum);
    panel->setMaximumSize(QSize(98, 22));
}

QHBoxLayout* MakeLayout(QWidget* panel, int rightMargin)
{
    auto* layout = new QHBoxLayout(panel);
    layout->setSpacing(0);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    // For the Reset panel 2 + 20 + 18 + 2 makes at most 42 pixels across, well inside the panel's
    // limit of 98.
    layout->setContentsMargins(2, 0, rightMargin, 0);
    return layout;
}

QToolButton* MakeButton(QWidget* panel, QHBoxLayout* layout, const char* name, const char* icon)
{
    auto* button = new QToolButton(panel);
    button->setObjectName(QLatin1String(name));
    button->setMaximumSize(QSize(20, 22));
    // A click leaves the keyboard focus in the window that had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(ResourceIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    layout->addWidget(button);
    return button;
}

// The arrow half: Qt's own menu arrow is hidden in favour of the icon, and
// pressing it opens the menu at once.
QToolButton* MakeMenuButton(QWidget* panel, QHBoxLayout* layout, const char* name, const char* icon)
{
    auto* button = new QToolButton(panel);
    button->setObjectName(QLatin1String(name));
    SetSizePolicy(button, QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMaximumSize(QSize(18, 22));
    button->setFocusPolicy(Qt::NoFocus);
    // No image at all: an empty url() is a file without a name that the
    // style loads at every paint.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    button->setIcon(ResourceIcon(icon));
    button->setIconSize(QSize(13, 13));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    layout->addWidget(button);
    return button;
}

} // namespace

void Ui_ResetPanel::setupUi(QWidget* panel)
{
    SetUpPanel(panel, "ResetPanel");
    horizontalLayout = MakeLayout(panel, 2);
    buttonReset = MakeButton(panel, horizontalLayout, "buttonReset", "reset.png");
    buttonResetMenu = MakeMenuButton(panel, horizontalLayout, "buttonResetMenu", "menu-indicator.png");
    retranslateUi(panel);
    // Has to come after the buttons are made and named: it matches slots of the panel with names
    // such as on_buttonReset_clicked against the object names of its children.
    QMetaObject::connectSlotsByName(panel);
}

void Ui_ResetPanel::retranslateUi(QWidget* panel)
{
    panel->setWindowTitle(QCoreApplication::translate("ResetPanel", "Reset Panel"));
    buttonReset->setText(QString());
}

void Ui_ConnectPanel::setupUi(QWidget* panel)
{
    SetUpPanel(panel, "ConnectPanel");
    panel->setWindowIcon(ResourceIcon("control-power-green.png"));
    horizontalLayout = MakeLayout(panel, 0);
    buttonConnect = MakeButton(panel, horizontalLayout, "buttonConnect", "control-power-green.png");
    // Replaces QToolButton's default Fixed width policy, so that this button may shrink below its
    // size hint; the Reset button keeps the default.
    SetSizePolicy(buttonConnect, QSizePolicy::Maximum, QSizePolicy::Fixed);
    buttonConnectMenu = MakeMenuButton(panel, horizontalLayout, "buttonConnectMenu", "menu-indicator-green.png");
    retranslateUi(panel);
    QMetaObject::connectSlotsByName(panel);
}

void Ui_ConnectPanel::retranslateUi(QWidget* panel)
{
    panel->setWindowTitle(QCoreApplication::translate("ConnectPanel", "Connect Panel"));
    buttonConnect->setText(QString());
}
