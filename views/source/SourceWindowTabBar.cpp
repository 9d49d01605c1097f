// The document tab bar of the source window: tab texts with the modified
// mark, styles for the focused and unfocused window, keeping the current tab
// in view, and the drop-down list of all tabs.
#include "views/source/CSourceWindow.h"

#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "views/source/CSourceEditor.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QFontMetrics>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

// The last rule stays open at min-width. UpdateDocTabBarHighlights appends the pixel count and
// then the text that closes the rule and hides the scroller, so this string is not a usable style
// sheet by itself and its last declaration must stay last.
const char* const kFocusedTabBarStyle =
    "QTabWidget::tab-bar{left:0px}QTabBar{qproperty-drawBase:0}QTabBar::close-button {subcontrol-position:right}"
    "QTabBar::close-button:selected {image: url(:/Resources/Icons/titlebar-close-icon-white.png); icon-size:10px}"
    "QTabBar::close-button:!selected {image: url(:/Resources/Icons/titlebar-close-icon.png); icon-size:10px}"
    "QTabBar::close-button:hover {image: url(:/Resources/Icons/titlebar-close-icon-red.png); icon-size:10px}"
    "QTabBar::tab {margin-left:0px; margin-right:-6px}QTabBar::tab {padding-top:2px}"
    "QTabBar::tab {padding-bottom:2px}QTabBar::tab {padding-left:12px}QTabBar::tab {padding-right:12px}"
    "QTabBar::tab:selected {font-weight: bold; color: palette(highlighted-text)}QTabBar::tab:selected {min-width:";

// Complete as it stands, unlike the focused style: it has no rule for the selected tab, so no
// width needs to be measured or appended.
const char* const kUnfocusedTabBarStyle =
    "QTabWidget::tab-bar{left:0px}QTabBar{qproperty-drawBase:0}QTabBar::close-button {subcontrol-position:right}"
    "QTabBar::close-button {image: url(:/Resources/Icons/titlebar-close-icon.png); icon-size:10px}"
    "QTabBar::close-button:hover {image: url(:/Resources/Icons/titlebar-close-icon-red.png); icon-size:10px}"
    "QTabBar::tab {margin-left:0px; margin-right:-6px}QTabBar::tab {padding-top:2px}"
    "QTabBar::tab {padding-bottom:2px}QTabBar::tab {padding-left:12px}QTabBar::tab {padding-right:12px}"
    "QTabBar::scroller {width: 0px}";

} // namespace

// The order matters: KeepCurrentTabVisible may swap tabs and a close request may change them, so
// highlights and texts are refreshed only after both.
void CSourceWindow::UpdateDocTabBar()
{
    if (!ui.tabWidget || ui.tabWidget->count() == 0)
        return;
    KeepCurrentTabVisible();
    // With the left button held during an update, the close button under the mouse is looked up
    // here and its tab closed. Tab buttons are children of the bar, so their geometry can be
    // compared with a point in bar coordinates.
    if (QApplication::mouseButtons() & Qt::LeftButton) {
        QTabBar* bar = GetTabBar();
        const QPoint mouse = bar->mapFromGlobal(QCursor::pos());
        // Runs from the last tab to the first, so closing tab i does not shift the indexes still
        // to be visited.
        for (int i = bar->count() - 1; i >= 0; --i) {
            QWidget* button = bar->tabButton(i, QTabBar::RightSide);
            if (button && button->geometry().contains(mouse))
                OnTabCloseRequested(i);
        }
    }
    UpdateDocTabBarHighlights();
    UpdateDocTabBarTexts();
}

