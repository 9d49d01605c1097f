// The window side of the quick find popup: its form, the display toggles,
// the keyboard, placement relative to the anchor widget and its memory, the
// size grips and the stored settings.
#include "views/data/CQuickFindWidget.h"

#include "views/data/AnchorPoints.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandIds.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CListView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QShortcut>
#include <QSizeGrip>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds the quick find popup in code and runs it as a window: which parts are visible, which keys
// go where, where it appears and what it remembers. Most input arrives through eventFilter, which
// hands key, mouse, show, hide and resize events to the handlers here. Hiding stores the position
// as an anchor corner plus an offset relative to the anchor widget's size, and showing turns that
// back into a screen position. LoadSettings and SaveSettings carry the same values between runs,
// and the toggle buttons only in text mode. The mode and the row size live in State(), which the
// row delegates read too.
const QStringList kQuickFindGroup{QStringLiteral("AppData"), QStringLiteral("QuickFind")};

QToolButton* QuickFindButton(QWidget* parent, const char* name, const char* icon, const char* tip,
                             const char* statusTip, int iconSize = 16)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // An icon-only tool button draws its text just when it has no icon, so the dots show only if
    // the icon could not be loaded.
    button->setText(QStringLiteral("..."));
    button->setAutoRaise(true);
    button->setMaximumSize(21, 21);
    button->setIcon(GetIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(QString::fromLatin1(tip));
    button->setStatusTip(QString::fromLatin1(statusTip));
    return button;
}

QFrame* QuickFindFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

} // namespace

// The order matters: BuildForm creates the widgets the other steps use, the candidate model must
// exist before InitMatchList hands it to the proxy, and UpdateItemSizeHint must set
// State().itemSize before the two list steps derive their minimum heights from it.
void CQuickFindWidget::InitUi()
{
    BuildForm();
    m_candidateModel = new QStringListModel(this);
    InitPalettes();
    // Focus given to the popup goes to the line edit, which is what OnShow relies on when it calls
    // setFocus.
    setFocusProxy(ui.lineEdit);
    // Closing deletes the object, whereas hiding keeps it, so a pointer to the popup must not be
    // used after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    // Reserves room for a long title, so the label does not change its width when the mode changes
    // to one with a shorter name.
    ui.labelTitle->setMinimumWidth(QFontMetrics(ui.labelTitle->font()).horizontalAdvance(QStringLiteral(" Find Global Data ")));
    UpdateTitle();
    UpdateItemSizeHint();
    InitContextList();
    InitMatchList();
    InitShortcuts();
    CreateSizeGrips();
}

