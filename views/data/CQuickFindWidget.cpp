// The search side of the quick find popup: modes, candidates, the pattern,
// the current row, preview, next/previous, acceptance and cancel.
#include "views/data/CQuickFindWidget.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ConsoleInterpreter.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/CStringHelpers.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"
#include "symbols/SourceLocation.h"
#include "target/CDevice.h"
#include "ui/AppFonts.h"
#include "ui/CListView.h"
#include "views/data/CFindReplaceDialog.h"
#include "views/source/CSourceWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStringListModel>
#include <QToolButton>

#include <algorithm>

namespace {

// Points to the popup constructed last and does not own it.
CQuickFindWidget* g_liveQuickFind = nullptr;

// Orders by the lower-cased key; equal keys come in the reverse of their
// given order.
template <typename T, typename Key>
QList<T> SortedReversingTies(const QList<T>& items, Key key)
{
    // Reversing first and then sorting stably is what turns ties around: X(foo), Y(bar), Z(foo)
    // become Z, Y, X and then Y, Z, X. Lower-casing is left to the key function.
    QList<T> reversed(items.crbegin(), items.crend());
    std::stable_sort(reversed.begin(), reversed.end(),
                     [&key](const T& a, const T& b) { return key(a) < key(b); });
    return reversed;
}

} // namespace

CQuickFindWidget::Shared& CQuickFindWidget::State()
{
    // Lives until the program ends, so the mode outlasts a popup, while the constructor resets the
    // pattern, its text and the case setting.
    static Shared shared;
    return shared;
}

CQuickFindWidget* CQuickFindWidget::LiveInstance()
{
    return g_liveQuickFind;
}

QString CQuickFindWidget::GetModeName(QUICK_FIND_MODES mode)
{
    switch (mode) {
    case QUICK_FIND_FUNCTION:
        return QStringLiteral("Function");
    case QUICK_FIND_GLOBAL_DATA:
        return QStringLiteral("Global Data");
    case QUICK_FIND_SOURCE_FILE:
        return QStringLiteral("Source File");
    case QUICK_FIND_TEXT:
        return QStringLiteral("Text");
    default:
        return {};
    }
}

// The order matters: InitUi makes the widgets that ConnectSignals connects, and SetMode needs
// both, since it fills the list and reports the current match. The popup is still hidden here, so
// EmitCurrentMatch sends nothing.
CQuickFindWidget::CQuickFindWidget(QUICK_FIND_MODES mode) : CDockablePopup(nullptr, Qt::Popup)
{
    State().pattern = QRegularExpression();
    State().patternText.clear();
    State().caseSensitive = true;
    g_liveQuickFind = this;
    InitUi();
    ConnectSignals();
    LoadSettings();
    SetMode(mode);
    // One stored dimension is enough to resize, and each is raised to the minimum: a stored 0 x
    // 300 with a minimum of 200 x 100 gives 200 x 300.
    if (m_size.width() > 0 || m_size.height() > 0)
        resize(std::max(m_size.width(), minimumSizeHint().width()), std::max(m_size.height(), minimumSizeHint().height()));
    m_constructed = true;
}

CQuickFindWidget::~CQuickFindWidget()
{
    // A newer popup may have registered itself already, and its pointer must survive the end of
    // this one.
    if (g_liveQuickFind == this)
        g_liveQuickFind = nullptr;
    SaveSettings(true);
}