// Chooses the style sheet and base colour by focus; a window without tabs gets the unfocused look
// even when it has the focus.
void CSourceWindow::UpdateDocTabBarHighlights()
{
    QTabBar* bar = GetTabBar();
    if (!bar)
        return;
    QPalette palette = bar->palette();
    if (HasFocus() && ui.tabWidget->count() > 0) {
        QFont bold = bar->font();
        bold.setWeight(QFont::Bold);
        // Measured in bold because the focused style draws the selected tab in bold; the normal
        // font would give too small a width. A text 80 pixels wide in bold yields
        // "min-width:106px".
        const int w = QFontMetrics(bold).horizontalAdvance(bar->tabText(bar->currentIndex())) + 26;
        ui.tabWidget->setStyleSheet(QString::fromLatin1(kFocusedTabBarStyle) + QString::number(w)
                                    + QStringLiteral("px}QTabBar::scroller {width: 0px}"));
        palette.setColor(QPalette::All, QPalette::Base, palette.color(QPalette::Highlight));
    } else {
        ui.tabWidget->setStyleSheet(QString::fromLatin1(kUnfocusedTabBarStyle));
        // Read from the application palette because the focused branch has overwritten Base in the
        // bar's own palette.
        palette.setColor(QPalette::All, QPalette::Base, QApplication::palette().color(QPalette::Base));
    }
    bar->setPalette(palette);
}

// Brings the '*' mark of each tab text in line with the unsaved state of its file: "main.c"
// becomes "main.c*" after an edit and "main.c" again once saved.
void CSourceWindow::UpdateDocTabBarTexts()
{
    QTabBar* bar = GetTabBar();
    if (!bar)
        return;
    for (int i = 0; i < bar->count(); ++i) {
        const CSrcFile& file = GetFile(i);
        QString text = bar->tabText(i);
        // Texts that already agree are left alone, which spares the bar a new layout on each
        // update.
        if (text.contains(QLatin1Char('*')) == file.unsavedChanges)
            continue;
        text.remove(QLatin1Char('*'));
        if (file.unsavedChanges)
            text += QLatin1Char('*');
        bar->setTabText(i, text);
    }
}

// Rebuilds the tab index of each document from the actual tab order. Pages are matched by their
// object name, which holds the document's path, so a page must keep that name for its document to
// be found.
void CSourceWindow::UpdateTabIndexes()
{
    // Cleared first so that a document without a tab ends up with -1 instead of an index that now
    // belongs to another tab.
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it)
        it->tabIndex = -1;
    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        const QString path = ui.tabWidget->widget(i)->objectName();
        if (CSrcFile* record = FindDocument(GetFileNo(path))) {
            record->tabIndex = i;
            ui.tabWidget->setTabToolTip(i, record->path);
        }
    }
}

void CSourceWindow::UpdateTabToolTips()
{
    for (int i = 0; i < ui.tabWidget->count(); ++i)
        ui.tabWidget->setTabToolTip(i, GetFile(i).path);
}

// Moves the current tab to the front when its right edge would run under the drop-down button.
// Index 0 is already in front and -1 means there is no tab, so both return early.
void CSourceWindow::KeepCurrentTabVisible()
{
    const int current = ui.tabWidget->currentIndex();
    // A hidden tab bar has no geometry to keep a tab in.
    if (current <= 0 || !ui.tabWidget->isVisible())
        return;
    // In a tab widget 600 pixels wide with a 20 pixel button the limit is 575, so a current tab
    // that ends at 580 is moved.
    const int limit = ui.tabWidget->width() - ui.tabBarDropDownButton->width() - 5;
    if (GetTabBar()->tabRect(current).right() > limit) {
        SwapTabWithFirst(current);
        // Removing the current tab makes the tab widget select another one, so the moved page has
        // to be selected again.
        ui.tabWidget->setCurrentIndex(0);
    }
}

// Exchanges tab n with the first one and leaves the others in place. With A B C D and n = 2, the
// removals leave B D, and the insertions give C B D and then C B A D.
void CSourceWindow::SwapTabWithFirst(int n)
{
    if (n <= 0 || n >= ui.tabWidget->count())
        return;
    ui.tabWidget->setUpdatesEnabled(false);
    QWidget* pageN = ui.tabWidget->widget(n);
    QWidget* page0 = ui.tabWidget->widget(0);
    const QString textN = ui.tabWidget->tabText(n);
    const QString text0 = ui.tabWidget->tabText(0);
    // Keeps listeners of the tab widget from reacting to the half-finished order and to the
    // passing changes of the current tab.
    ui.tabWidget->blockSignals(true);
    // Tab n goes first: removing tab 0 before it would shift it to n - 1. removeTab does not
    // delete the page, so both pointers stay valid for the insertions.
    ui.tabWidget->removeTab(n);
    ui.tabWidget->removeTab(0);
    ui.tabWidget->insertTab(0, pageN, QIcon(), textN);
    ui.tabWidget->insertTab(n, page0, text0);
    ui.tabWidget->setTabToolTip(0, pageN->objectName());
    ui.tabWidget->setTabToolTip(n, page0->objectName());
    ui.tabWidget->blockSignals(false);
    ui.tabWidget->setUpdatesEnabled(true);
    // The recorded tab indexes still describe the old order and must be rebuilt after the swap.
    UpdateTabIndexes();
    UpdateTabToolTips();
}

