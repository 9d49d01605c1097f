/*
 * Evaluates one expression at a time in an embedded watch window, with the expression typed or
 * picked in an editable combo box that doubles as the history. Picking, pressing Enter and showing
 * the dialog all lead to AddExpressionToHistory, which replaces the watched item and refreshes the
 * tree. The header of the watch window is shared state: creation gives it default widths, the
 * settings override them, and each evaluation may widen columns. History, dialog size and column
 * widths are read at the end of construction and written back in the destructor.
 */
#include "views/data/CQuickWatchDialog.h"

#include "foundation/AppSettings.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CTreeView.h"
#include "ui/WidgetHelpers.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CWatchWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Loading and saving both take their settings path from here, so a change to it moves both sides
// together. The list is built on the first call and then reused.
const QStringList& QuickWatchGroups()
{
    static const QStringList groups{QStringLiteral("AppData"), QStringLiteral("QuickWatchDialog")};
    return groups;
}

} // namespace

// The order matters: the watch window is laid into a frame that BuildForm creates, ConnectSignals
// needs the watch's view, and LoadSettings comes last so that stored sizes replace the defaults
// set before it.
CQuickWatchDialog::CQuickWatchDialog(QWidget* parent) : CDialog(parent)
{
    BuildForm();
    InitDialogStyle(this);
    CreateWatchWindow();
    setTabOrder(form.comboBoxExpression, form.QuickWatch);
    setTabOrder(form.QuickWatch, form.buttonClose);
    // Links the last widget back to the first, so Tab cycles expression, watch, Close and
    // expression again.
    setTabOrder(form.buttonClose, form.comboBoxExpression);
    ConnectSignals();
    LoadSettings();
}

CQuickWatchDialog::~CQuickWatchDialog()
{
    // Must run before the deletes, because it reads the column widths from the watch window's
    // header.
    SaveSettings();
    delete m_watch;
    // The menu was created without a parent, so nothing else would free it. It goes after the
    // watch window, which was given it as its preset context menu.
    delete m_menu;
}