void CQuickFindWidget::ConnectSignals()
{
    connect(ui.listView, &QAbstractItemView::activated, this, &CQuickFindWidget::OnMatchListItemActivated);
    connect(ui.listWidgetContext, &QAbstractItemView::activated, this, &CQuickFindWidget::OnMatchListItemActivated);
    connect(ui.lineEdit, &QLineEdit::returnPressed, this, &CQuickFindWidget::OnLineEditReturnPressed);
    connect(ui.lineEdit, &QLineEdit::textChanged, this, &CQuickFindWidget::OnLineEditTextChanged);
    connect(ui.buttonFindFunc, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindFuncPressed);
    connect(ui.buttonFindGlobalData, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindGlobalDataPressed);
    connect(ui.buttonFindSrcFile, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindSrcFilePressed);
    connect(ui.buttonFindText, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindTextPressed);
    connect(ui.buttonFindNext, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindNextPressed);
    connect(ui.buttonFindPrev, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindPrevPressed);
    connect(ui.buttonShowMatches, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonMatchListToggled);
    connect(ui.buttonShowCurrentMatch, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonCurrentMatchToggled);
    for (QToolButton* button : {ui.buttonMatchCase, ui.buttonMatchWord, ui.buttonUseRegexp})
        connect(button, &QToolButton::toggled, this, &CQuickFindWidget::OnSearchSettingChanged);
    connect(ui.buttonSearchInlineAsm, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonSearchInlineAsmToggled);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &CQuickFindWidget::OnDataLayoutChanged);
    // The list needs its model before this point, because setting a model on a view installs a new
    // selection model and this connection would stay with the old one.
    connect(ui.listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CQuickFindWidget::OnMatchListSelectionChanged);
    // The source window may be made anew, so the match goes to the one that
    // exists then (made when missing).
    connect(this, &CQuickFindWidget::MatchSelected, this, [](const QString& path, QPoint position, int length) {
        CSourceWindow::Instance()->SelectTextIn(path, position, length);
    });
    ui.lineEdit->installEventFilter(this);
}

QString CQuickFindWidget::ActiveDocumentPath() const
{
    // Asks for an existing source window without making one; the path is empty if there is none.
    CSourceWindow* source = CSourceWindow::ExistingInstance();
    return source ? source->GetActiveFile().path : QString();
}

// ---------------------------------------------------------------- pattern and candidates

void CQuickFindWidget::UpdatePattern()
{
    // Takes the pattern from the text field and the option buttons into the shared state. It must
    // run before the text rows are built, because CountLineMatches counts with this pattern.
    Shared& state = State();
    FindOptions options;
    options.matchCase = ui.buttonMatchCase->isChecked();
    options.wholeWord = ui.buttonMatchWord->isChecked();
    options.wildcard = ui.buttonUseRegexp->isChecked();
    options.minimal = true;
    const QString text = ui.lineEdit->text();
    state.patternText = FindPatternText(text, options);
    state.caseSensitive = options.matchCase;
    // Empty text gives an empty expression, which CountLineMatches treats as no search, with one
    // row for each line.
    state.pattern = text.isEmpty() ? QRegularExpression() : BuildFindPattern(text, options);
}

void CQuickFindWidget::RebuildCandidates()
{
    // The candidates run parallel to other lists: to m_symbols in the symbol modes, to
    // m_sourcePaths for files and to searchStarts for text. A row number from the candidate model
    // indexes them, so they must be rebuilt together.
    m_candidates.clear();
    m_symbols.clear();
    switch (State().mode) {
    case QUICK_FIND_FUNCTION:
    case QUICK_FIND_GLOBAL_DATA:
        BuildSymbolList();
        break;
    case QUICK_FIND_SOURCE_FILE:
        // SetSourceFiles prepared these names, so switching to this mode needs no new sorting.
        m_candidates = m_sourceNames;
        break;
    case QUICK_FIND_TEXT:
        ReadDocumentLines();
        break;
    default:
        break;
    }
    m_candidateModel->setStringList(m_candidates);
    UpdateItemSizeHint();
}

void CQuickFindWidget::BuildSymbolList()
{
    QMutexLocker lock(&SymbolLayerMutex);
    const SymbolHandleList handles =
        State().mode == QUICK_FIND_FUNCTION ? GetFunctionList() : GetGlobalVariableList();
    // Each display name is fetched once and then looked up, as the sort asks for the keys many
    // times.
    QHash<ELF_SYM_HANDLE, QString> names;
    for (const ELF_SYM_HANDLE handle : handles)
        names.insert(handle, GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN));
    m_symbols = SortedReversingTies(handles, [&names](ELF_SYM_HANDLE h) { return names.value(h).toLower(); });
    for (const ELF_SYM_HANDLE handle : std::as_const(m_symbols)) {
        const QString name = names.value(handle);
        const QString scope = GetSymbolScopeName(handle);
        // The scope is added where a search for the name finds more than one symbol, so that equal
        // names can be told apart in the list.
        if (!scope.isEmpty() && FindSymbolsByName(name, true, true, false, false, false).size() > 1)
            m_candidates.append(name + QLatin1Char(' ') + Parenthesize(scope));
        else
            m_candidates.append(name);
    }
}

