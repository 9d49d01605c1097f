/*
 * Builds the preferences window from two tables joined by page id and remembers which page was
 * last in view. The constructor collects the page contents in m_pages, turns each entry into a
 * stack widget, hands the ids to the editors on it and then reads the remembered page; selecting
 * that page waits for showEvent. From then on the tree drives the stack: an item's group and title
 * are looked up in kPreferencesTree, which gives the index to show. The destructor stores the
 * index in view. Ids are positions in m_pages, so the order of the page calls, the table's numbers
 * and kAppearancePage must change together.
 */
#include "dialogs/CPreferencesDialog.h"

#include "commands/ActionRegistry.h"
#include "dialogs/CSysVarsEditor.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CColorBox.h"
#include "ui/CFontBox.h"
#include "ui/CMessageBox.h"
#include "ui/WidgetHelpers.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kRecentPageKey = QStringLiteral("RecentPageID");
// These two are the ids of the group pages. Ids 1 to 13 belong to General and 15 to 18 to
// Appearance, and BuildForm tells the two kinds apart by comparing an id with kAppearancePage.
constexpr int kGeneralPage = 0;
constexpr int kAppearancePage = 14;

// One leaf of the tree. PageIdOfItem finds a row by the text of group and title together, so that
// pair must be unique: "Application" stands under both groups, as page 1 and as page 15.
struct PreferencesTreeRow {
    const char* group;
    const char* title;
    const char* icon;
    // Index into m_pages and the stack, which must name an existing page: "Timeline Window" has 13
    // because its page call is the fourteenth, counting from 0.
    int page;
};

// The tree's order, which differs from the stack's.
const PreferencesTreeRow kPreferencesTree[] = {
    {"General", "Application", "application-frame.png", 1},
    {"General", "Call Stack Window", "window-call-stack.png", 3},
    {"General", "Call Graph Window", "window-call-graph.png", 2},
    {"General", "Console Window", "window-console.png", 4},
    {"General", "Data Sampling Window", "window-symbol-trace.png", 5},
    {"General", "Disassembly Window", "window-disassembly.png", 6},
    {"General", "Functions Window", "window-functions.png", 7},
    {"General", "Instruction Trace Window", "window-instruction-trace.png", 8},
    {"General", "Power Sampling Window", "window-power-graph.png", 9},
    {"General", "Source Viewer", "window-source-files.png", 10},
    {"General", "Table Windows", "layout-header-3.png", 11},
    {"General", "Terminal Window", "terminal.png", 12},
    {"General", "Timeline Window", "window-timeline.png", 13},
    {"Appearance", "Application", "application-frame.png", 15},
    {"Appearance", "Disassembly Window", "window-disassembly.png", 16},
    {"Appearance", "Source Viewer", "window-source-files.png", 17},
    {"Appearance", "Table Windows", "layout-header-3.png", 18},
};

// Turns keys into variable indices in the order given, which becomes the row order on the page. A
// key whose index comes back negative is dropped without notice, so a misspelt key shows up as a
// missing row.
QList<int> PreferenceIds(std::initializer_list<const char*> keys)
{
    QList<int> ids;
    for (const char* key : keys) {
        const int index = SysVarIndex(FindSysVar(QString::fromLatin1(key)));
        if (index >= 0)
            ids << index;
    }
    return ids;
}

} // namespace

CPreferencesDialog::CPreferencesDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    // The order matters: Init walks m_pages to create and fill the stack, so the list must be
    // complete by then. The tree's signal is connected after Init, so building the tree switches
    // no page.
    BuildPages();
    Init();
    installEventFilter(this);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CPreferencesDialog::OnButtonCloseClicked);
    // A Close button has the reject role, so pressing it arrives through rejected.
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CPreferencesDialog::OnButtonCloseClicked);
    connect(ui.treeWidget, &QTreeWidget::currentItemChanged, this, &CPreferencesDialog::OnCurrentTreeItemChanged);
    ui.treeWidget->expandAll();
    // Must follow Init, because the settings path contains objectName(), which BuildForm sets.
    LoadState();
}