// Only creates and arranges the widgets; models, delegates and shortcuts are added by the later
// steps of InitUi. The parts are stacked in one vertical layout, so a hidden frame gives its
// height back to the others.
void CQuickFindWidget::BuildForm()
{
    setObjectName(QStringLiteral("QuickFindWidget"));
    resize(308, 410);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    ui.frameDialog = QuickFindFrame(this, "frameDialog");
    ui.frameDialog->setFrameShape(QFrame::Box);
    outer->addWidget(ui.frameDialog);
    auto* layout = new QVBoxLayout(ui.frameDialog);
    layout->setContentsMargins(3, 2, 3, 3);
    layout->setSpacing(2);

    ui.frameTitleBar = QuickFindFrame(ui.frameDialog, "frameTitleBar");
    auto* title = new QHBoxLayout(ui.frameTitleBar);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(1);
    ui.labelTitle = new QLabel(QStringLiteral("Find Text"), ui.frameTitleBar);
    ui.labelTitle->setObjectName(QStringLiteral("labelTitle"));
    ui.labelTitle->setMargin(1);
    title->addWidget(ui.labelTitle);
    title->addStretch(1);
    ui.buttonFindText = QuickFindButton(ui.frameTitleBar, "buttonFindText", "document-search-text.png",
                                        "Find Text (Ctrl+F)", "Find Text");
    ui.buttonFindFunc = QuickFindButton(ui.frameTitleBar, "buttonFindFunc", "document-search-func.png",
                                        "Find Function (Ctrl+M)", "Find Function");
    ui.buttonFindGlobalData = QuickFindButton(ui.frameTitleBar, "buttonFindGlobalData", "document-search-symbol.png",
                                              "Find Global Data (Ctrl+J)", "Find Global Data");
    ui.buttonFindSrcFile = QuickFindButton(ui.frameTitleBar, "buttonFindSrcFile", "document-search-file.png",
                                           "Find Source File (Ctrl+K)", "Find Source File");
    ui.buttonFindPrev =
        QuickFindButton(ui.frameTitleBar, "buttonFindPrev", "arrow-left.png", "Previous Match (Shift+F3)", "");
    ui.buttonFindNext = QuickFindButton(ui.frameTitleBar, "buttonFindNext", "arrow-right.png", "Next Match (F3)", "");
    // Holding one of these two buttons down keeps stepping through the matches.
    ui.buttonFindPrev->setAutoRepeat(true);
    ui.buttonFindNext->setAutoRepeat(true);
    for (QToolButton* button : {ui.buttonFindText, ui.buttonFindFunc, ui.buttonFindGlobalData, ui.buttonFindSrcFile,
                                ui.buttonFindPrev, ui.buttonFindNext})
        title->addWidget(button);
    layout->addWidget(ui.frameTitleBar);

    ui.frameLineEdit = QuickFindFrame(ui.frameDialog, "frameLineEdit");
    ui.frameLineEdit->setFrameShape(QFrame::Box);
    ui.frameLineEdit->setAutoFillBackground(true);
    ui.frameLineEdit->setStyleSheet(
        QStringLiteral("QFrame#frameLineEdit{background:white;border:1px solid rgb(143,143,143);}"
                       "QFrame#frameLineEdit:disabled{border:1px solid rgb(106,104,100);}"));
    auto* edit = new QHBoxLayout(ui.frameLineEdit);
    edit->setContentsMargins(2, 0, 2, 0);
    ui.lineEdit = new QLineEdit(ui.frameLineEdit);
    ui.lineEdit->setObjectName(QStringLiteral("lineEdit"));
    ui.lineEdit->setFrame(false);
    edit->addWidget(ui.lineEdit, 1);
    ui.labelMatchInfo = new QLabel(QStringLiteral("3 of 3"), ui.frameLineEdit);
    ui.labelMatchInfo->setObjectName(QStringLiteral("labelMatchInfo"));
    ui.labelMatchInfo->setStyleSheet(
        QStringLiteral("QLabel{padding-left: 4px; padding-right:4px; margin-top:2px; margin-bottom:2px; "
                       "border-radius: 5px; background:palette(button)}"));
    edit->addWidget(ui.labelMatchInfo);
    layout->addWidget(ui.frameLineEdit);

    ui.frameOptions = QuickFindFrame(ui.frameDialog, "frameOptions");
    auto* options = new QHBoxLayout(ui.frameOptions);
    options->setContentsMargins(0, 0, 0, 0);
    ui.labelMatches = new QLabel(QStringLiteral("Matches"), ui.frameOptions);
    ui.labelMatches->setObjectName(QStringLiteral("labelMatches"));
    ui.labelMatches->setAlignment(Qt::AlignBottom | Qt::AlignLeft);
    options->addWidget(ui.labelMatches, 1);
    ui.frameOptionButtons = QuickFindFrame(ui.frameOptions, "frameOptionButtons");
    auto* optionButtons = new QHBoxLayout(ui.frameOptionButtons);
    optionButtons->setContentsMargins(0, 0, 0, 0);
    optionButtons->setSpacing(0);
    ui.buttonMatchCase =
        QuickFindButton(ui.frameOptionButtons, "buttonMatchCase", "match-case.png", "Match Case", "Match Case", 19);
    ui.buttonMatchWord = QuickFindButton(ui.frameOptionButtons, "buttonMatchWord", "match-word.png",
                                         "Match Whole Word", "Match Whole Word", 19);
    ui.buttonUseRegexp = QuickFindButton(ui.frameOptionButtons, "buttonUseRegexp", "match-regexp.png",
                                         "Use Regular Expressions", "Use Regular Expressions", 19);
    ui.buttonSearchInlineAsm =
        QuickFindButton(ui.frameOptionButtons, "buttonSearchInlineAsm", "match-inline-disassembly.png",
                        "Search Inline Disassembly", "Search Inline Disassembly", 16);
    for (QToolButton* button : {ui.buttonMatchCase, ui.buttonMatchWord, ui.buttonUseRegexp, ui.buttonSearchInlineAsm}) {
        button->setCheckable(true);
        optionButtons->addWidget(button);
    }
    options->addWidget(ui.frameOptionButtons);
    ui.frameViewButtons = QuickFindFrame(ui.frameOptions, "frameViewButtons");
    auto* viewButtons = new QHBoxLayout(ui.frameViewButtons);
    viewButtons->setContentsMargins(6, 0, 0, 0);
    viewButtons->setSpacing(0);
    ui.buttonShowMatches =
        QuickFindButton(ui.frameViewButtons, "buttonShowMatches", "rows.png", "Show Matches (Ctrl+1)", "Show Matches");
    ui.buttonShowCurrentMatch = QuickFindButton(ui.frameViewButtons, "buttonShowCurrentMatch", "edit-rule.png",
                                                "Show Current Match (Ctrl+2)", "Show Current Match");
    for (QToolButton* button : {ui.buttonShowMatches, ui.buttonShowCurrentMatch}) {
        button->setCheckable(true);
        viewButtons->addWidget(button);
    }
    options->addWidget(ui.frameViewButtons);
    layout->addWidget(ui.frameOptions);

    ui.frameMatchList = QuickFindFrame(ui.frameDialog, "frameMatchList");
    auto* matches = new QVBoxLayout(ui.frameMatchList);
    matches->setContentsMargins(0, 0, 0, 0);
    ui.listView = new CListView(ui.frameMatchList);
    ui.listView->setObjectName(QStringLiteral("listView"));
    ui.listView->setFrameShape(QFrame::NoFrame);
    ui.listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view may measure one row and use that size for the others, which holds because the
    // delegate's sizeHint returns the same State().itemSize for each index.
    ui.listView->setUniformItemSizes(true);
    ui.listView->setTextElideMode(Qt::ElideNone);
    matches->addWidget(ui.listView);
    // The match list is the only part with a stretch factor, so it takes the extra height when the
    // popup is enlarged.
    layout->addWidget(ui.frameMatchList, 1);

    ui.frameCurrentMatch = QuickFindFrame(ui.frameDialog, "frameCurrentMatch");
    auto* current = new QVBoxLayout(ui.frameCurrentMatch);
    current->setContentsMargins(0, 0, 0, 0);
    current->setSpacing(1);
    ui.labelCurrentMatch = new QLabel(QStringLiteral("Current Match"), ui.frameCurrentMatch);
    ui.labelCurrentMatch->setObjectName(QStringLiteral("labelCurrentMatch"));
    ui.labelCurrentMatch->setMargin(1);
    ui.labelCurrentMatch->setAlignment(Qt::AlignBottom | Qt::AlignLeft);
    current->addWidget(ui.labelCurrentMatch);
    ui.listWidgetContext = new QListWidget(ui.frameCurrentMatch);
    ui.listWidgetContext->setObjectName(QStringLiteral("listWidgetContext"));
    // The context list never takes the keyboard focus, which is why the tab order below leaves it
    // out.
    ui.listWidgetContext->setFocusPolicy(Qt::NoFocus);
    ui.listWidgetContext->setFrameShape(QFrame::NoFrame);
    ui.listWidgetContext->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.listWidgetContext->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui.listWidgetContext->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.listWidgetContext->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.listWidgetContext->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.listWidgetContext->setUniformItemSizes(true);
    current->addWidget(ui.listWidgetContext);
    layout->addWidget(ui.frameCurrentMatch);

    // Each call places the second widget right after the first, so the chain has to be built from
    // front to back.
    setTabOrder(ui.lineEdit, ui.listView);
    setTabOrder(ui.listView, ui.buttonFindText);
    setTabOrder(ui.buttonFindText, ui.buttonFindFunc);
    setTabOrder(ui.buttonFindFunc, ui.buttonFindGlobalData);
    setTabOrder(ui.buttonFindGlobalData, ui.buttonFindSrcFile);
    setTabOrder(ui.buttonFindSrcFile, ui.buttonFindPrev);
    setTabOrder(ui.buttonFindPrev, ui.buttonFindNext);
}