void CQuickFindWidget::SetSourceFiles(const QStringList& paths)
{
    QStringList cleaned;
    for (const QString& path : paths)
        cleaned.append(CleanPath(path));
    // Files whose lower-cased names are equal end up side by side, and the twin test below looks
    // just at the two neighbours.
    m_sourcePaths = SortedReversingTies(cleaned, [](const QString& p) { return FileNameOfPath(p).toLower(); });
    m_sourceNames.clear();
    for (int i = 0; i < m_sourcePaths.size(); ++i) {
        const QString name = FileNameOfPath(m_sourcePaths.at(i));
        const bool twin = (i > 0 && FileNameOfPath(m_sourcePaths.at(i - 1)) == name)
                          || (i + 1 < m_sourcePaths.size() && FileNameOfPath(m_sourcePaths.at(i + 1)) == name);
        m_sourceNames.append(twin ? name + QLatin1Char(' ') + Parenthesize(DirectoryOfPath(m_sourcePaths.at(i))) : name);
    }
    RebuildCandidates();
}

void CQuickFindWidget::ReadDocumentLines()
{
    m_documentLines.clear();
    m_indentation.clear();
    CSourceWindow* source = CSourceWindow::ExistingInstance();
    const QString path = ActiveDocumentPath();
    // Without a source window or an active file the document counts as a single empty line.
    const QStringList rows = source && !path.isEmpty()
                                 ? source->GetDocTextLines(path, ui.buttonSearchInlineAsm->isChecked())
                                 : QStringList{QString()};
    for (const QString& row : rows) {
        const QString trimmed = row.trimmed();
        m_documentLines.append(trimmed);
        // The length of the white space cut from the front, which GetMatchPosition adds back to
        // columns found in the trimmed text.
        m_indentation.append(trimmed.isEmpty() ? 0 : std::max(0, int(row.indexOf(trimmed))));
    }
    CountLineMatches();
    for (int i = 0; i < m_documentLines.size(); ++i) {
        // A line is listed once for each match and at least once, so each candidate row has its
        // own entry in searchStarts.
        for (int n = std::max(1, m_occurrences.at(i)); n > 0; --n)
            m_candidates.append(m_documentLines.at(i));
    }
}

void CQuickFindWidget::CountLineMatches()
{
    // Records for each future row where its search begins, not where the match lies; searching
    // again from there finds the same match. For "a" in "banana" the matches at 1, 3 and 5 give
    // the starts 0, 2 and 4 and a count of 3.
    Shared& state = State();
    m_occurrences.clear();
    state.searchStarts.clear();
    for (const QString& line : std::as_const(m_documentLines)) {
        int count = 0;
        int from = 0;
        int length = 0;
        // With no pattern the line has no occurrences but still gets one start, to match its one
        // row.
        if (state.pattern.pattern().isEmpty()) {
            state.searchStarts.append(0);
            m_occurrences.append(0);
            continue;
        }
        // The next search begins one character after the start of the last match, so overlapping
        // matches count too: "aa" occurs three times in "aaaa".
        for (int pos; (pos = FindInRow(state.pattern, line, from, &length)) >= 0 && pos < line.size() + 1;
             from = pos + 1) {
            ++count;
            state.searchStarts.append(from);
            // An empty match at the end of the line is counted once, and the search stops there.
            if (pos >= line.size())
                break;
        }
        // A line without a match is still listed as one row and needs a start to keep the lists
        // parallel.
        if (count == 0)
            state.searchStarts.append(0);
        m_occurrences.append(count);
    }
}

// ---------------------------------------------------------------- rows and matches

int CQuickFindWidget::LineOfRow(int row) const
{
    if (row < 0)
        return -1;
    int sum = 0;
    for (int line = 0; line < m_occurrences.size(); ++line) {
        sum += std::max(1, m_occurrences.at(line));
        if (sum > row)
            return line;
    }
    return int(m_occurrences.size()) - 1;
}

QPoint CQuickFindWidget::GetMatchPosition(int row) const
{
    const Shared& state = State();
    // A negative row stands for the current one. The proxy filters and sorts, so its row is mapped
    // back before it can index the candidates.
    QModelIndex index = row < 0 ? ui.listView->currentIndex() : m_proxy->index(row, 0);
    const int r = index.isValid() ? m_proxy->mapToSource(index).row() : -1;
    const QString text = m_candidates.value(r);
    const int start = state.searchStarts.value(r, 0);
    int column = r < 0 ? -1 : FindInRow(state.pattern, text, start, nullptr);
    // Outside text mode y is the candidate row, which the activation methods use to index
    // m_symbols or m_sourcePaths; in text mode it is the document line.
    if (state.mode != QUICK_FIND_TEXT)
        return QPoint(column, r);
    const int line = LineOfRow(r);
    // The search ran on the trimmed text: "1" is at column 4 of "x = 1;", and an indentation of 4
    // makes it 8. A column of -1 stays as it is.
    if (line >= 0 && line < m_indentation.size() && column >= 0)
        column += m_indentation.at(line);
    return QPoint(column, line);
}