CPreferencesDialog::~CPreferencesDialog()
{
    // The child widgets are still alive in this destructor body, as Qt deletes them later in the
    // base class destructors, so the stack can still be asked for its index.
    SaveState();
}

void CPreferencesDialog::BuildPages()
{
    // Each call appends one page, and its place in the sequence is the page's id. A call inserted
    // in the middle shifts the ids after it, which would send tree rows and the remembered page to
    // the wrong place.
    const auto page = [this](const char* title, QList<int> sysVars, QList<int> colors = {}, QList<int> fonts = {}) {
        m_pages.append({QString::fromLatin1(title), std::move(sysVars), std::move(colors), std::move(fonts)});
    };
    // A group has no contents of its own, but its entry takes id 0 so that the pages after it
    // start at 1.
    page("General", {});
    // PREF_RESET_DIALOG_DNSA on this page acts as a one-time request: RunPreferencesDialog clears
    // it before the dialog opens and looks at it again afterwards.
    page("Application",
         PreferenceIds({"PREF_START_WITH_MOST_RECENT_PROJ", "PREF_SHOW_PROJECT_WARNINGS_DIALOG",
                        "PREF_SHOW_PROGBAR_WHILE_RUNNING", "PREF_DIALOG_SHOW_DNSA", "PREF_RESET_DIALOG_DNSA",
                        "PREF_SHOW_TOOLTIPS", "PREF_HEX_BLOCK_SEPARATOR", "PREF_DEC_BLOCK_SEPARATOR",
                        "PREF_BIN_BLOCK_SEPARATOR"}));
    page("Call Graph Window", PreferenceIds({"PREF_CG_GROUP_BY_ROOT_FUNCS"}));
    page("Call Stack Window",
         PreferenceIds({"PREF_CALLSTACK_LAYOUT", "PREF_CALLSTACK_DEPTH_LIMIT", "PREF_CALLSTACK_PARAM_NAMES",
                        "PREF_CALLSTACK_PARAM_VALUES", "PREF_CALLSTACK_PARAM_TYPES"}));
    page("Console Window", PreferenceIds({"PREF_SHOW_TIMESTAMPS_CONSOLE"}));
    page("Data Sampling Window", PreferenceIds({"PREF_DATA_SAMPLING_DATA_LIMIT"}));
    page("Disassembly Window",
         PreferenceIds({"PREF_SHOW_ASM_SOURCE", "PREF_SHOW_ASM_LABELS", "PREF_SHOW_BP_BAR_ASM",
                        "PREF_SHOW_EXEC_COUNTERS_ASM", "PREF_SHOW_ENCODINGS_ASM", "PREF_DASM_REG_NAME_FORMAT"}));
    page("Functions Window", PreferenceIds({"PREF_PREFIX_FUNC_CLASS_NAMES"}));
    page("Instruction Trace Window", PreferenceIds({"PREF_SHOW_ENCODINGS_ITRACE", "PREF_TIMESTAMP_FORMAT"}));
    page("Power Sampling Window", PreferenceIds({"PREF_MAX_POWER_SAMPLES"}));
    page("Source Viewer",
         PreferenceIds({"PREF_SHOW_BP_BAR_SRC", "PREF_SHOW_EXP_INDICATORS", "PREF_SHOW_EXEC_COUNTERS_SRC",
                        "PREF_SHOW_ENCODINGS_SRC", "PREF_LOCK_HEADER_BAR", "PREF_INDENT_INLINE_ASSEMBLY",
                        "PREF_RESTRICT_SRC_EDIT", "PREF_LINE_NUMBER_FREQ", "PREF_TAB_SPACING"}));
    page("Table Windows",
         PreferenceIds({"PREF_SHOW_CHAR_TEXT", "PREF_SHOW_SHORT_TEXT", "PREF_SHOW_INT_TEXT", "PREF_SHOW_CHAR_PTR_TEXT",
                        "PREF_SHOW_SHORT_PTR_TEXT", "PREF_SHOW_INT_PTR_TEXT", "PREF_FILTER_BARS_DISABLED",
                        "PREF_MAX_SYMBOL_MEMBERS", "PREF_HIDE_MEMBER_FUNCS", "PREF_RESIZE_COL_ON_EXPAND",
                        "PREF_RESIZE_COL_ON_COLLAPSE"}));
    page("Terminal Window",
         PreferenceIds({"PREF_TERMINAL_NO_CONTROL_CHARS", "PREF_TERMINAL_CLEAR_ON_RESET", "PREF_TERMINAL_DATA_LIMIT",
                        "PREF_TERMINAL_ZERO_TERM_INPUT", "PREF_TERMINAL_ECHO_INPUT", "PREF_TERMINAL_EOL_FORMAT"}));
    page("Timeline Window",
         PreferenceIds({"PREF_TIMELINE_CURSOR_LABELS", "PREF_TIMELINE_WHEEL_MODE", "PREF_TIMELINE_TIME_ORIGIN"}));
    // The fifteenth call, hence id 14, which must equal kAppearancePage. The pages after it carry
    // colours and fonts and leave the variable list empty.
    page("Appearance", {});
    page("Application", {},
         {COLOR_SELECTION_HIGHLIGHT, COLOR_SELECTION_HIGHLIGHT_TEXT, COLOR_PC_BACKTRACE, COLOR_LOGGING_ERROR,
          COLOR_LOGGING_WARNING, COLOR_LOGGING_SCRIPT, COLOR_LOGGING_INFO, COLOR_LOGGING_TRAXO,
          COLOR_EXEC_PROFILE_GOOD_INSTR, COLOR_EXEC_PROFILE_BAD_INSTR},
         {FONT_APP, FONT_APP_MONO});
    page("Disassembly Window", {},
         {COLOR_SYNTAX_IMMEDIATE, COLOR_SYNTAX_LABEL, COLOR_SYNTAX_MNEMONIC, COLOR_SYNTAX_REGISTER, COLOR_ASM_BACKG,
          COLOR_ASM_LABEL_BACKG},
         {FONT_ASM_CODE, FONT_EXEC_CNT_ASM});
    page("Source Viewer", {},
         {COLOR_SELECTION_SRC_VIEWER, COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE, COLOR_PC_ACTIVE,
          COLOR_PC_INACTIVE, COLOR_SYNTAX_KEYWORD, COLOR_SYNTAX_DIRECTIVE, COLOR_SYNTAX_STRING, COLOR_SYNTAX_COMMENT,
          COLOR_SYNTAX_TEXT},
         {FONT_SRC_CODE, FONT_LINE_NUMBERS, FONT_EXEC_CNT_SRC});
    page("Table Windows", {},
         {COLOR_CHANGE_LEVEL_1_BG, COLOR_CHANGE_LEVEL_2_BG, COLOR_CHANGE_LEVEL_3_BG, COLOR_CHANGE_LEVEL_1_FG,
          COLOR_CHANGE_LEVEL_2_FG, COLOR_CHANGE_LEVEL_3_FG, COLOR_TABLE_GRID_LINES, COLOR_PROGRESS_BAR_PROGRESS,
          COLOR_PROGRESS_BAR_REMAINING, COLOR_TABLE_FILTER_MATCH},
         {FONT_ITEM_NAME, FONT_ITEM_VALUE});
}