void CSourceWindow::InitTabBarArrowButton()
{
    QIcon icon;
    icon.addPixmap(GetPixmap(QStringLiteral("arrow-down.png")), QIcon::Active, QIcon::Off);
    icon.addPixmap(GetPixmap(QStringLiteral("arrow-down-disabled.png")), QIcon::Normal, QIcon::Off);
    QToolButton* button = ui.tabBarDropDownButton;
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QStringLiteral("border:-1px; margin-right:-1px; margin-top:0px;background:transparent"));
    button->setAutoRaise(true);
    // Connected to pressed, not clicked, so the list opens as soon as the mouse button goes down.
    connect(button, &QToolButton::pressed, this, &CSourceWindow::OnTabBarArrowButtonPressed);
}

// One text per tab in tab order; the drop-down list relies on a text's position being its tab
// index.
QStringList CSourceWindow::GetTabListTexts() const
{
    QStringList texts;
    for (int i = 0; i < ui.tabWidget->count(); ++i)
        texts.append(ui.tabWidget->tabText(i));
    return texts;
}

void CSourceWindow::OnTabBarArrowButtonPressed()
{
    CPopupMenu menu(static_cast<QWidget*>(this));
    QList<QAction*> actions;
    for (const QString& text : GetTabListTexts())
        actions.append(menu.addAction(text));
    QToolButton* button = ui.tabBarDropDownButton;
    const QRect rect = button->geometry();
    // Lines up the right edges of menu and button, one pixel below it: a 120 pixel menu under a 20
    // pixel button starts 100 pixels to the left of the button.
    QPoint at = rect.bottomLeft() + QPoint(button->sizeHint().width() - menu.sizeHint().width(), 1);
    // The button's geometry is relative to its parent, so the point goes through the tab widget's
    // coordinates before it becomes a screen position.
    at = ui.tabWidget->mapToGlobal(ui.tabWidget->mapFrom(button->parentWidget(), at));
    QAction* chosen = menu.exec(at);
    // A menu closed without a choice returns null, which is not in the list and gives -1.
    const int index = int(actions.indexOf(chosen));
    if (index >= 0)
        SetCurrentTab(index);
}

// A right click also selects the tab it hits; other buttons are ignored here. tabAt gives -1
// beside the tabs, and the selection then stays.
void CSourceWindow::OnTabBarClicked(QPoint pos, int button)
{
    if (button != Qt::RightButton)
        return;
    const int index = GetTabBar()->tabAt(pos);
    if (index >= 0)
        ui.tabWidget->setCurrentIndex(index);
}

// Moving a tab makes the recorded indexes stale, so they are rebuilt before the tool tips are set.
void CSourceWindow::OnTabMoved()
{
    UpdateTabIndexes();
    UpdateTabToolTips();
}

void CSourceWindow::SetCurrentTab(int index)
{
    if (index < 0 || index >= ui.tabWidget->count())
        return;
    // The tab already current sends no signal; its document may not be
    // shown yet.
    if (index == ui.tabWidget->currentIndex())
        ShowCurrentTabIfNotActive();
    else
        ui.tabWidget->setCurrentIndex(index);
}

// Wraps around: with three tabs, index 2 leads to (2 + 1) % 3 = 0. The check for zero tabs also
// prevents a division by zero.
void CSourceWindow::OnActionShowNextDocumentTriggered()
{
    const int count = ui.tabWidget->count();
    if (count == 0)
        return;
    SetCurrentTab((ui.tabWidget->currentIndex() + 1) % count);
}