void CQuickFindWidget::OnDataLayoutChanged()
{
    const int n = m_proxy->rowCount();
    if (State().mode == QUICK_FIND_TEXT) {
        int chosen = -1;
        for (int row = 0; row < n; ++row) {
            const QPoint p = GetMatchPosition(row);
            if (p.y() > m_caretAtOpening.y() || (p.y() == m_caretAtOpening.y() && p.x() >= m_caretAtOpening.x())) {
                chosen = row;
                break;
            }
        }
        // With no match after the caret, the row at the top of the view is used.
        QModelIndex index = chosen >= 0 ? m_proxy->index(chosen, 0) : ui.listView->indexAt(QPoint(0, 0));
        if (index.isValid()) {
            ui.listView->setCurrentIndex(index);
            ui.listView->scrollTo(index, QAbstractItemView::PositionAtTop);
        }
        return;
    }
    QModelIndex index = ui.listView->indexAt(QPoint(0, 0));
    // The view may have no row at its top corner, so the first row stands in.
    if (!index.isValid() && n > 0)
        index = m_proxy->index(0, 0);
    if (index.isValid() && index != ui.listView->currentIndex())
        ui.listView->setCurrentIndex(index);
}

void CQuickFindWidget::OnMatchListSelectionChanged()
{
    // The match is stored first because the two calls that report it and fill the context list
    // read it from there.
    m_currentMatch = GetMatchPosition(-1);
    State().currentMatchColumn = m_currentMatch.x();
    EmitCurrentMatch();
    UpdateMatchInfo();
    UpdateContextList();
}

void CQuickFindWidget::EmitCurrentMatch()
{
    // Nothing is reported from a hidden popup, so the source view does not move while the
    // constructor sets the mode.
    if (!isVisible() || State().mode != QUICK_FIND_TEXT)
        return;
    const QString file = ActiveDocumentPath();
    int length = 0;
    const int row = m_proxy->mapToSource(ui.listView->currentIndex()).row();
    const QString text = m_candidates.value(row);
    if (row >= 0)
        FindInRow(State().pattern, text, State().searchStarts.value(row, 0), &length);
    // Without a match the caret returns to where it was when the popup opened, with nothing
    // selected.
    if (length <= 0 || m_currentMatch.x() < 0)
        emit MatchSelected(file, m_caretAtOpening, 0);
    else
        emit MatchSelected(file, m_currentMatch, length);
}

void CQuickFindWidget::UpdateMatchInfo()
{
    const int n = m_proxy->rowCount();
    // An invalid index has row -1, so a list without a current row reads "0 of 5".
    const int k = ui.listView->currentIndex().row() + 1;
    ui.labelMatchInfo->setText(n == 0 ? QStringLiteral("No Matches")
                                      : QString::number(k) + QStringLiteral(" of ") + QString::number(n));
}

void CQuickFindWidget::UpdateContextList()
{
    if (State().mode != QUICK_FIND_TEXT)
        return;
    ui.listWidgetContext->clear();
    const int line = m_currentMatch.y();
    if (line < 0)
        return;
    for (int l = line - 4; l <= line + 4; ++l) {
        const bool inside = l >= 0 && l < m_documentLines.size();
        ui.listWidgetContext->addItem(inside ? QString::fromLatin1(BlankString(m_indentation.at(l))) + m_documentLines.at(l)
                                             : QString());
    }
    const int charWidth = QFontMetrics(GetApplicationFont(FONT_SRC_CODE)).horizontalAdvance(QLatin1Char('0'));
    // Puts the matching column in the middle: column 80 at 8 pixels in a list 400 wide gives 440.
    // The scroll bar limits values outside its range, so a match near the left edge leaves it at
    // its minimum.
    ui.listWidgetContext->horizontalScrollBar()->setValue(m_currentMatch.x() * charWidth
                                                          - ui.listWidgetContext->width() / 2);
    ui.listWidgetContext->setCurrentRow(4);
}

