// The source window's header bar (scope and symbol boxes, shown near the top
// unless locked), and how the window follows fonts, colours, preferences,
// activation and focus.
#include "views/source/CSourceWindow.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CSideBar.h"
#include "ui/CTimer.h"
#include "views/source/CSourceEditor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QMap>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {


// Mouse moves over the editor's canvas restart the header bar's check.
class HeaderBarMouseWatcher : public QObject {
public:
    explicit HeaderBarMouseWatcher(CSourceWindow* window)
        : QObject(window)
        , m_window(window)
    {
        // SetHeaderBarLocked searches the window's direct children for this name to tell whether a
        // watcher is already installed, so both strings must stay the same.
        setObjectName(QStringLiteral("headerBarMouseWatcher"));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            m_window->RestartHeaderBarUpdateTimer();
        // The move is only observed, not consumed, so the canvas still gets it.
        return QObject::eventFilter(watched, event);
    }

private:
    CSourceWindow* m_window;
};

// An open drop-down list can reach beyond the hot zone, so OnHeaderBarUpdateTimerTimeout asks this
// before hiding the bar under a list still in use. A null box counts as closed.
bool PopupShown(const QComboBox* box)
{
    return box && box->view() && box->view()->isVisible();
}

// Only sizes above 0 and below 6 points lose antialiasing: 5.5 gives NoAntialias, 6 gives
// PreferDefault. A font sized in pixels reports -1 points and so keeps the default.
QFont::StyleStrategy CodeFontStrategy(const QFont& font)
{
    return font.pointSizeF() > 0 && font.pointSizeF() < 6 ? QFont::NoAntialias : QFont::PreferDefault;
}

QString SymbolIconName(ELF_SYM_HANDLE handle)
{
    // Functions are sorted out first, so the tag is read only for other symbols. An empty result
    // means no icon, which FillSymbolComboBox turns into an empty QIcon.
    if (IsFunctionSym(handle))
        return QStringLiteral("function-single.png");
    switch (GetSymbolTag(handle)) {
    case DW_TAG_class_type:
        return QStringLiteral("arrow-curve.png");
    case DW_TAG_namespace:
        return QStringLiteral("brackets.png");
    default:
        return {};
    }
}

} // namespace

// ---------------------------------------------------------------- Show and hide

void CSourceWindow::RestartHeaderBarUpdateTimer()
{
    if (!ui.frameHeaderBar || m_lockHeaderBar)
        return;
    m_headerBarUpdateTimer->stop();
    // Each move over the canvas starts the wait again, so a hidden bar is checked for only once
    // the pointer has rested for the longer interval. A visible bar is rechecked almost at once.
    m_headerBarUpdateTimer->setInterval(ui.frameHeaderBar->isHidden() ? 150 : 10);
    m_headerBarUpdateTimer->start();
}

void CSourceWindow::OnHeaderBarUpdateTimerTimeout()
{
    // Without focus the bar keeps its present state, and the check is not started again from here.
    if (!HasFocus())
        return;
    const bool show = GetHeaderBarHotZone().contains(QCursor::pos()) || m_lockHeaderBar
        || PopupShown(ui.comboBoxScope) || PopupShown(ui.comboBoxSymbols);
    // The two values are equal only when a change is due: wanted but hidden, or unwanted but
    // shown.
    if (show == ui.frameHeaderBar->isHidden())
        SetHeaderBarVisible(show);
    // The watcher sees moves over the canvas only. Once the pointer is on the bar or has left the
    // window, this repeated check is what notices that the bar should go.
    if (show)
        m_headerBarUpdateTimer->start();
}