void CQuickWatchDialog::BuildForm()
{
    setObjectName(QStringLiteral("QuickWatchDialog"));
    resize(487, 332);
    setWindowTitle(QStringLiteral("Quick Watch"));
    setWindowIcon(GetIcon(QStringLiteral("eye-lightning.png")));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(9, 9, 9, 9);
    form.labelExpression = new QLabel(QStringLiteral("Expression:"), this);
    form.labelExpression->setObjectName(QStringLiteral("labelExpression"));
    form.comboBoxExpression = new QComboBox(this);
    form.comboBoxExpression->setObjectName(QStringLiteral("comboBoxExpression"));
    form.comboBoxExpression->setEditable(true);
    form.comboBoxExpression->setMaxCount(kMaxHistory);
    // Keeps Qt from inserting typed text by itself; AddExpressionToHistory does that, after a
    // case-sensitive duplicate check.
    form.comboBoxExpression->setInsertPolicy(QComboBox::NoInsert);
    form.labelValue = new QLabel(QStringLiteral("Value:"), this);
    form.labelValue->setObjectName(QStringLiteral("labelValue"));
    form.QuickWatch = new QFrame(this);
    form.QuickWatch->setObjectName(QStringLiteral("QuickWatch"));
    form.QuickWatch->setFrameShape(QFrame::Panel);
    form.QuickWatch->setFrameShadow(QFrame::Sunken);
    form.QuickWatch->setFocusPolicy(Qt::StrongFocus);
    form.QuickWatch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    form.frameButtons = new QFrame(this);
    form.frameButtons->setObjectName(QStringLiteral("frameButtons"));
    auto* buttons = new QHBoxLayout(form.frameButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form.buttonClose = new QPushButton(QStringLiteral("Close"), form.frameButtons);
    form.buttonClose->setObjectName(QStringLiteral("buttonClose"));
    buttons->addWidget(form.buttonClose);
    layout->addWidget(form.labelExpression);
    layout->addWidget(form.comboBoxExpression);
    layout->addWidget(form.labelValue);
    layout->addWidget(form.QuickWatch, 1);
    layout->addWidget(form.frameButtons);
}

void CQuickWatchDialog::CreateWatchWindow()
{
    m_watch = new CWatchWindow(nullptr);
    m_watch->SetFlag(WF_ENTRY_ROW, false);
    m_watch->SetName(form.QuickWatch->objectName());
    m_watch->SetColumnEditable(CSymbolsDataModel::COLUMN_NAME, false);
    m_watch->SetMemberLimitQuestionEnabled(false);
    for (int column = 0; column < m_watch->GetColumnCount(); ++column)
        m_watch->SetColumnVisible(column, true, false);
    m_watch->SetColumnVisible(CSymbolsDataModel::COLUMN_REFRESH, false, false);
    m_menu = new QMenu();
    // The qualified name calls the CWindow version directly, even if CWatchWindow overrides it.
    m_watch->CWindow::AddDisplayFormatMenu(QPoint(), m_menu);
    m_watch->SetPresetContextMenu(m_menu);
    auto* holder = new QHBoxLayout(form.QuickWatch);
    holder->setContentsMargins(0, 0, 0, 0);
    // The watch window was created without a parent; adding it to this layout makes the frame its
    // parent.
    holder->addWidget(m_watch);
    // Focus given to the frame, by Tab for example, goes on to the watch window.
    form.QuickWatch->setFocusProxy(m_watch);
    for (int column = 0; column < m_watch->GetColumnCount(); ++column)
        m_watch->ResizeColumnToContents(column);
    // Value and location get widths measured in digits of the value font: with a digit 8 pixels
    // wide, 14 * 8 = 112 and 11 * 8 = 88 pixels.
    const int digit = GetTextWidth(FONT_ITEM_VALUE, QStringLiteral("0"));
    if (QHeaderView* header = m_watch->GetHeader()) {
        header->resizeSection(CSymbolsDataModel::COLUMN_VALUE, 14 * digit);
        header->resizeSection(CSymbolsDataModel::COLUMN_LOCATION, 11 * digit);
    }
}

void CQuickWatchDialog::ConnectSignals()
{
    connect(form.buttonClose, &QPushButton::clicked, this, &CQuickWatchDialog::OnButtonCloseClicked);
    // Covers a choice from the list, while returnPressed covers typed text. If both fire for one
    // Enter, the second call finds the entry already there and adds no duplicate.
    connect(form.comboBoxExpression, &QComboBox::textActivated, this, &CQuickWatchDialog::OnExpressionChanged);
    connect(form.comboBoxExpression->lineEdit(), &QLineEdit::returnPressed, this,
            &CQuickWatchDialog::OnExpressionChanged);
    if (m_watch->GetView())
        m_watch->GetView()->viewport()->installEventFilter(this);
}

void CQuickWatchDialog::OnButtonCloseClicked()
{
    // Only ends the dialog with the accepted result; the settings are written later, by the
    // destructor.
    accept();
}

void CQuickWatchDialog::OnExpressionChanged()
{
    AddExpressionToHistory(form.comboBoxExpression->currentText());
}

void CQuickWatchDialog::AddExpressionToHistory(const QString& expression)
{
    QComboBox* box = form.comboBoxExpression;
    int index = box->findText(expression, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        box->addItem(expression);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    // A combo box already holding kMaxHistory entries ignores addItem, so the index above then
    // names an older last entry and selecting it replaces the typed text. This puts the expression
    // back, and GetExpressionHistory can still save it as the current text.
    if (box->currentText() != expression)
        box->setEditText(expression);
    m_watch->Clear();
    m_watch->AddItem(expression);
    m_watch->ExpandTopLevel();
    // Cached values are dropped before the update, so that the refresh does not build on them.
    m_watch->ClearValueCache();
    m_watch->Update(0, 0);
    WidenCutColumns();
}

void CQuickWatchDialog::WidenCutColumns()
{
    // Fitted while the tree was empty, the columns are as wide as their
    // titles and would cut the texts ("48 Bytes"); value and location keep
    // their set widths, and no column gets narrower.
    QHeaderView* header = m_watch->GetHeader();
    if (!header)
        return;
    for (int column = 0; column < header->count(); ++column) {
        if (column == CSymbolsDataModel::COLUMN_VALUE || column == CSymbolsDataModel::COLUMN_LOCATION
            || header->isSectionHidden(column))
            continue;
        const int width = header->sectionSize(column);
        // Fitting may shrink a column, so the old width is put back if it was larger: 60 fitted to
        // 45 returns to 60, while 60 fitted to 90 stays at 90.
        m_watch->ResizeColumnToContents(column);
        if (header->sectionSize(column) < width)
            header->resizeSection(column, width);
    }
}

QStringList CQuickWatchDialog::GetExpressionHistory() const
{
    // The current text goes first, and removeDuplicates keeps first occurrences: a, b, c with c
    // current gives c, a, b. The next dialog therefore starts with the expression used last.
    QStringList history{form.comboBoxExpression->currentText()};
    for (int i = 0; i < form.comboBoxExpression->count(); ++i)
        history << form.comboBoxExpression->itemText(i);
    history.removeDuplicates();
    return history;
}

void CQuickWatchDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Lets pending events run for up to 10 ms before the expression is evaluated; user input stays
    // queued meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    AddExpressionToHistory(form.comboBoxExpression->currentText());
    form.comboBoxExpression->lineEdit()->selectAll();
    form.comboBoxExpression->setFocus();
    CenterWidgetOnParent(this);
}

bool CQuickWatchDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A key press in the tree refreshes the watch first, then the event continues on its normal
    // way.
    if (m_watch && m_watch->GetView() && watched == m_watch->GetView()->viewport()
        && event->type() == QEvent::KeyPress)
        m_watch->Update(0, 0);
    return CDialog::eventFilter(watched, event);
}