void CQuickFindWidget::UpdateSearch()
{
    // The pattern comes first, since both the text rows and the matching that follows depend on
    // it.
    UpdatePattern();
    // Text rows are repeated per match and change with the pattern. The other modes keep their
    // candidates and have just the proxy evaluate them again.
    if (State().mode == QUICK_FIND_TEXT)
        RebuildCandidates();
    m_proxy->invalidate();
    m_proxy->sort(0, Qt::AscendingOrder);
    m_currentMatch = GetMatchPosition(-1);
    State().currentMatchColumn = m_currentMatch.x();
    EmitCurrentMatch();
    UpdateContextList();
    UpdateMatchInfo();
    // Runs last because it may choose another current row; that selection change then updates the
    // match, the context and the count once more.
    OnDataLayoutChanged();
}

QStringList CQuickFindWidget::GetMatchTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_proxy->rowCount(); ++row)
        texts.append(m_proxy->index(row, 0).data().toString());
    return texts;
}

int CQuickFindWidget::GetCurrentRow() const
{
    return ui.listView->currentIndex().row();
}

void CQuickFindWidget::SelectRow(int row)
{
    const QModelIndex index = m_proxy->index(row, 0);
    // A row outside the list gives an invalid index and is ignored, so callers need not check for
    // an empty list.
    if (index.isValid())
        ui.listView->setCurrentIndex(index);
}

void CQuickFindWidget::OnButtonFindNextPressed()
{
    const int n = m_proxy->rowCount();
    const int r = GetCurrentRow();
    // Wraps from the last row to the first: of 5 rows, 4 leads to 0. No current row, -1, also
    // leads to 0.
    SelectRow(r < n - 1 ? r + 1 : 0);
}

void CQuickFindWidget::OnButtonFindPrevPressed()
{
    const int n = m_proxy->rowCount();
    const int r = GetCurrentRow();
    // Row 0 and no current row both wrap to the last one; an empty list asks for row -1, which
    // SelectRow ignores.
    SelectRow(r >= 1 ? r - 1 : n - 1);
}

void CQuickFindWidget::OnLineEditTextChanged()
{
    // Text set while the popup is hidden starts no search.
    if (isVisible())
        UpdateSearch();
}

void CQuickFindWidget::OnSearchSettingChanged()
{
    UpdateSearch();
}

void CQuickFindWidget::OnButtonSearchInlineAsmToggled()
{
    UpdateSearch();
}

// ---------------------------------------------------------------- modes

void CQuickFindWidget::SetMode(QUICK_FIND_MODES mode)
{
    // Saved while the shared state still holds the old mode; LoadSettings follows below once the
    // new one is set.
    SaveSettings(false);
    State().mode = mode;
    ui.listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetListFont(GetApplicationFont(mode == QUICK_FIND_TEXT ? FONT_SRC_CODE : FONT_APP));
    switch (mode) {
    case QUICK_FIND_FUNCTION:
        m_windowName = QStringLiteral("Functions");
        break;
    case QUICK_FIND_GLOBAL_DATA:
    case QUICK_FIND_SOURCE_FILE:
        m_windowName = mode == QUICK_FIND_GLOBAL_DATA ? QStringLiteral("Global Data") : QStringLiteral("Source Files");
        break;
    default:
        m_windowName.clear();
        break;
    }
    if (mode != QUICK_FIND_TEXT) {
        // Signals are blocked because the toggled slots would act in the middle of the switch,
        // when the candidates still belong to the old mode.
        const QSignalBlocker blockMatches(ui.buttonShowMatches);
        ui.buttonShowMatches->setChecked(true);
        for (QToolButton* button :
             {ui.buttonShowCurrentMatch, ui.buttonUseRegexp, ui.buttonMatchCase, ui.buttonMatchWord}) {
            const QSignalBlocker block(button);
            button->setChecked(false);
        }
        ui.frameViewButtons->hide();
        ui.frameOptions->hide();
        // The other modes search each candidate from its beginning, which GetMatchPosition does
        // when it finds no stored start.
        State().searchStarts.clear();
    } else {
        ui.frameViewButtons->show();
        ui.frameOptions->show();
    }
    LoadSettings();
    // Reads the buttons after the settings are loaded and before the candidates are rebuilt, as
    // the text rows are counted with the new pattern.
    UpdatePattern();
    RebuildCandidates();
    m_proxy->invalidate();
    m_proxy->sort(0, Qt::AscendingOrder);
    UpdateMatchInfo();
    m_currentMatch = GetMatchPosition(-1);
    State().currentMatchColumn = m_currentMatch.x();
    EmitCurrentMatch();
    UpdateContextList();
    UpdateTitle();
    ui.frameCurrentMatch->setVisible(ui.buttonShowCurrentMatch->isChecked());
    OnDisplayModeChanged();
    ui.frameMatchList->setVisible(ui.buttonShowMatches->isChecked());
    OnDisplayModeChanged();
}