// The zone is in global coordinates to match QCursor::pos(). It covers the tab strip and a band
// below it as high as the bar, even while the bar is hidden. With tabs 25 high at the central
// widget's origin, that origin at (100, 200), a bar 30 high and a window 800 wide, the corners are
// (98, 202) and (851, 255).
QRect CSourceWindow::GetHeaderBarHotZone() const
{
    QWidget* central = ui.centralwidget;
    const QRect tabs(ui.tabWidget->mapTo(central, QPoint(0, 0)), ui.tabWidget->size());
    const QPoint p0 = central->mapToGlobal(tabs.topLeft());
    const QPoint p1 = central->mapToGlobal(QPoint(width() - 50, tabs.bottom() + ui.frameHeaderBar->height()));
    return QRect(QPoint(p0.x() - 2, p0.y() + 2), QPoint(p1.x() + 1, p1.y() + 1));
}

// Locking shows the bar at once and unlocking hides it at once; stopping the timer keeps an
// earlier pending check from undoing that. The flag must be stored first because
// AdjustHeaderBarLeftMargin reads it.
void CSourceWindow::SetHeaderBarLocked(bool locked)
{
    m_lockHeaderBar = locked;
    SetHeaderBarVisible(locked);
    m_headerBarUpdateTimer->stop();
    AdjustHeaderBarLeftMargin();
    // The watcher is installed on the first call only, since further filters would restart the
    // timer several times per move. Qt reports moves with no button held only when mouse tracking
    // is on.
    if (!findChild<QObject*>(QStringLiteral("headerBarMouseWatcher"), Qt::FindDirectChildrenOnly)) {
        ui.textEditor->GetCanvas()->setMouseTracking(true);
        ui.textEditor->GetCanvas()->installEventFilter(new HeaderBarMouseWatcher(this));
    }
}

void CSourceWindow::AdjustHeaderBarLeftMargin()
{
    const int rowHeight = ui.textEditor->GetLineHeight();
    // An unlocked bar is indented by one row height plus 1, so 16 gives 17. Before the editor has
    // a row height, 2 is used.
    ui.spacerWidget->setFixedWidth(m_lockHeaderBar ? 0 : (rowHeight == 0 ? 2 : rowHeight + 1));
}

void CSourceWindow::SetHeaderBarVisible(bool visible)
{
    ui.frameHeaderBar->setVisible(visible);
}

// ---------------------------------------------------------------- The boxes

void CSourceWindow::FillSymbolComboBox(QComboBox* box, const SymbolHandleList& handles, bool keepDuplicates)
{
    struct Entry {
        QString name;
        QString icon;
        ELF_SYM_HANDLE handle = 0;
    };
    // Clearing and refilling changes the current index and would emit signals, so callers block
    // the box's signals around this method.
    box->clear();
    std::vector<std::pair<QString, Entry>> entries;
    if (keepDuplicates) {
        // Equal names stand together, the one entered last first.
        for (auto it = handles.crbegin(); it != handles.crend(); ++it) {
            const QString name = GetSymbolDisplayName(*it, SYMBOL_NAME_PLAIN);
            entries.push_back({name.toLower(), Entry{name, SymbolIconName(*it), *it}});
        }
        // The sort must be stable to keep the reversed order among equal keys. Handles for Draw,
        // draw and Add are entered as Add, draw, Draw and stay in that order after sorting by
        // lower-case name.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        // Names differing only in case share a key, and a later insert replaces the earlier one,
        // so the last handle of a name is kept. The map also supplies the sorting.
        QMap<QString, Entry> unique;
        for (ELF_SYM_HANDLE handle : handles) {
            const QString name = GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN);
            unique.insert(name.toLower(), Entry{name, SymbolIconName(handle), handle});
        }
        for (auto it = unique.cbegin(); it != unique.cend(); ++it)
            entries.push_back({it.key(), it.value()});
    }
    for (const auto& [key, entry] : entries) {
        const QIcon icon = entry.icon.isEmpty() ? QIcon() : GetIcon(entry.icon);
        // The handle travels as the item's data, and the other methods read it back with
        // toULongLong, which gives 0 for an item without data.
        box->addItem(icon, entry.name, QVariant::fromValue<qulonglong>(entry.handle));
    }
    box->setMinimumWidth(20);
}