void CPreferencesDialog::BuildForm()
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowIcon(GetIcon(QStringLiteral("user--pencil.png")));
    setWindowModality(Qt::ApplicationModal);
    resize(749, 427);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(7);
    outer->setContentsMargins(9, 10, 9, 7);
    ui.splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(ui.splitter);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(ui.buttonBox);

    // QSplitter takes children in the order they are created, so the tree panel comes first and
    // lands on the left. The setSizes call in showEvent relies on this order.
    auto* treePanel = new QFrame(ui.splitter);
    treePanel->setObjectName(QStringLiteral("frameTree"));
    treePanel->setFrameShape(QFrame::StyledPanel);
    treePanel->setFrameShadow(QFrame::Sunken);
    treePanel->setAutoFillBackground(true);
    auto* treeLayout = new QGridLayout(treePanel);
    treeLayout->setSpacing(7);
    treeLayout->setContentsMargins(3, 3, 3, 3);
    ui.treeWidget = new QTreeWidget(treePanel);
    ui.treeWidget->setObjectName(QStringLiteral("treeWidget"));
    ui.treeWidget->setColumnCount(1);
    ui.treeWidget->setHeaderLabel(QStringLiteral("Preferences"));
    ui.treeWidget->setHeaderHidden(true);
    ui.treeWidget->setFrameShape(QFrame::NoFrame);
    ui.treeWidget->setIconSize(QSize(24, 24));
    ui.treeWidget->setTextElideMode(Qt::ElideRight);
    ui.treeWidget->setMinimumWidth(210);
    ui.treeWidget->setSortingEnabled(false);
    treeLayout->addWidget(ui.treeWidget, 0, 0);

    QTreeWidgetItem* groups[2] = {};
    groups[0] = new QTreeWidgetItem(ui.treeWidget, {QStringLiteral("General")});
    groups[0]->setIcon(0, GetIcon(QStringLiteral("gear.png")));
    groups[1] = new QTreeWidgetItem(ui.treeWidget, {QStringLiteral("Appearance")});
    groups[1]->setIcon(0, GetIcon(QStringLiteral("eye.png")));
    // The texts set here are what PageIdOfItem later compares with the table, so they must be the
    // table's strings unchanged. A group other than "General" ends up under Appearance.
    for (const PreferencesTreeRow& row : kPreferencesTree) {
        QTreeWidgetItem* parent = qstrcmp(row.group, "General") == 0 ? groups[0] : groups[1];
        auto* item = new QTreeWidgetItem(parent, {QString::fromLatin1(row.title)});
        item->setIcon(0, GetIcon(QString::fromLatin1(row.icon)));
    }

    auto* pagePanel = new QFrame(ui.splitter);
    pagePanel->setObjectName(QStringLiteral("framePages"));
    pagePanel->setFrameShape(QFrame::StyledPanel);
    pagePanel->setFrameShadow(QFrame::Sunken);
    auto* pageLayout = new QVBoxLayout(pagePanel);
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* titleBar = new QFrame(pagePanel);
    titleBar->setObjectName(QStringLiteral("frameTitle"));
    titleBar->setAutoFillBackground(true);
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setSpacing(7);
    titleLayout->setContentsMargins(25, 15, 11, 18);
    ui.labelIcon = new QLabel(titleBar);
    ui.labelIcon->setMargin(0);
    ui.labelIcon->setPixmap(GetIcon(QStringLiteral("gear.png")).pixmap(16, 16));
    ui.labelGroupTitle = new QLabel(titleBar);
    ui.labelSeparator = new QLabel(QStringLiteral("->"), titleBar);
    QFont courier(QStringLiteral("Courier"));
    ui.labelSeparator->setFont(courier);
    ui.labelPageTitle = new QLabel(titleBar);
    ui.labelPageTitle->setMargin(0);
    titleLayout->addWidget(ui.labelIcon);
    titleLayout->addWidget(ui.labelGroupTitle);
    titleLayout->addWidget(ui.labelSeparator);
    titleLayout->addWidget(ui.labelPageTitle, 1);
    pageLayout->addWidget(titleBar);

    ui.stackedWidget = new QStackedWidget(pagePanel);
    ui.stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    ui.stackedWidget->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(ui.stackedWidget, 1);
    // Every id gets a widget, even the two group pages, which stay empty. Leaving those out would
    // make the stack's indices run behind the page ids: page 15 would sit at index 13.
    for (int id = 0; id < m_pages.size(); ++id) {
        auto* pageWidget = new QWidget(ui.stackedWidget);
        const bool appearance = id > kAppearancePage;
        if (id != kGeneralPage && id != kAppearancePage) {
            auto* layout = new QVBoxLayout(pageWidget);
            if (appearance) {
                auto* frame = new QFrame(pageWidget);
                auto* frameLayout = new QVBoxLayout(frame);
                // The boxes and editors are created empty and are not kept in members; Init finds
                // them again by type below each page widget and fills them.
                auto* fonts = new CFontBox(frame);
                fonts->setTitle(QStringLiteral("Fonts"));
                fonts->setFlat(true);
                auto* colors = new CColorBox(frame);
                colors->setTitle(QStringLiteral("Colors"));
                colors->setFlat(true);
                frameLayout->addWidget(fonts);
                frameLayout->addWidget(colors);
                frameLayout->addStretch(1);
                layout->addWidget(frame);
            } else {
                layout->setContentsMargins(3, 0, 3, 3);
                layout->addWidget(new CSysVarsEditor(pageWidget));
            }
        }
        ui.stackedWidget->addWidget(pageWidget);
    }
    // Shows page 1 until a tree selection picks another; index 0 would be an empty group page.
    ui.stackedWidget->setCurrentIndex(1);
}