void CQuickFindWidget::SwitchMode(QUICK_FIND_MODES mode)
{
    if (mode != State().mode) {
        // Cleared before the mode changes, so the new mode starts from an empty pattern.
        ui.lineEdit->clear();
        SetMode(mode);
        return;
    }
    // A mouse press on the current mode's button does nothing; its key, a
    // second time, goes on to the full window or search.
    if (!m_byShortcut)
        return;
    if (mode != QUICK_FIND_TEXT) {
        const QString name = m_windowName;
        // The window name was set by SetMode for the current mode; text mode has none and takes
        // the other branch.
        ExecuteCommand(CommandId::WindowShow, name, QStringLiteral("1"));
        Cancel();
    } else {
        // The typed text is read before the popup closes, and the search in files starts once the
        // popup is gone.
        const QString text = ui.lineEdit->text();
        Cancel();
        ExecuteCommand(CommandId::FindTextInFiles, text);
    }
}

void CQuickFindWidget::OnButtonFindFuncPressed()
{
    SwitchMode(QUICK_FIND_FUNCTION);
}

void CQuickFindWidget::OnButtonFindGlobalDataPressed()
{
    SwitchMode(QUICK_FIND_GLOBAL_DATA);
}

void CQuickFindWidget::OnButtonFindSrcFilePressed()
{
    SwitchMode(QUICK_FIND_SOURCE_FILE);
}

void CQuickFindWidget::OnButtonFindTextPressed()
{
    SwitchMode(QUICK_FIND_TEXT);
}

// ---------------------------------------------------------------- acceptance

void CQuickFindWidget::OnMatchListItemActivated()
{
    // An activation that arrives after the popup has closed is ignored.
    if (isVisible())
        AcceptMatch();
}

void CQuickFindWidget::OnLineEditReturnPressed()
{
    if (isVisible())
        AcceptMatch();
}

void CQuickFindWidget::AcceptMatch()
{
    // The command is echoed for the first acceptance with a typed text; the flag is then cleared,
    // so a further one is not echoed.
    if (m_echoOnAccept && !ui.lineEdit->text().isEmpty()) {
        const int id = State().mode == QUICK_FIND_SOURCE_FILE ? CommandId::FindSrcFile
                       : State().mode == QUICK_FIND_FUNCTION   ? CommandId::FindFunc
                       : State().mode == QUICK_FIND_GLOBAL_DATA ? CommandId::FindGlobalData
                                                                : CommandId::FindText;
        EchoCommand(FormatCommandCallWith(id, {ui.lineEdit->text()}), false, 0);
        m_echoOnAccept = false;
    }
    switch (State().mode) {
    case QUICK_FIND_FUNCTION:
    case QUICK_FIND_GLOBAL_DATA:
        ActivateSymbolMatch();
        break;
    case QUICK_FIND_SOURCE_FILE:
        ActivateSourceFileMatch();
        break;
    case QUICK_FIND_TEXT:
        ActivateTextMatch();
        break;
    default:
        break;
    }
}