void CQuickWatchDialog::LoadSettings()
{
    const QStringList stored = GetAppSetting(QuickWatchGroups(), QStringLiteral("Expressions")).toStringList();
    for (const QString& expression : stored) {
        // The saved history can hold one entry more than the limit, as the current text may not be
        // in the list; the surplus at the end is dropped here.
        if (form.comboBoxExpression->count() >= kMaxHistory)
            break;
        form.comboBoxExpression->addItem(expression);
    }
    const int width = GetAppSetting(QuickWatchGroups(), QStringLiteral("Width"), 0).toInt();
    const int height = GetAppSetting(QuickWatchGroups(), QStringLiteral("Height"), 0).toInt();
    // Zero means that no size is stored, and the 487 by 332 from BuildForm stays.
    if (width != 0 && height != 0)
        resize(width, height);
    const QVariantList sizes = GetAppSetting(QuickWatchGroups(), QStringLiteral("ColumnSizes")).toList();
    if (QHeaderView* header = m_watch->GetHeader()) {
        // Bounded by both counts, so a stored list shorter or longer than the present columns is
        // harmless.
        for (int i = 0; i < sizes.size() && i < header->count(); ++i)
            header->resizeSection(i, sizes[i].toInt());
    }
}

void CQuickWatchDialog::SaveSettings()
{
    SetAppSetting(QuickWatchGroups(), QStringLiteral("Expressions"), GetExpressionHistory());
    SetAppSetting(QuickWatchGroups(), QStringLiteral("Width"), width());
    SetAppSetting(QuickWatchGroups(), QStringLiteral("Height"), height());
    QVariantList sizes;
    if (QHeaderView* header = m_watch->GetHeader()) {
        for (int i = 0; i < header->count(); ++i)
            sizes << header->sectionSize(i);
    }
    SetAppSetting(QuickWatchGroups(), QStringLiteral("ColumnSizes"), sizes);
}
