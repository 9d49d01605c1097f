/*
 * Builds and runs the modal start-up dialog and reports which way of starting was picked.
 * RunWelcomeScreen() drives it in a fixed order: InitUi() creates the widgets, ConnectSignals()
 * wires them, SetRecentProjects() fills the drop-down menu, SetFont() restyles what exists by
 * then, and RunModal() waits. The click handlers share one pattern: they store a choice, and for a
 * recent project its path, and then close the dialog. RunWelcomeScreen() reads both values
 * afterwards and turns a missing choice into the default of an empty project.
 */
#include "ui/CWelcomeScreen.h"

#include "commands/ActionRegistry.h"
#include "foundation/ColorFontTables.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The parent owns the frame, but the caller still has to put it in a layout. The object name is a
// Latin-1 literal, which style sheets and findChild() can refer to.
QFrame* Frame(const char* name, QWidget* parent, QFrame::Shape shape, QFrame::Shadow shadow, bool filled)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(shape);
    frame->setFrameShadow(shadow);
    frame->setAutoFillBackground(filled);
    return frame;
}

// Makes one of the large entries. Auto-default and default are both switched off so that QDialog
// has no button to press by itself on Enter; keyPressEvent() clicks the focused button instead.
QPushButton* BigButton(const char* name, const QString& text, Qt::Key shortcut, const QString& icon,
                       QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QStringLiteral("text-align:left;"));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setText(text);
    // A plain letter, after the text (whose mnemonic would take Alt).
    button->setShortcut(QKeySequence(shortcut));
    button->setIcon(GetIcon(icon));
    return button;
}

// The icon drawn at 16 pixels onto a transparent image, so that every
// button's icon has the same size whatever the picture holds.
void FlattenIcon(QPushButton* button)
{
    // The pixmap can hold more pixels than its nominal size: at a device pixel ratio of 2, a 16
    // pixel icon may come as 32 x 32. The image takes that full pixel size and the same ratio, so
    // the picture is copied one to one and stays sharp.
    const QPixmap pixmap = button->icon().pixmap(16, QIcon::Normal, QIcon::Off);
    QImage image(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixmap.devicePixelRatio());
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn over
    // it.
    image.fill(Qt::transparent);
    // An icon without a picture gives a null pixmap and thus an empty image, on which a painter
    // could not be opened.
    if (!pixmap.isNull()) {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, pixmap);
    }
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    // The icon size is in device-independent units: 32 x 32 pixels at ratio 2 give 16 x 16 here.
    button->setIconSize(pixmap.deviceIndependentSize().toSize());
}

} // namespace

// Creates no widgets, so the pointers in ui and recentMenu stay null until InitUi() has run.
CWelcomeScreen::CWelcomeScreen(QWidget* parent)
    : CDialog(parent)
{
}