// Rebuilds both boxes for a document and restores the choices stored in its record.
// OnComboBoxScopeIndexChanged lists the functions of m_activeDoc, not of fileNo, so m_activeDoc
// must already name this document.
void CSourceWindow::InitHeaderBar(U32 fileNo)
{
    const QString path = GetSourceFilePath(fileNo);
    const CSrcFile& record = GetFile(path);
    if (path.isEmpty() || record.tabIndex < 0)
        return;
    // These are copies because OnComboBoxScopeIndexChanged, called below, overwrites
    // headerBarScope in the active document's record.
    const QString scopeText = record.headerBarScope;
    const QString symbolText = record.headerBarSymbol;
    QSet<ELF_SYM_HANDLE> seen;
    SymbolHandleList scopes;
    for (ELF_SYM_HANDLE function : GetSourceFileFunctions(fileNo)) {
        // Scopes are gathered from the functions' scope chains, so a class or namespace without a
        // function in this file is not offered. The set drops repeats, as many functions share a
        // scope.
        for (ELF_SYM_HANDLE scope : FilterSymbolsByTag(GetScopeChain(function), {DW_TAG_class_type, DW_TAG_namespace})) {
            if (!seen.contains(scope)) {
                seen.insert(scope);
                scopes.append(scope);
            }
        }
    }
    // Restoring a choice must not act like making one: OnComboBoxSymbolsIndexChanged would move
    // the window to the function.
    QSignalBlocker blockScope(ui.comboBoxScope);
    QSignalBlocker blockSymbols(ui.comboBoxSymbols);
    FillSymbolComboBox(ui.comboBoxScope, scopes, false);
    // Inserted after the sorted fill so that it stays at index 0, the fallback below. It has no
    // handle, which OnComboBoxScopeIndexChanged takes as no scope filter.
    ui.comboBoxScope->insertItem(0, GetIcon(QStringLiteral("document-text.png")), QStringLiteral("File Scope"));
    const int scopeIndex = ui.comboBoxScope->findText(scopeText, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui.comboBoxScope->setCurrentIndex(scopeIndex < 0 ? 0 : scopeIndex);
    // With signals blocked this has to be called by hand, and before the stored symbol is looked
    // up, because it fills the symbol box for the restored scope.
    OnComboBoxScopeIndexChanged();
    const int symbolIndex = ui.comboBoxSymbols->findText(symbolText, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui.comboBoxSymbols->setCurrentIndex(symbolIndex < 0 ? 0 : symbolIndex);
    if (CSrcFile* active = FindDocument(fileNo))
        active->headerBarSymbol = ui.comboBoxSymbols->currentText();
    ui.comboBoxScope->setEnabled(ui.comboBoxScope->count() > 1);
    ui.comboBoxSymbols->setEnabled(ui.comboBoxSymbols->count() > 1);
}

void CSourceWindow::SetHeaderBarSelection(ELF_SYM_HANDLE handle)
{
    if (!IsFunctionSym(handle))
        return;
    // The match is by displayed name, not by handle, so among overloads the first entry of that
    // name is selected. A function outside the chosen scope is not found and leaves the box as it
    // was.
    const int index =
        ui.comboBoxSymbols->findText(GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        QSignalBlocker block(ui.comboBoxSymbols);
        ui.comboBoxSymbols->setCurrentIndex(index);
        // The document shows the same entry when it becomes active again.
        if (CSrcFile* active = m_activeDoc == -1 ? nullptr : FindDocument(U32(m_activeDoc)))
            active->headerBarSymbol = ui.comboBoxSymbols->currentText();
    }
}

void CSourceWindow::FollowCursorInHeaderBar(int lineNumber)
{
    if (lineNumber <= 0 || m_activeDoc == -1)
        return;
    int best = -1;
    U32 bestLine = 0;
    for (int i = 0; i < ui.comboBoxSymbols->count(); ++i) {
        const auto handle = ELF_SYM_HANDLE(ui.comboBoxSymbols->itemData(i).toULongLong());
        if (handle == 0)
            continue;
        const CSrcLoc loc = GetFunctionSourceLoc(handle);
        // A start equal to bestLine passes, so of two functions on the same line the later entry
        // wins.
        if (loc.fileId != U32(m_activeDoc) || loc.line == 0 || loc.line > U32(lineNumber) || loc.line < bestLine)
            continue;
        best = i;
        bestLine = loc.line;
    }
    if (best < 0 || best == ui.comboBoxSymbols->currentIndex())
        return;
    QSignalBlocker block(ui.comboBoxSymbols);
    ui.comboBoxSymbols->setCurrentIndex(best);
    if (CSrcFile* active = FindDocument(U32(m_activeDoc)))
        active->headerBarSymbol = ui.comboBoxSymbols->currentText();
}

// Stores the chosen scope with the active document and refills the symbol box from that document's
// functions. With no active document the list ends up empty.
void CSourceWindow::OnComboBoxScopeIndexChanged()
{
    CSrcFile* active = m_activeDoc == -1 ? nullptr : FindDocument(U32(m_activeDoc));
    if (active)
        active->headerBarScope = ui.comboBoxScope->currentText();
    SymbolHandleList functions;
    if (m_activeDoc != -1)
        functions = FilterSymbolsByTag(GetSourceFileFunctions(U32(m_activeDoc)), {DW_TAG_subprogram});
    const ELF_SYM_HANDLE scope = ELF_SYM_HANDLE(ui.comboBoxScope->currentData().toULongLong());
    if (scope != 0)
        functions = FilterSymbolsByScopeName(functions, scope);
    QSignalBlocker block(ui.comboBoxSymbols);
    FillSymbolComboBox(ui.comboBoxSymbols, functions, true);
    ui.comboBoxSymbols->setEnabled(ui.comboBoxSymbols->count() > 1);
}

void CSourceWindow::OnComboBoxSymbolsIndexChanged()
{
    const ELF_SYM_HANDLE handle = ELF_SYM_HANDLE(ui.comboBoxSymbols->currentData().toULongLong());
    const CSrcLoc loc = handle ? GetFunctionSourceLoc(handle) : CSrcLoc();
    if (CSrcFile* active = m_activeDoc == -1 ? nullptr : FindDocument(U32(m_activeDoc)))
        active->headerBarSymbol = ui.comboBoxSymbols->currentText();
    if (loc.IsValid()) {
        OnSrcLocSelected(loc, 0);
        // Runs the check now instead of waiting for the timer, so the bar can go as soon as
        // neither the pointer nor an open list holds it.
        OnHeaderBarUpdateTimerTimeout();
    }
}

// ---------------------------------------------------------------- Fonts and colours

void CSourceWindow::SetFont(int id, QFont& font)
{
    switch (id) {
    case FONT_SRC_CODE: {
        // The font is a reference, so the caller's object takes on this strategy too.
        font.setStyleStrategy(CodeFontStrategy(font));
        ui.textEditor->setFont(font);
        ui.textEditor->GetCanvas()->setFont(font);
        ui.textEditor->OnFontChanged(font);
        // The execution counts have a font of their own, which is applied again whenever the code
        // font changes.
        ui.sideBar->SetFont(GetApplicationFont(FONT_EXEC_CNT_SRC));
        const int rowHeight = GetLineHeight(FONT_SRC_CODE);
        ui.sideBar->SetLineHeight(rowHeight);
        ui.sideBar->ScaleIcons(rowHeight - 5);
        ui.sideBar->update();
        break;
    }
    case FONT_EXEC_CNT_SRC:
        font.setStyleStrategy(CodeFontStrategy(font));
        ui.sideBar->SetFont(font);
        break;
    case FONT_LINE_NUMBERS:
        update();
        ui.textEditor->GetCanvas()->update();
        break;
    default:
        break;
    }
    // Runs for every id and sets the side bar's row height once more, this time from the editor's
    // own value.
    OnFontChanged();
}

void CSourceWindow::OnFontChanged()
{
    const int rowHeight = ui.textEditor->GetLineHeight();
    ui.sideBar->SetLineHeight(rowHeight == 0 ? 1 : rowHeight);
    // Both fallbacks stand for a row height of 1, as 1 - 5 is -4; a height of 18 gives 13.
    ui.sideBar->ScaleIcons(rowHeight == 0 ? -4 : rowHeight - 5);
    // The tab widget is kept as high as a single tab, and GetHeaderBarHotZone builds on that
    // height.
    if (QTabBar* bar = GetTabBar(); bar && bar->count() > 0)
        ui.tabWidget->setFixedHeight(bar->tabRect(0).height());
    AdjustHeaderBarLeftMargin();
}

void CSourceWindow::SetColor(int, QColor&)
{
    // Loading comes before scaling so that the new icons are the ones brought to row size. The
    // arguments are ignored: a change to any colour refreshes everything here.
    ui.sideBar->LoadIcons();
    ui.sideBar->ScaleIcons(ui.sideBar->GetLineHeight() - 5);
    ui.sideBar->update();
    ui.textEditor->ClearLineFormats();
    Repaint();
    ui.textEditor->GetCanvas()->update();
}

// ---------------------------------------------------------------- Preferences

void CSourceWindow::SetPreference(int id, I64 value)
{
    CSourceEditor* editor = ui.textEditor;
    switch (id) {
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_SHOW_ENCODINGS_SRC:
        Refresh();
        break;
    case PREF_INDENT_INLINE_ASSEMBLY: {
        // The scroll positions are read before LoadDocument replaces the text and are put back
        // only if the editor had rows to begin with.
        const bool keep = editor->GetRowCount() > 0;
        const int h = ui.horizontalScrollBar->value();
        const int v = ui.verticalScrollBar->value();
        const CSrcFile& active = GetActiveFile();
        editor->LoadDocument(active.text, active.path);
        if (keep) {
            ui.horizontalScrollBar->setValue(h);
            ui.verticalScrollBar->setValue(v);
        }
        break;
    }
    case PREF_LINE_NUMBER_FREQ:
        editor->SetLineNumbersShown(value != 0);
        break;
    case PREF_LOCK_HEADER_BAR:
        SetHeaderBarLocked(value != 0);
        break;
    case PREF_SHOW_EXP_INDICATORS:
        editor->SetExpansionIndicatorsShown(value != 0);
        break;
    case PREF_SHOW_BP_BAR_SRC:
        ui.sideBar->SetMarkersShown(value != 0);
        ui.sideBar->UpdateWidth();
        break;
    case PREF_SHOW_EXEC_COUNTERS_SRC:
        ui.sideBar->SetCountsShown(value != 0);
        ui.sideBar->UpdateWidth();
        UpdateSidebarIcons();
        UpdateCodeProfile();
        break;
    case PREF_TAB_SPACING:
        editor->SetTabSpacing(int(value));
        break;
    default:
        break;
    }
    editor->GetCanvas()->update();
}

// ---------------------------------------------------------------- Activation and focus

void CSourceWindow::SetActive(bool active)
{
    // The base class goes first so that the highlighting below runs with the new activation state
    // in place.
    CWindow::SetActive(active);
    HighlightCallSites();
    HighlightPcLine();
    ui.sideBar->SetPcActive(active);
    ui.sideBar->LoadIcons();
    ui.sideBar->ScaleIcons(ui.sideBar->GetLineHeight() - 5);
    ui.sideBar->update();
}

// Gaining focus hands it on to the editor, or keeps it on the window if there is none, and then
// runs the cursor update. Losing it clears the editor's highlights of one colour. The side bar and
// tabs are refreshed either way.
void CSourceWindow::OnFocusChanged(bool hasFocus)
{
    if (hasFocus) {
        if (ui.textEditor)
            ui.textEditor->setFocus();
        else
            setFocus();
        OnCursorPositionChanged();
    } else if (ui.textEditor) {
        ui.textEditor->ClearHighlights(GetHighlightColor(true));
    }
    ui.sideBar->update();
    UpdateDocTabBar();
    CWindow::OnFocusChanged(hasFocus);
}