void CQuickFindWidget::ActivateSymbolMatch()
{
    // In the symbol modes y is the candidate row. Without a match it is -1, the handle stays 0 and
    // the popup just closes.
    const int row = m_currentMatch.y();
    const ELF_SYM_HANDLE handle = row >= 0 && row < m_symbols.size() ? m_symbols.at(row) : 0;
    bool byAddress = false;
    QString name;
    CSrcLoc loc;
    bool function = false;
    bool sourceMissing = false;
    {
        // Everything needed from the symbol layer is gathered under the lock, and the commands run
        // after it is released.
        QMutexLocker lock(&SymbolLayerMutex);
        // An entry of the program's symbol table whose qualified name is not
        // its plain one is shown by its address.
        const bool elfEntry = (U64(handle) >> 52) == 0xB23 && (U64(handle) & (U64(1) << 51));
        if (elfEntry && GetSymbolDisplayName(handle, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS)
                            != GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN)) {
            byAddress = true;
        } else if (handle != 0) {
            loc = GetSymbolSourceLoc(handle);
            name = GetSymbolDisplayName(handle, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS);
            function = IsFunctionSym(handle);
            sourceMissing = !SourceFileExists(loc.fileId);
        }
    }
    if (byAddress) {
        // This call closes the popup itself, hence the return straight after it.
        ShowFunctionByAddress(handle);
        return;
    }
    if (handle != 0) {
        // A location needs a line and a file id that is neither 0 nor all ones; otherwise a log
        // message takes the place of the command.
        if (loc.line != 0 && loc.fileId != 0 && loc.fileId != 0xFFFFFFFFu)
            ExecuteCommand(CommandId::ShowSource, name);
        else
            WriteLogInfo(QStringLiteral("Show.Source (\"") + name + QStringLiteral("\"): no source info"));
        // A function whose source file does not exist is shown in the disassembly as well, in
        // addition to the source command or the message above.
        if (function && sourceMissing)
            ExecuteCommand(CommandId::ShowDisassembly, name);
    }
    close();
}

// Uses the start address and its source location in place of the name for the commands, since the
// name alone is ambiguous here. A symbol that is not a function closes the popup without a
// command.
void CQuickFindWidget::ShowFunctionByAddress(ELF_SYM_HANDLE handle)
{
    U64 start = 0;
    CSrcLoc loc;
    QString name;
    bool function = false;
    bool sourceMissing = false;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        function = IsFunctionSym(handle);
        if (function) {
            start = GetSymAddrRange(handle).start;
            loc = GetSourceLocOfAddr(start);
            name = GetSymbolDisplayName(handle, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS);
            sourceMissing = !SourceFileExists(loc.fileId);
        }
    }
    if (function) {
        if (loc.line != 0 && loc.fileId != 0 && loc.fileId != 0xFFFFFFFFu)
            ExecuteCommand(CommandId::ShowSource, SrcLocToString(loc));
        else
            WriteLogInfo(QStringLiteral("Show.Source (\"") + name + QStringLiteral("\"): no source info"));
        if (sourceMissing) {
            CDevice* device = CDevice::Current();
            // Two hex digits per address byte; with no device or an unknown size 4 bytes are
            // assumed, giving 8 digits.
            const int digits = 2 * int(device && device->GetTargetAddressSize() ? device->GetTargetAddressSize() : 4);
            ExecuteCommand(CommandId::ShowDisassembly, FormatHexValue(start, digits, true, false, false));
        }
    }
    close();
}

void CQuickFindWidget::ActivateSourceFileMatch()
{
    const QString path = m_sourcePaths.value(m_currentMatch.y());
    // No current match gives an empty path, and the popup stays open.
    if (path.isEmpty())
        return;
    close();
    ExecuteCommand(CommandId::FileOpen, path);
}

void CQuickFindWidget::ActivateTextMatch()
{
    // The dialog gets the typed text with the options, not the built
    // expression: its own steps make the expression again, so F3 then goes
    // on finding what the popup found.
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    FindOptions options;
    options.matchCase = ui.buttonMatchCase->isChecked();
    options.wholeWord = ui.buttonMatchWord->isChecked();
    options.wildcard = ui.buttonUseRegexp->isChecked();
    dialog->SetFindWhatText(ui.lineEdit->text());
    dialog->SetSearchOptions(options);
    // The text and options are set first, so this call can carry them into the dialog's controls.
    dialog->ApplySettingsToUi();
    // A combo box that is not editable has no line edit, so the pointer is tested.
    if (QLineEdit* edit = dialog->ui.comboBoxFindWhat->lineEdit()) {
        edit->setFocus();
        edit->selectAll();
    }
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT);
    close();
}

void CQuickFindWidget::Cancel()
{
    // The path and the caret are read before closing. The signal is emitted directly because
    // EmitCurrentMatch sends nothing once the popup is hidden; length 0 puts the caret back
    // without a selection.
    const QString path = ActiveDocumentPath();
    const QPoint caret = m_caretAtOpening;
    close();
    emit MatchSelected(path, caret, 0);
}