// Creates the widget tree and its layouts without any behaviour. The rows from top to bottom are a
// line, the title block, a second line and the buttons; the order of the addWidget() calls near
// the end decides this, not the order of creation. InitUi() calls it first because everything else
// there uses these widgets.
void CWelcomeScreen::BuildForm()
{
    setObjectName(QStringLiteral("WelcomeScreen"));
    resize(277, 272);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setModal(true);
    setWindowTitle(QStringLiteral("Quelt - The Traxo Debugger"));

    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setObjectName(QStringLiteral("DialogLayout"));
    dialogLayout->setSpacing(0);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    ui.frameOuter = Frame("frameOuter", this, QFrame::NoFrame, QFrame::Raised, true);
    dialogLayout->addWidget(ui.frameOuter);
    auto* verticalLayout = new QVBoxLayout(ui.frameOuter);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    ui.line = Frame("line", ui.frameOuter, QFrame::HLine, QFrame::Sunken, false);
    ui.frameTitle = Frame("frameTitle", ui.frameOuter, QFrame::NoFrame, QFrame::Raised, true);
    auto* titleLayout = new QGridLayout(ui.frameTitle);
    titleLayout->setObjectName(QStringLiteral("frameTitleLayout"));
    titleLayout->setHorizontalSpacing(9);
    titleLayout->setVerticalSpacing(0);
    titleLayout->setContentsMargins(6, 12, 6, 14);
    ui.labelTitle = new QLabel(QStringLiteral("Welcome to Quelt - The Traxo Debugger"), ui.frameTitle);
    ui.labelTitle->setObjectName(QStringLiteral("labelTitle"));
    ui.labelTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont bold = ui.labelTitle->font();
    bold.setWeight(QFont::Bold);
    ui.labelTitle->setFont(bold);
    ui.labelTitle->setLayoutDirection(Qt::LeftToRight);
    ui.labelTitle->setAlignment(Qt::AlignCenter);
    ui.labelTitle->setIndent(10);
    ui.labelSubTitle = new QLabel(QStringLiteral("What do you want to do?"), ui.frameTitle);
    ui.labelSubTitle->setObjectName(QStringLiteral("labelSubTitle"));
    ui.labelSubTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui.labelSubTitle->setAlignment(Qt::AlignCenter);
    ui.labelSubTitle->setMargin(1);
    ui.labelSubTitle->setIndent(30);
    titleLayout->addWidget(ui.labelTitle, 1, 0);
    titleLayout->addWidget(ui.labelSubTitle, 2, 0);
    ui.line_2 = Frame("line_2", ui.frameOuter, QFrame::HLine, QFrame::Sunken, false);

    ui.frameButtons = Frame("frameButtons", ui.frameOuter, QFrame::NoFrame, QFrame::Raised, true);
    auto* buttonsLayout = new QVBoxLayout(ui.frameButtons);
    buttonsLayout->setObjectName(QStringLiteral("frameButtonsLayout"));
    buttonsLayout->setSpacing(7);
    buttonsLayout->setContentsMargins(7, 7, 7, 7);
    // Wraps a button in a bordered frame of its own and appends that frame to the button column,
    // so the order of the calls below is the order on screen. The button is first created under
    // frameButtons and moves to the new frame here.
    const auto buttonFrame = [this, buttonsLayout](const char* frameName, const char* layoutName,
                                                   QPushButton* button) {
        QFrame* frame = Frame(frameName, ui.frameButtons, QFrame::StyledPanel, QFrame::Plain, true);
        auto* layout = new QVBoxLayout(frame);
        layout->setObjectName(QLatin1String(layoutName));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        button->setParent(frame);
        layout->addWidget(button);
        buttonsLayout->addWidget(frame);
    };
    ui.buttonStartEmpty = BigButton("buttonStartEmpty", QStringLiteral("  Start with &Empty Project "), Qt::Key_E,
                                    QStringLiteral("document.png"), ui.frameButtons);
    ui.buttonCreateNew = BigButton("buttonCreateNew", QStringLiteral("  Create &New Project "), Qt::Key_N,
                                   QStringLiteral("wand.png"), ui.frameButtons);
    ui.buttonLoadExisting = BigButton("buttonLoadExisting", QStringLiteral("  &Open Existing Project "), Qt::Key_O,
                                      QStringLiteral("folder-open-document-text.png"), ui.frameButtons);
    buttonFrame("frameStartEmpty", "frameStartEmptyLayout", ui.buttonStartEmpty);
    buttonFrame("frameCreateNew", "frameCreateNewLayout", ui.buttonCreateNew);
    buttonFrame("frameOpenExisting", "frameOpenExistingLayout", ui.buttonLoadExisting);

    // The recent-project row is built by hand instead of with buttonFrame because two widgets
    // share its border: the wide button, and a narrow arrow that takes no more width than it
    // needs.
    ui.frameOpenRecent = Frame("frameOpenRecent", ui.frameButtons, QFrame::StyledPanel, QFrame::Plain, true);
    ui.frameOpenRecent->setLineWidth(1);
    auto* recentLayout = new QHBoxLayout(ui.frameOpenRecent);
    recentLayout->setObjectName(QStringLiteral("horizontalLayout"));
    recentLayout->setSpacing(0);
    recentLayout->setContentsMargins(0, 0, 0, 0);
    ui.buttonLoadRecent = BigButton("buttonLoadRecent", QStringLiteral("  Open &Recent Project "), Qt::Key_R,
                                    QStringLiteral("clock-select.png"), ui.frameOpenRecent);
    ui.buttonDropDown = new QToolButton(ui.frameOpenRecent);
    ui.buttonDropDown->setObjectName(QStringLiteral("buttonDropDown"));
    ui.buttonDropDown->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    ui.buttonDropDown->setIcon(QIcon(QStringLiteral(":/Resources/Icons/menu-indicator-small.png")));
    ui.buttonDropDown->setIconSize(QSize(12, 24));
    ui.buttonDropDown->setAutoRaise(true);
    recentLayout->addWidget(ui.buttonLoadRecent);
    recentLayout->addWidget(ui.buttonDropDown);
    buttonsLayout->addWidget(ui.frameOpenRecent);

    verticalLayout->addWidget(ui.line);
    verticalLayout->addWidget(ui.frameTitle);
    verticalLayout->addWidget(ui.line_2);
    verticalLayout->addWidget(ui.frameButtons);

    // Tab follows the order on screen. Without these calls it would follow the order in which the
    // widgets were created.
    setTabOrder(ui.buttonStartEmpty, ui.buttonCreateNew);
    setTabOrder(ui.buttonCreateNew, ui.buttonLoadExisting);
    setTabOrder(ui.buttonLoadExisting, ui.buttonLoadRecent);
}