void CPreferencesDialog::Init()
{
    BuildForm();
    InitDialogStyle(this);
    LinkWidgetActions(this);
    ui.treeWidget->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The tree has no frame and sits 3 pixels inside its panel. Giving the panel the tree's base
    // colour makes that margin look like part of the tree; it shows because BuildForm turned on
    // the panel's background fill.
    if (QWidget* panel = ui.treeWidget->parentWidget()) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, ui.treeWidget->palette().color(QPalette::Base));
        panel->setPalette(palette);
    }
    for (int id = 0; id < m_pages.size(); ++id) {
        const PreferencesPage& page = m_pages[id];
        QWidget* pageWidget = ui.stackedWidget->widget(id);
        // A page holds either an editor or a font box and a colour box, so the loops that don't
        // apply find nothing. On the group pages all three do nothing.
        for (CSysVarsEditor* editor : pageWidget->findChildren<CSysVarsEditor*>()) {
            // Swaps the editor's default columns: the readable label takes the place of the key.
            // The hidden name column must stay filled, since the editor reads a row's variable
            // from it.
            editor->setColumnHidden(CSysVarsEditor::COLUMN_NAME, true);
            editor->setColumnHidden(CSysVarsEditor::COLUMN_DESCRIPTION, true);
            editor->setColumnHidden(CSysVarsEditor::COLUMN_PREFERENCE, false);
            editor->horizontalHeader()->setVisible(false);
            editor->SetVariables(page.sysVarIds);
            // Lets the value column take the width left over, in place of the interactive sizing
            // the editor starts with.
            editor->horizontalHeader()->setSectionResizeMode(CSysVarsEditor::COLUMN_VALUE, QHeaderView::Stretch);
        }
        for (CFontBox* fonts : pageWidget->findChildren<CFontBox*>())
            fonts->SetFonts(page.fontIds);
        for (CColorBox* colors : pageWidget->findChildren<CColorBox*>())
            colors->SetColors(page.colorIds);
    }
    setFocusProxy(ui.buttonBox);
}