// The two lists get opposite looks: the match list keeps its highlight colours in every state of
// the window, and the context list looks inactive even while the popup is active.
void CQuickFindWidget::InitPalettes()
{
    QPalette matches = ui.listView->palette();
    // Without a colour group, setColor sets the active, inactive and disabled groups alike, so the
    // selection does not change colour when the popup loses activation.
    matches.setColor(QPalette::Highlight, GetHighlightColor(true));
    matches.setColor(QPalette::HighlightedText, GetHighlightedTextColor(true));
    ui.listView->setPalette(matches);
    QPalette context = ui.listWidgetContext->palette();
    // The inactive colour is read as the argument before setColor overwrites all groups with it.
    context.setColor(QPalette::Highlight, context.color(QPalette::Inactive, QPalette::Highlight));
    context.setColor(QPalette::HighlightedText, context.color(QPalette::Inactive, QPalette::HighlightedText));
    ui.listWidgetContext->setPalette(context);
}

void CQuickFindWidget::InitMatchList()
{
    m_proxy = new CCompletionModel(this);
    m_proxy->setSourceModel(m_candidateModel);
    // The view is passed as the parent because drawDisplay finds its view through parent();
    // without one it would highlight nothing.
    ui.listView->setItemDelegate(new CQuickFindWidgetItemDelegate(true, ui.listView));
    ui.listView->maxVisibleRows = 10;
    ui.listView->setModel(m_proxy);
    ui.listView->setTextElideMode(Qt::ElideNone);
    // Leaves room for five rows and a horizontal scroll bar: with rows 15 high and a bar of 16
    // that is 91. It is computed once here, from the item size known at this point.
    ui.listView->setMinimumHeight(style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 5 * State().itemSize.height());
}

