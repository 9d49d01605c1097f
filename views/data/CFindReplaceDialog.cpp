/*
 * Lets the user search for text in the current document, the open documents or the project, either
 * match by match or as one listing of the matching lines. The form's widgets write into member
 * fields through signals, and the searches read those fields, so callers can also set them
 * directly. A single search walks the chosen scope from a file index and a position and reports
 * through MatchFound. A full search hands its documents to a CFindAllSearch and passes the outcome
 * to the results window when Finished arrives. Settings are loaded on construction and saved on
 * destruction. The dialog's place is kept as an anchor relative to its parent, so it follows that
 * window.
 */
#include "views/data/CFindReplaceDialog.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ConsoleInterpreter.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/SysVars.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CDockWindow.h"
#include "ui/CStatusBar.h"
#include "ui/WidgetHelpers.h"
#include "views/data/AnchorPoints.h"
#include "views/data/CFindResultsWindow.h"
#include "views/source/CSourceWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

// The one dialog, set by Instance and cleared by the destructor, so that a later Instance call
// makes a new one.
CFindReplaceDialog* g_findReplace = nullptr;

const QStringList kFindDialogGroup{QStringLiteral("AppData"), QStringLiteral("FindReplaceDialog")};

// The fallback is what a first start sees; LoadSettings relies on it for its defaults.
QVariant FindDialogSetting(const char* key, const QVariant& fallback)
{
    return GetAppSetting(kFindDialogGroup, QString::fromLatin1(key), fallback);
}