// Maps a tree item to its page id by comparing the texts of the item and its parent with the
// table. "Source Viewer" gives 10 under General and 17 under Appearance. A null item, a group item
// or an unknown pair gives -1.
int CPreferencesDialog::PageIdOfItem(const QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return -1;
    const QString group = item->parent()->text(0);
    const QString title = item->text(0);
    for (const PreferencesTreeRow& row : kPreferencesTree) {
        if (group == QLatin1String(row.group) && title == QLatin1String(row.title))
            return row.page;
    }
    return -1;
}

// Walks the whole tree and returns the first item whose id matches. Ids 0 and 14 have no row in
// the table and give null. Don't pass -1: it is also the answer for group items, so the General
// group would match.
QTreeWidgetItem* CPreferencesDialog::FindPageItem(int pageId) const
{
    for (QTreeWidgetItemIterator it(ui.treeWidget); *it; ++it) {
        if (PageIdOfItem(*it) == pageId)
            return *it;
    }
    return nullptr;
}

void CPreferencesDialog::OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/)
{
    const int id = PageIdOfItem(current);
    // Selecting a group row, or having no current item, leaves the page and its title as they
    // were.
    if (id < 0)
        return;
    ui.stackedWidget->setCurrentIndex(id);
    UpdatePageTitle(current);
}