void CQuickFindWidget::InitContextList()
{
    ui.listWidgetContext->setItemDelegate(new CQuickFindWidgetItemDelegate(false, ui.listWidgetContext));
    ui.listWidgetContext->setMinimumHeight(style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                                           + 9 * State().itemSize.height());
}

void CQuickFindWidget::InitShortcuts()
{
    ui.buttonShowMatches->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
    ui.buttonShowCurrentMatch->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
}

// Changes only the fonts. The row size in State().itemSize is measured from the list view's font,
// so it stays as it was until UpdateItemSizeHint runs again.
void CQuickFindWidget::SetListFont(const QFont& font)
{
    for (QWidget* widget : {static_cast<QWidget*>(ui.listView), ui.listView->viewport(),
                            static_cast<QWidget*>(ui.listWidgetContext), ui.listWidgetContext->viewport()})
        widget->setFont(font);
}

void CQuickFindWidget::UpdateTitle()
{
    ui.labelTitle->setText(QStringLiteral("Find ") + GetModeName(State().mode));
}

// Sets the row size both delegates report, from the candidates and the list font. Measuring text
// is slow, so only a candidate with more characters than any before it is measured: with lengths
// 3, 5, 4 and 9 the third is skipped. The width is therefore an estimate led by character count.
void CQuickFindWidget::UpdateItemSizeHint()
{
    const QFontMetrics metrics(ui.listView->font());
    // Starting below zero lets even an empty first candidate count as longer. With no candidates
    // at all the widest stays 0 and the row is 12 wide.
    int longest = -1;
    int widest = 0;
    for (const QString& candidate : std::as_const(m_candidates)) {
        if (candidate.size() > longest) {
            longest = int(candidate.size());
            widest = std::max(widest, metrics.horizontalAdvance(candidate));
        }
    }
    State().itemSize = QSize(widest + 12, metrics.lineSpacing());
    // The context list's minimum depends on the row height, so it has to follow each new
    // measurement. With rows 15 high and a scroll bar of 16, nine rows give 151.
    if (ui.listWidgetContext)
        ui.listWidgetContext->setMinimumHeight(style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                                               + 9 * State().itemSize.height());
}