QCheckBox* FindDialogCheckBox(QWidget* parent, const char* name, const char* text)
{
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* FindDialogLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// The parent is fixed at the first call. With a null parent there is nothing to anchor to, and the
// dialog keeps whatever place it has.
CFindReplaceDialog* CFindReplaceDialog::Instance()
{
    if (!g_findReplace)
        g_findReplace = new CFindReplaceDialog(GetMainWindowWidget());
    return g_findReplace;
}

// Never creates the dialog, so callers must expect null.
CFindReplaceDialog* CFindReplaceDialog::ExistingInstance()
{
    return g_findReplace;
}

// The order matters: the form must exist before its signals are connected and its filters
// installed, and the settings must be loaded before they are shown in the widgets.
CFindReplaceDialog::CFindReplaceDialog(QWidget* parent) : CDialog(parent)
{
    BuildForm();
    InitDialogStyle(this);
    SetWidgetFontRecursive(this, GetApplicationFont(FONT_APP));
    setWindowTitle(QStringLiteral("Find In Files"));
    setFocusProxy(ui.comboBoxFindWhat);
    // The four buttons get the width of the widest one. This is measured after the font is set,
    // because the size hints depend on it.
    int width = 0;
    for (QPushButton* button : {ui.buttonFindPrev, ui.buttonFindNext, ui.buttonFindAll, ui.buttonClose})
        width = std::max(width, button->sizeHint().width());
    for (QPushButton* button : {ui.buttonFindPrev, ui.buttonFindNext, ui.buttonFindAll, ui.buttonClose})
        button->setMinimumWidth(width);
    // An editable combo box completes without regard to case by default, which would replace typed
    // text with a history entry that differs in case.
    if (QCompleter* completer = ui.comboBoxFindWhat->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
    ConnectSignals();
    // The source window may be made anew (tests do), so the match goes to
    // the one that exists when it is found.
    connect(this, &CFindReplaceDialog::MatchFound, this, [](const QString& path, QPoint position, int length) {
        if (CSourceWindow* source = CSourceWindow::ExistingInstance())
            source->SelectTextIn(path, position, length);
    });
    // The two toggles are labels and have no clicked signal, so their mouse presses are caught in
    // eventFilter. The combo box and its line edit are watched there for Return.
    ui.buttonFindOptions->installEventFilter(this);
    ui.buttonResultOptions->installEventFilter(this);
    ui.comboBoxFindWhat->installEventFilter(this);
    if (ui.comboBoxFindWhat->lineEdit())
        ui.comboBoxFindWhat->lineEdit()->installEventFilter(this);
    // The parent is watched for its moves, so that the dialog can move along with it.
    if (parent)
        parent->installEventFilter(this);
    LoadSettings();
    // -1 means that no file has been chosen yet; the first AdvanceToNextFile turns it into 0.
    m_fileIndex = -1;
    m_findPos = QPoint(0, 0);
    ApplySettingsToUi();
    UpdateOptionPanels();
}

// The settings are read from the combo box and the fields, so they are saved while the child
// widgets still exist; those go later, in the base class destructor.
CFindReplaceDialog::~CFindReplaceDialog()
{
    SaveSettings();
    delete m_search;
    if (g_findReplace == this)
        g_findReplace = nullptr;
}

// Builds the widgets in code. Object names are set because style sheets and lookups by name depend
// on them. No signal is connected yet, so default states set here do not reach the member fields.
void CFindReplaceDialog::BuildForm()
{
    setObjectName(QStringLiteral("FindReplaceDialog"));
    resize(322, 417);
    auto* outer = new QVBoxLayout(this);
    ui.tabWidget = new QTabWidget(this);
    ui.tabWidget->setObjectName(QStringLiteral("tabWidget"));
    ui.tabWidget->setDocumentMode(true);
    ui.tabWidget->setUsesScrollButtons(false);
    ui.tabWidget->setFocusPolicy(Qt::NoFocus);
    ui.tabFind = new QWidget(ui.tabWidget);
    ui.tabFind->setObjectName(QStringLiteral("tabFind"));
    auto* grid = new QGridLayout(ui.tabFind);
    int row = 0;
    ui.labelFindWhat = FindDialogLabel(ui.tabFind, "labelFindWhat", QStringLiteral("Find what:"));
    grid->addWidget(ui.labelFindWhat, row++, 0, 1, 2);
    ui.comboBoxFindWhat = new QComboBox(ui.tabFind);
    ui.comboBoxFindWhat->setObjectName(QStringLiteral("comboBoxFindWhat"));
    ui.comboBoxFindWhat->setEditable(true);
    // Return does not add the typed text to the list; AddToRunHistory does that once a search has
    // been made.
    ui.comboBoxFindWhat->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(ui.comboBoxFindWhat, row++, 0, 1, 2);
    ui.labelLookIn = FindDialogLabel(ui.tabFind, "labelLookIn", QStringLiteral("Look in:"));
    grid->addWidget(ui.labelLookIn, row++, 0, 1, 2);
    ui.comboBoxLookIn = new QComboBox(ui.tabFind);
    ui.comboBoxLookIn->setObjectName(QStringLiteral("comboBoxLookIn"));
    // The position in this list is what m_lookIn holds, what GetScope switches on and what the
    // settings store. Reordering the entries would change the meaning of saved values.
    ui.comboBoxLookIn->addItems(
        {QStringLiteral("Current Document"), QStringLiteral("All Open Documents"), QStringLiteral("Current Project")});
    grid->addWidget(ui.comboBoxLookIn, row++, 0, 1, 2);

    ui.buttonFindOptions = FindDialogLabel(ui.tabFind, "buttonFindOptions", QString());
    ui.labelFindOptions = FindDialogLabel(ui.tabFind, "labelFindOptions", QStringLiteral("Find Options"));
    // The row number advances with the second widget, so that the toggle and its caption share a
    // row.
    grid->addWidget(ui.buttonFindOptions, row, 0);
    grid->addWidget(ui.labelFindOptions, row++, 1);
    ui.frameFindOptions = new QFrame(ui.tabFind);
    ui.frameFindOptions->setObjectName(QStringLiteral("frameFindOptions"));
    auto* findOptions = new QVBoxLayout(ui.frameFindOptions);
    findOptions->setContentsMargins(16, 0, 0, 0);
    ui.checkBoxMatchCase = FindDialogCheckBox(ui.frameFindOptions, "checkBoxMatchCase", "Match Case");
    ui.checkBoxMatchWholeWord = FindDialogCheckBox(ui.frameFindOptions, "checkBoxMatchWholeWord", "Match Whole Word");
    ui.checkBoxSearchAsmCode =
        FindDialogCheckBox(ui.frameFindOptions, "checkBoxSearchAsmCode", "Search Inline Asembly Code");
    ui.checkBoxUseRegexp = FindDialogCheckBox(ui.frameFindOptions, "checkBoxUseRegexp", "Use Regular Expressions");
    for (QCheckBox* box : {ui.checkBoxMatchCase, ui.checkBoxMatchWholeWord, ui.checkBoxSearchAsmCode, ui.checkBoxUseRegexp})
        findOptions->addWidget(box);
    grid->addWidget(ui.frameFindOptions, row++, 0, 1, 2);

    ui.buttonResultOptions = FindDialogLabel(ui.tabFind, "buttonResultOptions", QString());
    ui.labelResultOptions = FindDialogLabel(ui.tabFind, "labelResultOptions", QStringLiteral("Result Options"));
    grid->addWidget(ui.buttonResultOptions, row, 0);
    grid->addWidget(ui.labelResultOptions, row++, 1);
    ui.frameResultOptions = new QFrame(ui.tabFind);
    ui.frameResultOptions->setObjectName(QStringLiteral("frameResultOptions"));
    auto* resultOptions = new QVBoxLayout(ui.frameResultOptions);
    resultOptions->setContentsMargins(16, 0, 0, 0);
    ui.checkBoxShowFilePaths = FindDialogCheckBox(ui.frameResultOptions, "checkBoxShowFilePaths", "Show Filepaths");
    ui.checkBoxShowFilePaths->setChecked(true);
    resultOptions->addWidget(ui.checkBoxShowFilePaths);
    grid->addWidget(ui.frameResultOptions, row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // An empty row below the last widget takes the spare height, which keeps the rows above
    // together at the top when a panel is folded.
    grid->setRowStretch(row, 1);
    ui.tabWidget->addTab(ui.tabFind, QStringLiteral("Find"));
    outer->addWidget(ui.tabWidget, 1);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    ui.frameButtons = new QFrame(this);
    ui.frameButtons->setObjectName(QStringLiteral("frameButtons"));
    auto* buttons = new QGridLayout(ui.frameButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    // With autoDefault off, a focused button does not become the default one, so Find All stays
    // the button that Return triggers.
    const auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), ui.frameButtons);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    ui.buttonFindPrev = button("buttonFindPrev", "Find &Prev");
    ui.buttonFindNext = button("buttonFindNext", "Find &Next");
    ui.buttonFindNext->setShortcut(QKeySequence(QStringLiteral("F3")));
    ui.buttonFindNext->setToolTip(QStringLiteral("Next match (F3)"));
    ui.buttonFindAll = button("buttonFindAll", "Find &All");
    ui.buttonFindAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    ui.buttonFindAll->setDefault(true);
    ui.buttonClose = button("buttonClose", "&Close");
    buttons->setColumnStretch(0, 1);
    buttons->addWidget(ui.buttonFindPrev, 0, 1);
    buttons->addWidget(ui.buttonFindNext, 0, 2);
    buttons->addWidget(ui.buttonFindAll, 0, 3);
    buttons->addWidget(ui.buttonClose, 1, 3);
    outer->addWidget(ui.frameButtons);

    setTabOrder(ui.comboBoxFindWhat, ui.comboBoxLookIn);
    setTabOrder(ui.comboBoxLookIn, ui.buttonFindPrev);
    setTabOrder(ui.buttonFindPrev, ui.buttonFindNext);
    setTabOrder(ui.buttonFindNext, ui.buttonFindAll);
    setTabOrder(ui.buttonFindAll, ui.buttonClose);
    setTabOrder(ui.buttonClose, ui.checkBoxMatchCase);
    setTabOrder(ui.checkBoxMatchCase, ui.checkBoxMatchWholeWord);
    setTabOrder(ui.checkBoxMatchWholeWord, ui.checkBoxSearchAsmCode);
    setTabOrder(ui.checkBoxSearchAsmCode, ui.checkBoxUseRegexp);
    setTabOrder(ui.checkBoxUseRegexp, ui.checkBoxShowFilePaths);
}

// Connects the widgets to the fields that the searches read. From here on, changing a widget in
// code also changes its field.
void CFindReplaceDialog::ConnectSignals()
{
    connect(ui.comboBoxFindWhat, &QComboBox::currentIndexChanged, this,
            &CFindReplaceDialog::OnComboboxFindWhatTextChanged);
    // Picking an entry and typing are reported by different signals, so both lead to the same
    // slot.
    if (ui.comboBoxFindWhat->lineEdit())
        connect(ui.comboBoxFindWhat->lineEdit(), &QLineEdit::textChanged, this,
                &CFindReplaceDialog::OnComboboxFindWhatTextChanged);
    connect(ui.comboBoxLookIn, &QComboBox::currentIndexChanged, this, &CFindReplaceDialog::OnComboboxLookInTextChanged);
    // Ties a check box to a bool member through a member pointer. Setting the box to the value the
    // member already has is harmless, which ApplySettingsToUi relies on.
    const auto option = [this](QCheckBox* box, bool CFindReplaceDialog::*flag) {
        connect(box, &QCheckBox::stateChanged, this, [this, box, flag] { this->*flag = box->isChecked(); });
    };
    option(ui.checkBoxMatchCase, &CFindReplaceDialog::m_matchCase);
    option(ui.checkBoxMatchWholeWord, &CFindReplaceDialog::m_wholeWord);
    option(ui.checkBoxSearchAsmCode, &CFindReplaceDialog::m_searchAsm);
    option(ui.checkBoxUseRegexp, &CFindReplaceDialog::m_useRegexp);
    option(ui.checkBoxShowFilePaths, &CFindReplaceDialog::m_showFilePaths);
    connect(ui.buttonFindNext, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindNextClicked);
    connect(ui.buttonFindPrev, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindPrevClicked);
    connect(ui.buttonFindAll, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindAllClicked);
    connect(ui.buttonClose, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonCloseClicked);
}

// ---------------------------------------------------------------- settings

void CFindReplaceDialog::LoadSettings()
{
    // The list can hold a text twice, since AddToRunHistory compares with this run's searches and
    // not with the loaded entries. Removing duplicates keeps the first, which is the more recent
    // one.
    QStringList history = FindDialogSetting("SearchHistory", QStringList()).toStringList();
    history.removeDuplicates();
    // Filling the combo box makes its first entry current and fires the text slot; the guard keeps
    // that entry from being taken as the search text.
    m_historyGuard = true;
    ui.comboBoxFindWhat->clear();
    ui.comboBoxFindWhat->addItems(history);
    m_historyGuard = false;
    ui.comboBoxFindWhat->setMinimumWidth(50);
    m_findOptionsVisible = FindDialogSetting("FindOptionsVisible", false).toBool();
    m_resultOptionsVisible = FindDialogSetting("ResultOptionsVisible", false).toBool();
    m_wholeWord = FindDialogSetting("MatchWholeWordChecked", false).toBool();
    m_searchAsm = FindDialogSetting("SearchInlineAsmCode", false).toBool();
    m_matchCase = FindDialogSetting("MatchCaseChecked", false).toBool();
    m_useRegexp = FindDialogSetting("UseRegexpChecked", false).toBool();
    m_showFilePaths = FindDialogSetting("ShowFilePaths", true).toBool();
    m_searchText = FindDialogSetting("FindWhatText", QString()).toString();
    m_lookIn = FindDialogSetting("LookInText", 0).toInt();
    m_anchorOffset = FindDialogSetting("AnchorOffset", QPointF(0, 0)).toPointF();
    m_anchor = FindDialogSetting("Anchor", 0).toInt();
}

// Writes the keys that LoadSettings reads; a key changed in one place must be changed in the
// other. The history is taken from the combo box, newest searches first.
void CFindReplaceDialog::SaveSettings() const
{
    QStringList history;
    for (int i = 0; i < ui.comboBoxFindWhat->count(); ++i)
        history.append(ui.comboBoxFindWhat->itemText(i));
    const auto set = [](const char* key, const QVariant& value) {
        SetAppSetting(kFindDialogGroup, QString::fromLatin1(key), value);
    };
    set("SearchHistory", history);
    set("FindOptionsVisible", m_findOptionsVisible);
    set("ResultOptionsVisible", m_resultOptionsVisible);
    set("MatchWholeWordChecked", m_wholeWord);
    set("SearchInlineAsmCode", m_searchAsm);
    set("MatchCaseChecked", m_matchCase);
    set("UseRegexpChecked", m_useRegexp);
    set("ShowFilePaths", m_showFilePaths);
    set("FindWhatText", m_searchText);
    set("LookInText", m_lookIn);
    set("AnchorOffset", m_anchorOffset);
    set("Anchor", m_anchor);
}

// Copies the fields into the widgets. FindAll calls it as well, because SetFindWhatText and
// SetSearchOptions change the fields without touching the form.
void CFindReplaceDialog::ApplySettingsToUi()
{
    ui.checkBoxMatchCase->setChecked(m_matchCase);
    ui.checkBoxMatchWholeWord->setChecked(m_wholeWord);
    ui.checkBoxSearchAsmCode->setChecked(m_searchAsm);
    ui.checkBoxUseRegexp->setChecked(m_useRegexp);
    ui.checkBoxShowFilePaths->setChecked(m_showFilePaths);
    // Setting the edit text runs the slot that writes m_searchText, so the value is held in a copy
    // and put back afterwards.
    const QString text = m_searchText;
    ui.comboBoxFindWhat->setEditText(text);
    m_searchText = text;
    // An index outside the list, such as one from a damaged setting, leaves the combo box as it
    // is.
    if (m_lookIn >= 0 && m_lookIn < ui.comboBoxLookIn->count())
        ui.comboBoxLookIn->setCurrentIndex(m_lookIn);
}

void CFindReplaceDialog::UpdateOptionPanels()
{
    ui.buttonFindOptions->setPixmap(
        GetPixmap(m_findOptionsVisible ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png")));
    ui.buttonResultOptions->setPixmap(
        GetPixmap(m_resultOptionsVisible ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png")));
    ui.frameFindOptions->setVisible(m_findOptionsVisible);
    ui.frameResultOptions->setVisible(m_resultOptionsVisible);
}

// ---------------------------------------------------------------- search state

void CFindReplaceDialog::SetCurrentDocument(const QString& path)
{
    m_currentDocs = {path};
}

void CFindReplaceDialog::SetOpenDocumentPaths(const QStringList& paths)
{
    m_openDocs = paths;
}

// A path listed twice would be searched twice and its matches reported twice, so duplicates are
// removed here.
void CFindReplaceDialog::SetProjectFilePaths(const QStringList& paths)
{
    m_projectFiles = paths;
    m_projectFiles.removeDuplicates();
}

// Setting the index that is already current sends no signal, so the field is assigned here as
// well.
void CFindReplaceDialog::SetLookIn(int index)
{
    ui.comboBoxLookIn->setCurrentIndex(index);
    m_lookIn = index;
}

void CFindReplaceDialog::SetFindWhatText(const QString& text)
{
    m_searchText = text;
}

// The wildcard option stands for the "Use Regular Expressions" box here. The widgets do not follow
// until ApplySettingsToUi runs.
void CFindReplaceDialog::SetSearchOptions(const FindOptions& options)
{
    m_matchCase = options.matchCase;
    m_wholeWord = options.wholeWord;
    m_useRegexp = options.wildcard;
}

// The inline assembly choice is not among these options: it affects which rows are fetched, not
// how the pattern matches.
FindOptions CFindReplaceDialog::GetSearchOptions() const
{
    return {m_matchCase, m_wholeWord, m_useRegexp, false};
}

// The paths the current "Look in" choice covers, in search order; m_fileIndex is an index into
// this list. An unknown choice gives an empty list, so nothing is searched.
QStringList CFindReplaceDialog::GetScope() const
{
    switch (m_lookIn) {
    case LOOK_IN_CURRENT_DOCUMENT:
        return m_currentDocs;
    case LOOK_IN_OPEN_DOCUMENTS:
        return m_openDocs;
    case LOOK_IN_PROJECT:
        return m_projectFiles;
    default:
        return {};
    }
}

// Gets a document's text from the first source that applies: the installed row source, then the
// source window, then the file on disk with tabs expanded by the tab setting.
QStringList CFindReplaceDialog::RowsOf(const QString& path) const
{
    if (m_rowsSource)
        return m_rowsSource(path, m_searchAsm);
    // No path stands for an empty document of one blank row, which lets FindNextInFiles start
    // without a chosen file.
    if (path.isEmpty())
        return {QString()};
    if (CSourceWindow* source = CSourceWindow::ExistingInstance())
        return source->GetDocTextLines(path, m_searchAsm);
    return ReadFileRows(path, int(SysVarValue(SysVarAt(PREF_TAB_SPACING))));
}

// Steps to the next file of the scope, wrapping round at the end: with 3 files, -1 becomes 0 and 2
// becomes 0. A backward search also takes the files in this order, but starts each one at its last
// row.
void CFindReplaceDialog::AdvanceToNextFile()
{
    const int n = int(GetScope().size());
    if (n <= 0)
        return;
    m_fileIndex = (m_fileIndex + 1) % n;
    // The remainder of a negative number is negative in C++: from -5 with 3 files, (-4) % 3 is -1,
    // and adding 3 gives 2.
    if (m_fileIndex < 0)
        m_fileIndex += n;
    if (!m_searchBackward) {
        m_findPos = QPoint(0, 0);
    } else {
        const QStringList rows = RowsOf(GetScope().at(m_fileIndex));
        // For a document without rows the row stays at 0 instead of becoming -1.
        m_findPos = QPoint(-1, std::max(0, int(rows.size()) - 1));
    }
}

// Returns the length of the next match, or 0 if there is none; m_fileIndex and m_findPos then tell
// where it is. A match of length 0 counts as none, so the search moves on.
int CFindReplaceDialog::FindNextInFiles(const QRegularExpression& pattern)
{
    const QStringList scope = GetScope();
    const int n = int(scope.size());
    // One attempt more than there are files, so that the starting file is searched again from its
    // far end. With 3 files and index 1 the order is 1, 2, 0, 1, which also finds a match on the
    // other side of the starting position.
    for (int attempt = 0; attempt <= n; ++attempt) {
        const QString path = m_fileIndex >= 0 && m_fileIndex < n ? scope.at(m_fileIndex) : QString();
        const int length = FindInRows(RowsOf(path), pattern, &m_findPos, m_searchBackward);
        if (length > 0)
            return length;
        AdvanceToNextFile();
    }
    return 0;
}

// Puts the search text at the top of the list, once per text and run. With guarded set, the text
// slot ignores the signals that the insertion causes.
void CFindReplaceDialog::AddToRunHistory(bool guarded)
{
    if (m_searchText.isEmpty() || m_runHistory.contains(m_searchText))
        return;
    m_runHistory.append(m_searchText);
    // Inserting at the top can change the current index and, without the guard, let the slot
    // overwrite m_searchText; the copy restores it in either case.
    const QString text = m_searchText;
    if (guarded)
        m_historyGuard = true;
    ui.comboBoxFindWhat->insertItem(0, text);
    m_historyGuard = false;
    m_searchText = text;
}

// Finds one match from the given position and announces it. An empty text repeats the last search
// text. A path outside the scope leaves the file index where the previous search put it.
void CFindReplaceDialog::FindInDocument(const QString& text, const QString& path, QPoint position)
{
    if (!text.isEmpty())
        m_searchText = text;
    if (m_searchText.isEmpty())
        return;
    const QStringList scope = GetScope();
    if (!path.isEmpty() && scope.contains(path))
        m_fileIndex = int(scope.indexOf(path));
    m_findPos = position;
    const int length = FindNextInFiles(BuildFindPattern(m_searchText, GetSearchOptions()));
    if (length <= 0) {
        // The catalogue is prepared before the record is read. The record's text has "%0" where
        // the search text goes.
        DiagPrepareCatalogue();
        const DiagRecord* record = DiagRecordAt(194);
        QString message = record ? QString::fromLatin1(record->displayText) : QString();
        message.replace(QStringLiteral("%0"), m_searchText);
        CStatusBar::Instance()->SetStatusMessage(message);
    } else {
        emit MatchFound(scope.value(m_fileIndex), m_findPos, length);
    }
    AddToRunHistory(true);
}

// The heading line of the results. Searching foo in the project with Match Case and Whole Word on
// and the other options off gives "Find all 'foo', Match Case, Whole Word, Current Project".
QString CFindReplaceDialog::GetFindAllTitle() const
{
    QString title = QStringLiteral("Find all '") + m_searchText + QLatin1Char('\'');
    if (m_matchCase)
        title += QStringLiteral(", Match Case");
    if (m_wholeWord)
        title += QStringLiteral(", Whole Word");
    if (m_searchAsm)
        title += QStringLiteral(", Include Inline Assembly Code");
    if (m_useRegexp)
        title += QStringLiteral(", Use Regexp");
    if (m_showFilePaths)
        title += QStringLiteral(", Show filepaths");
    return title + QStringLiteral(", ") + ui.comboBoxLookIn->itemText(m_lookIn);
}

// Starts a full search and returns before it is done; OnSearchFinished handles the outcome. The
// results window is cleared and given its heading first, so that the matches are listed below it.
void CFindReplaceDialog::FindAll()
{
    if (m_searchText.isEmpty())
        return;
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    results->SetShowFilePaths(m_showFilePaths);
    results->Clear();
    results->AppendTextLine(GetFindAllTitle());
    if (CDockWindow* dock = results->GetDock()) {
        dock->show();
        dock->raise();
    }
    // Focus goes to the results window, where Esc cancels the running search.
    results->setFocus();

    // Starts over from the first file, whatever a previous single search left behind.
    m_fileIndex = -1;
    m_findPos = QPoint(0, 0);
    ApplySettingsToUi();
    AdvanceToNextFile();

    // Documents a window holds are taken as it shows them; the worker reads
    // the others from disk.
    CSourceWindow* source = CSourceWindow::ExistingInstance();
    // The rows of open documents are collected here, before the worker starts, so it searches
    // their text as it is now, unsaved edits included.
    QList<CFindAllSearch::Document> documents;
    for (const QString& path : GetScope()) {
        CFindAllSearch::Document document;
        document.path = path;
        if (m_rowsSource) {
            document.rows = m_rowsSource(path, m_searchAsm);
            document.hasRows = true;
        } else if (source && source->IsDocumentOpen(path)) {
            document.rows = source->GetDocTextLines(path, m_searchAsm, &document.lineNumbers);
            document.hasRows = true;
        }
        documents.append(std::move(document));
    }
    // One search at a time: an earlier one still held is destroyed before the new one takes its
    // place.
    delete m_search;
    auto* search = new CFindAllSearch(std::move(documents), BuildFindPattern(m_searchText, GetSearchOptions()),
                                      int(SysVarValue(SysVarAt(PREF_TAB_SPACING))), this);
    m_search = search;
    results->SetRunningSearch(search);
    CStatusBar* status = CStatusBar::Instance();
    status->SetProgressMessage(QStringLiteral("Searching ") + QString::number(search->DocumentCount())
                               + QStringLiteral(" files... (Esc in Find Results cancels)"));
    // The maximum is at least 1, so that an empty scope does not give a range of 0 to 0.
    status->StartProgress(0, std::max(1, search->DocumentCount()));
    // A cancel made through the status bar is noticed at the next progress report, not at once.
    // Both connections are made before Start, so no signal is missed.
    connect(search, &CFindAllSearch::Progress, this, [search](int done, int) {
        CStatusBar* bar = CStatusBar::Instance();
        bar->SetProgressValue(done);
        if (bar->WasCanceled())
            search->Cancel();
    });
    connect(search, &CFindAllSearch::Finished, this,
            [this, search](bool cancelled) { OnSearchFinished(search, cancelled); });
    search->Start();
    AddToRunHistory(false);
}

// Moves the matches from the search to the results window and lets go of the search. A cancelled
// search delivers what it had found so far.
void CFindReplaceDialog::OnSearchFinished(CFindAllSearch* search, bool cancelled)
{
    CStatusBar::Instance()->EndProgress();
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    QList<FindResult> found = search->TakeResults();
    // The count is taken first, because the list is moved away in the next step and the closing
    // lines still need it.
    const int count = int(found.size());
    results->AddResults(std::move(found));
    results->SetRunningSearch(nullptr);
    // The field is cleared only if it still refers to this search and not to a newer one.
    if (m_search == search)
        m_search = nullptr;
    // Deleted later, since this runs from a signal of the search itself.
    search->deleteLater();
    // The lines are listed in slices; the count follows them (a new search
    // that clears the window first ends the listing without it).
    results->ListResults([dialog = QPointer<CFindReplaceDialog>(this), count, cancelled](bool listed) {
        if (listed) {
            CFindResultsWindow* window = CFindResultsWindow::Instance();
            window->AppendTextLine(QStringLiteral("Matching Lines: ") + QString::number(count));
            if (cancelled)
                window->AppendTextLine(QStringLiteral("Search cancelled after ") + QString::number(count)
                                       + QStringLiteral(" matches"));
        }
        // The dialog may be gone by the time the listing ends, so it is reached through a
        // QPointer. The signal is sent even when the listing was cut short.
        if (dialog)
            emit dialog->FindAllFinished(count, cancelled);
    });
}

// ---------------------------------------------------------------- window

void CFindReplaceDialog::ShowDialog()
{
    // Set before show(), because moveEvent measures from this moment and can run during the
    // showing.
    m_showTime = QDateTime::currentMSecsSinceEpoch();
    show();
    raise();
    activateWindow();
}

void CFindReplaceDialog::OnComboboxFindWhatTextChanged()
{
    if (!m_historyGuard)
        m_searchText = ui.comboBoxFindWhat->currentText();
}

void CFindReplaceDialog::OnComboboxFindWhatReturnPressed()
{
    FindAllAndClose();
}

void CFindReplaceDialog::OnComboboxLookInTextChanged()
{
    m_lookIn = ui.comboBoxLookIn->currentIndex();
}

void CFindReplaceDialog::OnButtonFindOptionsClicked()
{
    m_findOptionsVisible = !m_findOptionsVisible;
    UpdateOptionPanels();
}

void CFindReplaceDialog::OnButtonResultOptionsClicked()
{
    m_resultOptionsVisible = !m_resultOptionsVisible;
    UpdateOptionPanels();
}

// Next and Prev run as commands instead of searching here, so the buttons take the same path as
// the commands issued elsewhere.
void CFindReplaceDialog::OnButtonFindNextClicked()
{
    ExecuteCommand(CommandId::SrcFindNext);
}

void CFindReplaceDialog::OnButtonFindPrevClicked()
{
    ExecuteCommand(CommandId::SrcFindPrev);
}

void CFindReplaceDialog::OnButtonFindAllClicked()
{
    FindAllAndClose();
}

void CFindReplaceDialog::OnButtonCloseClicked()
{
    StoreAnchor();
    close();
}

void CFindReplaceDialog::FindAllAndClose()
{
    // The console records what was searched: the text typed here, not the
    // one the dialog opened with.
    if (!m_searchText.isEmpty())
        EchoCommand(FormatCommandCallWith(CommandId::FindTextInFiles, {m_searchText}), false, 0);
    // The search itself runs on a worker; the results window shows its end.
    FindAll();
    // The place is read while the dialog is still shown. With an empty search text no search
    // starts, but the dialog closes all the same.
    StoreAnchor();
    close();
}

// Remembers the dialog's place as the nearest reference point and a fraction of the parent's size.
// In a parent of 1000 by 800, a dialog of 300 by 400 at (700, 100) has its top-right corner
// nearest, 100 away, so the anchor is 1 and the offset (0, 0.125).
void CFindReplaceDialog::StoreAnchor()
{
    QWidget* main = parentWidget();
    if (!main)
        return;
    const QRect mainRect = main->rect();
    // Both rectangles must be in the parent's coordinates for the distances to mean anything; the
    // frame's position is global until it is mapped.
    const QRect frame(main->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
    const int best = NearestAnchorKind(frame, mainRect);
    m_anchor = best;
    const QPoint delta = AnchorPointOf(frame, best) - AnchorPointOf(mainRect, best);
    // A parent without width or height would mean a division by zero; that part of the offset then
    // keeps its former value.
    if (mainRect.width() > 0)
        m_anchorOffset.setX(double(delta.x()) / mainRect.width());
    if (mainRect.height() > 0)
        m_anchorOffset.setY(double(delta.y()) / mainRect.height());
}

// The inverse of StoreAnchor, in the parent's coordinates, so callers map it to global ones. With
// anchor 1 and offset (0, 0.125), a parent widened to 1200 by 800 gives (1199, 100); taking off
// the dialog's own corner (299, 0) leaves (900, 100), still at the right edge.
QPoint CFindReplaceDialog::GetAnchoredPosition() const
{
    QWidget* main = parentWidget();
    if (!main)
        return pos();
    const QRect mainRect = main->rect();
    const QRect frame = frameGeometry();
    QPointF p = AnchorPointOf(mainRect, m_anchor);
    p += QPointF(mainRect.width() * m_anchorOffset.x(), mainRect.height() * m_anchorOffset.y());
    const QRect local(QPoint(0, 0), frame.size());
    p -= AnchorPointOf(local, m_anchor);
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// Handles three things: presses on the toggle labels, moves of the parent, and Return in the
// watched input widgets.
bool CFindReplaceDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui.buttonFindOptions)
            OnButtonFindOptionsClicked();
        else if (watched == ui.buttonResultOptions)
            OnButtonResultOptionsClicked();
    }
    QWidget* main = parentWidget();
    if (watched == main && event->type() == QEvent::Move && isVisible()) {
        const QPoint target = GetAnchoredPosition();
        // The dialog follows only if it would still overlap the parent; otherwise it stays where
        // it is.
        if (QRect(target, frameGeometry().size()).intersects(main->rect()))
            move(main->mapToGlobal(target));
    }
    // Keys that reach the parent are left alone, so Return in the main window does not start a
    // search.
    if (watched != main && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FindAllAndClose();
            // The key is consumed, so that it does not go on to the default button and start the
            // search a second time.
            return true;
        }
    }
    return CDialog::eventFilter(watched, event);
}

void CFindReplaceDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    QWidget* main = parentWidget();
    if (main) {
        // An offset of (0, 0) is the default of the settings and is treated as no stored place, so
        // the dialog is centred on its parent.
        if (m_anchorOffset == QPointF(0, 0))
            CenterWidgetOnWidget(this, main);
        else
            move(main->mapToGlobal(GetAnchoredPosition()));
    }
    // With the old text selected, typing replaces it.
    if (QLineEdit* edit = ui.comboBoxFindWhat->lineEdit())
        edit->selectAll();
    ui.comboBoxFindWhat->setFocus();
    ui.comboBoxFindWhat->setMinimumWidth(40);
}

void CFindReplaceDialog::moveEvent(QMoveEvent* event)
{
    CDialog::moveEvent(event);
    // Moves in the first second after ShowDialog are not stored, since showing the window causes
    // moves of its own and these would replace the remembered place.
    if (QDateTime::currentMSecsSinceEpoch() - m_showTime > 1000)
        StoreAnchor();
}