// Must run once, before the other set-up methods. The steps depend on each other: styling needs
// the widgets, the button height needs the styled font, and the final size needs the heights and
// icons.
void CWelcomeScreen::InitUi()
{
    BuildForm();
    LinkWidgetActions(this);
    InitDialogStyle(this);
    // The dialog style gives every widget the application font; the title
    // stays bold.
    QFont titleFont = ui.labelTitle->font();
    titleFont.setWeight(QFont::Bold);
    ui.labelTitle->setFont(titleFont);

    // Three text lines per button: a font height of 15 pixels gives a minimum of 45. It is
    // measured on the font that is set at this point, so a later SetFont() does not change it.
    const int height = 3 * QFontMetrics(ui.buttonCreateNew->font()).height();
    for (QPushButton* button : {ui.buttonStartEmpty, ui.buttonCreateNew, ui.buttonLoadExisting, ui.buttonLoadRecent})
        button->setMinimumHeight(height);

    // A palette keeps separate brushes for active, inactive and disabled widgets. All three get
    // the application's window colour, so the button area does not change its look when the dialog
    // loses focus.
    QPalette palette = ui.frameButtons->palette();
    const QColor window = QApplication::palette().color(QPalette::Window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, QBrush(window));
    ui.frameButtons->setPalette(palette);
    ui.buttonDropDown->setPalette(ui.buttonLoadRecent->palette());

    recentMenu = new QMenu(this);
    recentMenu->setObjectName(QStringLiteral("recentMenu"));

    for (QPushButton* button : {ui.buttonCreateNew, ui.buttonLoadRecent, ui.buttonLoadExisting, ui.buttonStartEmpty})
        FlattenIcon(button);

    // Fits the dialog to its content and then widens it by a tenth, with the fraction cut off: a
    // width of 277 becomes 304. The height of 0 is raised to the minimum the layout allows, which
    // makes the dialog as low as possible.
    adjustSize();
    resize(int(width() * 1.1), 0);

    // The arrow stays disabled until SetRecentProjects() has something to put in the menu.
    ui.buttonDropDown->setEnabled(false);
    SetWidgetBackgroundRole(ui.buttonDropDown, QPalette::Button);
    // Focus given to the dialog goes on to this button. showEvent() relies on it to preselect the
    // recent project.
    setFocusProxy(ui.buttonLoadRecent);
}

// Needs the widgets from InitUi(). It is meant to be called once, since a second call would run
// every click handler twice. The menu is connected in SetRecentProjects().
void CWelcomeScreen::ConnectSignals()
{
    connect(ui.buttonStartEmpty, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonStartEmptyClicked);
    connect(ui.buttonCreateNew, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonCreateNewClicked);
    connect(ui.buttonLoadExisting, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadExistingClicked);
    connect(ui.buttonLoadRecent, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadRecentClicked);
    connect(ui.buttonDropDown, &QToolButton::clicked, this,
            &CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked);
}