// ---------------------------------------------------------------- display toggles

void CQuickFindWidget::OnButtonMatchListToggled()
{
    // The frame is shown or hidden first, because OnDisplayModeChanged shrinks the popup to what
    // the visible parts need.
    ui.frameMatchList->setVisible(ui.buttonShowMatches->isChecked());
    OnDisplayModeChanged();
}

void CQuickFindWidget::OnButtonCurrentMatchToggled()
{
    ui.frameCurrentMatch->setVisible(ui.buttonShowCurrentMatch->isChecked());
    OnDisplayModeChanged();
}

// Fits headings and height to the two view buttons. With the match list on, the height is left
// alone; with only the current match, the popup shrinks but can be enlarged again; with neither,
// it shrinks and its height is capped.
void CQuickFindWidget::OnDisplayModeChanged()
{
    const auto shrink = [this] {
        ui.frameDialog->updateGeometry();
        if (layout())
            layout()->activate();
        // Lets pending layout events take effect before the resize, so the new minimum height is
        // known. User input is held back, so no key or click can run a handler in the middle of
        // this change.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
        // A height of 0 is raised to the minimum, so the popup ends as low as its layout allows.
        resize(width(), 0);
    };
    if (ui.buttonShowMatches->isChecked()) {
        ui.labelMatches->setText(QStringLiteral("Matches"));
        ui.labelCurrentMatch->show();
        // Lifts the cap that the last branch may have set earlier; without this the list would
        // have no room to open.
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else if (ui.buttonShowCurrentMatch->isChecked()) {
        // With the match list hidden, the upper label serves as the heading of the context list
        // and the lower one would only repeat it.
        ui.labelMatches->setText(QStringLiteral("Current Match"));
        ui.labelCurrentMatch->hide();
        shrink();
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        ui.labelMatches->setText(QString());
        shrink();
        // With both lists hidden extra height would be empty space, so the size grips can then
        // change only the width.
        setMaximumHeight(minimumSizeHint().height());
    }
}

// ---------------------------------------------------------------- keyboard and events

bool CQuickFindWidget::OnLineEditKeyPressed(QKeyEvent* event)
{
    // Returning true makes eventFilter swallow the key, so the line edit never sees it; false lets
    // the line edit edit its text as usual.
    switch (event->key()) {
    case Qt::Key_Escape:
        Cancel();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The list handles the key while the focus stays in the line edit, so the user can move
        // through the matches and go on typing.
        QCoreApplication::sendEvent(ui.listView, event);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Plain Home and End move the text cursor in the line edit; only with Ctrl do they go to
        // the list.
        if (event->modifiers() & Qt::ControlModifier) {
            QCoreApplication::sendEvent(ui.listView, event);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Handles keys that reach the popup itself, such as those a focused child leaves unhandled. A true
// result ends the event in eventFilter.
bool CQuickFindWidget::OnKeyPressed(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return true;
    }
    // Up on the first row leaves the list for the line edit. Without a current row the index gives
    // -1, so this does not apply.
    if (event->key() == Qt::Key_Up && ui.listView->currentIndex().row() == 0) {
        ui.lineEdit->setFocus();
        return true;
    }
    // The combination includes the modifiers, so F3 and Shift+F3 compare as different keys.
    const QKeySequence pressed(event->keyCombination());
    const struct {
        QKeySequence key;
        void (CQuickFindWidget::*slot)();
    } bindings[] = {
        {QKeySequence(QStringLiteral("F3")), &CQuickFindWidget::OnButtonFindNextPressed},
        {QKeySequence(QStringLiteral("Shift+F3")), &CQuickFindWidget::OnButtonFindPrevPressed},
        {QKeySequence(GetCommandHotKey(CommandId::FindText)), &CQuickFindWidget::OnButtonFindTextPressed},
        {QKeySequence(GetCommandHotKey(CommandId::FindFunc)), &CQuickFindWidget::OnButtonFindFuncPressed},
        {QKeySequence(GetCommandHotKey(CommandId::FindSrcFile)), &CQuickFindWidget::OnButtonFindSrcFilePressed},
        {QKeySequence(GetCommandHotKey(CommandId::FindGlobalData)), &CQuickFindWidget::OnButtonFindGlobalDataPressed},
    };
    // The first equal entry wins, so the fixed F3 keys go before a command that uses the same key.
    // The command keys are looked up at each press, and a command without one gives an empty
    // sequence, which is skipped.
    for (const auto& binding : bindings) {
        if (!binding.key.isEmpty() && binding.key == pressed) {
            // Set only while the slot runs, so that code called from it can tell a key from a
            // click. It is written again after the call, so a slot must not delete the popup
            // directly.
            m_byShortcut = true;
            (this->*binding.slot)();
            m_byShortcut = false;
            return true;
        }
    }
    return false;
}

void CQuickFindWidget::OnMouseButtonPressed(QMouseEvent* event)
{
    // The press is kept in screen coordinates, because widget coordinates shift as the popup moves
    // under the mouse.
    m_pressPoint = event->globalPosition().toPoint();
    m_positionAtPress = pos();
    // The event's position is relative to the popup, so the title bar is mapped to the popup too.
    // The area is then widened by 10 pixels on each side to make it easier to grab.
    const QRect title(ui.frameTitleBar->mapTo(this, QPoint(0, 0)), ui.frameTitleBar->size());
    m_dragging = title.adjusted(-10, -10, 10, 10).contains(event->position().toPoint());
}

void CQuickFindWidget::OnMouseMoved(QMouseEvent* event)
{
    // Each move is computed from the state at the press, so no error adds up. With the popup at
    // (100, 100), a press at (150, 110) and the mouse now at (170, 140), it goes to (120, 130).
    if (m_dragging)
        MoveTo(m_positionAtPress + event->globalPosition().toPoint() - m_pressPoint);
}

void CQuickFindWidget::OnShow()
{
    if (isVisible())
        UpdateSearch();
    // With the old text selected, the first typed character replaces it.
    ui.lineEdit->selectAll();
    setFocus();
    // GetShowPosition answers in the anchor's coordinates, hence the mapping to the screen.
    // Without an anchor the popup stays where it is.
    if (QWidget* anchor = GetAnchorWidget())
        MoveTo(anchor->mapToGlobal(GetShowPosition()));
}

bool CQuickFindWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Events can arrive while the form is still being built, when the members compared below may
    // not be set yet.
    if (!m_constructed)
        return false;
    if (watched == ui.lineEdit && event->type() == QEvent::KeyPress
        && OnLineEditKeyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    // Swallowing the paint event makes the right grip invisible, yet it still takes the mouse and
    // resizes the popup.
    if (watched == m_gripBottomRight && event->type() == QEvent::Paint) {
        event->ignore();
        return true;
    }
    if (watched == this) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (OnKeyPressed(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::Resize:
            // The grips belong to no layout, so they have to be moved by hand at each new size.
            PlaceSizeGrips();
            break;
        case QEvent::Show:
            OnShow();
            break;
        case QEvent::Hide:
            // The position is recorded when the popup goes away, and OnShow brings it back there.
            StoreAnchor();
            break;
        case QEvent::MouseButtonPress:
            OnMouseButtonPressed(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            OnMouseMoved(static_cast<QMouseEvent*>(event));
            // Mouse moves end here whether or not a drag is on, so the base class filter does not
            // get them.
            return true;
        case QEvent::WindowDeactivate:
            // Switching to another window ends the search: text mode keeps the match found, the
            // other modes give up. A popup that is already hidden has nothing left to end.
            if (isVisible()) {
                if (State().mode == QUICK_FIND_TEXT)
                    AcceptMatch();
                else
                    Cancel();
            }
            break;
        default:
            break;
        }
    }
    return CDockablePopup::eventFilter(watched, event);
}

// ---------------------------------------------------------------- placement

void CQuickFindWidget::CreateSizeGrips()
{
    m_gripBottomLeft = new QSizeGrip(this);
    m_gripBottomRight = new QSizeGrip(this);
    // Only the right grip is filtered, for the sake of its paint event; the left one draws itself.
    m_gripBottomRight->installEventFilter(this);
    // Outside a layout nothing gives the grips a size, so they take their own preferred one.
    for (QSizeGrip* grip : {m_gripBottomLeft, m_gripBottomRight})
        grip->resize(grip->sizeHint());
    PlaceSizeGrips();
}

void CQuickFindWidget::PlaceSizeGrips()
{
    // A resize can come before CreateSizeGrips has made both grips; that method places them itself
    // once they exist.
    if (!m_gripBottomLeft || !m_gripBottomRight)
        return;
    const QRect r = rect();
    // Lines up the lower edges, counting in last pixels: in a popup of 308 by 410 with grips of 16
    // by 16, the left one goes to (0, 394) and the right one to (292, 394).
    m_gripBottomLeft->move(r.left() - m_gripBottomLeft->rect().left(), r.bottom() - m_gripBottomLeft->rect().bottom());
    m_gripBottomRight->move(r.right() - m_gripBottomRight->rect().right(),
                            r.bottom() - m_gripBottomRight->rect().bottom());
    // The dialog frame fills the whole popup, so the grips must lie above it to be reached by the
    // mouse.
    m_gripBottomLeft->raise();
    m_gripBottomRight->raise();
}

// Returns the anchor kind nearest to the popup's present place and that kind's point on the anchor
// widget, in the anchor's coordinates. Without an anchor it returns the stored kind and the point
// (0, 0).
QPair<int, QPoint> CQuickFindWidget::FindNearestAnchorCorner() const
{
    QWidget* anchor = GetAnchorWidget();
    if (!anchor)
        return {m_anchorCorner, QPoint(0, 0)};
    const QRect frame(anchor->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
    const QRect area = anchor->rect();
    const int best = NearestAnchorKind(frame, area);
    return {best, AnchorPointOf(area, best)};
}

// Records the place as a fraction of the anchor's size, so it still fits after the anchor is
// resized. With the anchor point at x 0, the popup's matching point at 200 and an anchor 800 wide,
// the offset is 0.25; at a width of 1000 GetShowPosition makes that 250.
void CQuickFindWidget::StoreAnchor()
{
    QWidget* anchor = GetAnchorWidget();
    if (!anchor)
        return;
    const auto [corner, point] = FindNearestAnchorCorner();
    m_anchorCorner = corner;
    const QRect frame(anchor->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
    const QPointF own = QPointF(AnchorPointOf(frame, corner));
    // An anchor without width or height would mean a division by zero, so that part of the offset
    // keeps its old value.
    if (anchor->width() > 0)
        m_anchorOffset.setX(std::min(1.0, (own.x() - point.x()) / anchor->width()));
    if (anchor->height() > 0)
        m_anchorOffset.setY(std::min(1.0, (own.y() - point.y()) / anchor->height()));
}

// The reverse of StoreAnchor: from the stored corner and fraction to the popup's top-left corner,
// in the anchor's coordinates.
QPoint CQuickFindWidget::GetShowPosition() const
{
    QWidget* anchor = GetAnchorWidget();
    if (!anchor)
        return QPoint(0, 0);
    QPointF p = QPointF(AnchorPointOf(anchor->rect(), m_anchorCorner));
    p += QPointF(anchor->width() * m_anchorOffset.x(), anchor->height() * m_anchorOffset.y());
    const QRect frame = frameGeometry();
    // The sum so far places the popup's own anchor point, so that point's distance from the
    // top-left corner is taken off. For a kind outside 0 to 4 the sum itself is used as the
    // top-left corner.
    if (m_anchorCorner >= 0 && m_anchorCorner <= 4)
        p -= QPointF(AnchorPointOf(frame, m_anchorCorner) - frame.topLeft());
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// Fills the buttons and the stored geometry but does not move or resize the popup; the size is
// only kept in m_size. The mode must be set before, since the buttons are read in text mode only.
void CQuickFindWidget::LoadSettings()
{
    const auto get = [](const char* key, const QVariant& fallback) {
        return GetAppSetting(kQuickFindGroup, QString::fromLatin1(key), fallback);
    };
    if (State().mode == QUICK_FIND_TEXT) {
        // The four search options change silently until this block ends, so restoring them starts
        // nothing through their signals. The two view buttons are not blocked, so their changes
        // are still announced.
        const QSignalBlocker blocks[] = {QSignalBlocker(ui.buttonMatchCase), QSignalBlocker(ui.buttonMatchWord),
                                         QSignalBlocker(ui.buttonUseRegexp), QSignalBlocker(ui.buttonSearchInlineAsm)};
        ui.buttonShowMatches->setChecked(get("ShowMatches", false).toBool());
        ui.buttonShowCurrentMatch->setChecked(get("ShowCurrentMatch", false).toBool());
        ui.buttonMatchCase->setChecked(get("MatchCase", 0).toInt() != 0);
        ui.buttonMatchWord->setChecked(get("MatchWord", 0).toInt() != 0);
        ui.buttonUseRegexp->setChecked(get("UseRegexp", 0).toInt() != 0);
        ui.buttonSearchInlineAsm->setChecked(get("SearchInlineAsm", 0).toInt() != 0);
    }
    const QPointF offset = get("AnchorOffset", QPointF(0, 0)).toPointF();
    // Limits a stored offset to one anchor size in either direction, so an odd value cannot put
    // the popup far away from its anchor.
    m_anchorOffset = QPointF(std::clamp(offset.x(), -1.0, 1.0), std::clamp(offset.y(), -1.0, 1.0));
    m_anchorCorner = get("Anchor", 1).toInt();
    m_size = QSize(get("Width", 200).toInt(), get("Height", 0).toInt());
}

// The buttons are stored in text mode only, as LoadSettings reads them, so the other modes leave
// the text search options untouched.
void CQuickFindWidget::SaveSettings(bool withGeometry) const
{
    const auto set = [](const char* key, const QVariant& value) {
        SetAppSetting(kQuickFindGroup, QString::fromLatin1(key), value);
    };
    if (State().mode == QUICK_FIND_TEXT) {
        set("ShowMatches", ui.buttonShowMatches->isChecked());
        set("ShowCurrentMatch", ui.buttonShowCurrentMatch->isChecked());
        set("MatchCase", ui.buttonMatchCase->isChecked());
        set("MatchWord", ui.buttonMatchWord->isChecked());
        set("UseRegexp", ui.buttonUseRegexp->isChecked());
        set("SearchInlineAsm", ui.buttonSearchInlineAsm->isChecked());
    }
    // Corner and offset are those of the last StoreAnchor, which runs on hiding, while width and
    // height are the present ones. To save the place of a popup still on screen, StoreAnchor has
    // to run first.
    if (withGeometry) {
        set("AnchorOffset", m_anchorOffset);
        set("Anchor", m_anchorCorner);
        set("Width", width());
        set("Height", height());
    }
}