// Needs a non-null item, which the caller ensures by returning first on a negative id. The icon is
// set but hidden, so the bar reads like "General -> Application".
void CPreferencesDialog::UpdatePageTitle(QTreeWidgetItem* item)
{
    ui.labelGroupTitle->setText(item->parent() ? item->parent()->text(0) : QString());
    ui.labelPageTitle->setText(item->text(0));
    ui.labelSeparator->show();
    ui.labelIcon->setPixmap(item->icon(0).pixmap(16, 16));
    ui.labelIcon->hide();
}

void CPreferencesDialog::OnButtonCloseClicked()
{
    // Two different setters, told apart by case: SetResult is inherited through CDialog, setResult
    // is QDialog's own. Both are called before close.
    SetResult(QDialog::Accepted);
    setResult(QDialog::Accepted);
    close();
}

void CPreferencesDialog::OnApplicationFontChanged()
{
    close();
}

// The dialog is installed as its own filter and so sees the font change before its normal
// handling. Closing is enough, because RunPreferencesDialog builds a new dialog for each run.
// Returning false lets every event go on to its usual receiver.
bool CPreferencesDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The pages are laid out for the old application font.
    if (watched == this && event->type() == QEvent::ApplicationFontChange)
        OnApplicationFontChanged();
    return false;
}

// Measures the widest page title in the application font, with twelve zeros added to each as spare
// width. The result scales the whole window in showEvent.
int CPreferencesDialog::GetPageTitleWidth() const
{
    int widest = 0;
    for (const PreferencesPage& page : m_pages)
        widest = qMax(widest, GetTextWidth(FONT_APP, page.title + QStringLiteral("000000000000")));
    return widest;
}

void CPreferencesDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Selecting the item runs OnCurrentTreeItemChanged, which switches the stack and sets the
    // title. m_pageId keeps the value LoadState gave it, so showing the same dialog again goes
    // back to that page.
    if (QTreeWidgetItem* item = FindPageItem(int(m_pageId)))
        ui.treeWidget->setCurrentItem(item);
    ui.treeWidget->setFocus();
    const int w = GetPageTitleWidth();
    const int h = GetLineHeight(FONT_APP);
    // Replaces the size set in BuildForm by one that follows the font. With w = 200 and h = 16 the
    // window becomes 200 + 440 + 100 = 740 wide and 320 + 130 = 450 high, and the splitter gets
    // 200 and 440.
    resize(w + int(2.2 * w) + 100, 20 * h + 130);
    ui.splitter->setSizes({w, int(2.2 * w)});
    CenterWidgetOnParent(this);
}

void CPreferencesDialog::LoadState()
{
    // With nothing stored, the default -1 turns into 0xFFFFFFFF as an unsigned number, and the
    // next line maps that to page 1. Other values are taken unchecked; one without a tree row
    // makes showEvent skip its selection.
    const unsigned stored =
        GetAppSetting({QStringLiteral("AppData"), objectName()}, kRecentPageKey, -1).toUInt();
    m_pageId = stored == 0xFFFFFFFFu ? 1u : stored;
}

void CPreferencesDialog::SaveState()
{
    // Asks the stack rather than the tree, so a selected group row doesn't matter: the page still
    // in view is stored.
    const int shown = ui.stackedWidget ? ui.stackedWidget->currentIndex() : int(m_pageId);
    SetAppSetting({QStringLiteral("AppData"), objectName()}, kRecentPageKey, unsigned(shown));
}

void RunPreferencesDialog(QWidget* parent)
{
    SysVarSetValue(SysVarAt(PREF_RESET_DIALOG_DNSA), 0, false);
    {
        // The inner scope destroys the dialog, which saves its page, before the preference is
        // tested below.
        auto dialog = std::make_unique<CPreferencesDialog>(parent);
        // Page 15 is selected ahead of the show; showEvent then moves to the remembered page if
        // the tree has a row for it.
        if (QTreeWidgetItem* item = dialog->FindPageItem(15))
            dialog->ui.treeWidget->setCurrentItem(item);
        dialog->RunModal();
    }
    if (SysVarValue(SysVarAt(PREF_RESET_DIALOG_DNSA)) != 0)
        CMessageBox::ClearMessageTimeouts();
}