// Appends the paths in the order given, and that order matters: OnButtonLoadRecentClicked() opens
// the first entry. Each action's text is the path itself, which the handlers read back. Does
// nothing before InitUi() has made the menu.
void CWelcomeScreen::SetRecentProjects(const QStringList& paths)
{
    if (!recentMenu)
        return;
    for (const QString& path : paths)
        recentMenu->addAction(path);
    // A further call adds entries to the same menu; the unique connection keeps one click from
    // being handled twice.
    connect(recentMenu, &QMenu::triggered, this, &CWelcomeScreen::OnMenuItemRecentProjectClicked,
            Qt::UniqueConnection);
    if (!paths.isEmpty())
        ui.buttonDropDown->setEnabled(true);
}

// Applies the font to all widgets below the dialog but keeps their emphasis: a weight above normal
// becomes bold, anything else regular. The title therefore stays bold, because InitUi() made it so
// beforehand.
void CWelcomeScreen::SetFont(const QFont& font)
{
    for (QWidget* widget : findChildren<QWidget*>()) {
        QFont copy = font;
        copy.setBold(widget->font().weight() > QFont::Normal);
        widget->setFont(copy);
    }
}

// Opens the menu 50 pixels from the left edge of the wide button and three quarters down its
// height: for a height of 48 that is 48 - 12 = 36. exec() waits for the menu, so a picked entry
// has been handled when it returns.
void CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked()
{
    const int h = ui.buttonLoadRecent->height();
    recentMenu->exec(ui.buttonLoadRecent->mapToGlobal(QPoint(50, h - h / 4)));
}

void CWelcomeScreen::OnMenuItemRecentProjectClicked(QAction* pAction)
{
    if (!pAction)
        return;
    // Both values are stored before close(), since the caller reads them once the modal run has
    // ended.
    m_recentProject = pAction->text();
    m_choice = CHOICE_OPEN_RECENT;
    close();
}

void CWelcomeScreen::OnButtonStartEmptyClicked()
{
    m_choice = CHOICE_START_EMPTY;
    close();
}

void CWelcomeScreen::OnButtonCreateNewClicked()
{
    m_choice = CHOICE_CREATE_NEW;
    close();
}

void CWelcomeScreen::OnButtonLoadExistingClicked()
{
    m_choice = CHOICE_OPEN_EXISTING;
    close();
}

// Opens the first entry of the menu. This button stays enabled without recent projects, and then
// it falls back to an empty project.
void CWelcomeScreen::OnButtonLoadRecentClicked()
{
    const QList<QAction*> actions = recentMenu ? recentMenu->actions() : QList<QAction*>();
    if (!actions.isEmpty()) {
        m_recentProject = actions.first()->text();
        m_choice = CHOICE_OPEN_RECENT;
    } else {
        m_choice = CHOICE_START_EMPTY;
    }
    close();
}

// Enter clicks whichever button has the focus, including the drop-down arrow. Escape goes to
// CDialog and leaves the choice unset. Any other key reaches QDialog only if the event is marked
// as not accepted.
void CWelcomeScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()))
            button->animateClick();
    } else if (event->key() == Qt::Key_Escape) {
        CDialog::keyPressEvent(event);
        return;
    }
    if (!event->isAccepted())
        QDialog::keyPressEvent(event);
}

// Centring waits for the base class to handle the event. The focus then lands on the
// recent-project button through the focus proxy set in InitUi().
void CWelcomeScreen::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    CenterWidgetOnParent(this);
    setFocus();
}

// The dialog lives on the stack, so the choice and path are copied into the result before it is
// destroyed. CHOICE_NONE does not leave this function: the result keeps its default,
// CHOICE_START_EMPTY with no path.
WelcomeChoice RunWelcomeScreen(QWidget* parent, const QStringList& recentProjects)
{
    CWelcomeScreen screen(parent);
    screen.InitUi();
    screen.ConnectSignals();
    screen.SetRecentProjects(recentProjects);
    screen.SetFont(GetApplicationFont(FONT_APP));
    screen.RunModal();
    WelcomeChoice result;
    if (screen.GetChoice() != CWelcomeScreen::CHOICE_NONE) {
        result.choice = screen.GetChoice();
        result.recentProject = screen.GetRecentProject();
    }
    return result;
}
