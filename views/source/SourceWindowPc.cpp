// The program counter in the source window: its location, the PC line's
// and the call sites' highlights, selecting and scrolling to locations, the
// line expansion around the PC, the window's reactions to target events and
// the steps taken from the window.
#include "views/source/CSourceWindow.h"

#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/FileFinder.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/AppColors.h"
#include "ui/CSideBar.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "ui/WindowDeviceState.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"

#include <QApplication>
#include <QMutexLocker>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace {

// A location can be shown when it has a line, counted from 1, and a real file number; 0 and
// 0xFFFFFFFF both stand for no file. The methods below test this before they open, select or
// highlight.
bool IsShowableLoc(const CSrcLoc& loc)
{
    return loc.line != 0 && loc.fileId != 0 && loc.fileId != 0xFFFFFFFFu;
}

} // namespace

// Without a connection the target counts as stopped, so the PC and call site highlights are held
// back only while a connected target runs.
bool CSourceWindow::TargetStopped() const
{
    const WindowDeviceState state = ReadWindowDeviceState();
    return !state.connected || state.halted;
}

// Keeps the window's and the editor's copies of the location equal. The column is dropped because
// the PC marks a whole line. It neither scrolls nor highlights; UpdatePcLocation does that.
void CSourceWindow::SetPcLocation(const CSrcLoc& loc)
{
    m_pcLocation = loc;
    m_pcLocation.column = 0;
    ui.textEditor->SetPcLocation(m_pcLocation);
}

// Brings the window to a new PC location. No usable location clears the highlights, a file without
// a tab is opened, the active document is updated in place, and a document in another tab is
// brought to the front.
void CSourceWindow::UpdatePcLocation(const CSrcLoc& loc)
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return;
    SetPcLocation(loc);
    if (!IsShowableLoc(m_pcLocation)) {
        editor->ClearHighlights(QColor());
        // Can still find a row here: GetPcRow looks for the address first and needs the source
        // location only as a fallback.
        EnsurePcVisible(true);
        HighlightCallSites();
        UpdateSidebar();
        return;
    }
    CSrcFile* record = FindDocument(m_pcLocation.fileId);
    if (!record || record->tabIndex < 0) {
        QString path = PathOfSrcLoc(m_pcLocation);
        // A file the build machine recorded is looked for as the project
        // says (its path substitutes, root and search folders); the finder
        // tells the session, which makes the found file stand for it.
        if (!path.isEmpty() && !SourceFileExists(m_pcLocation.fileId)) {
            const QString resolved = CFileFinder::Instance()->ResolveFile(path);
            if (!resolved.isEmpty())
                path = resolved;
        }
        // An external file that is not on disk is not opened.
        if (!path.isEmpty() && (SourceFileExists(m_pcLocation.fileId) || !CSrcFile(path).external)) {
            // Both flags are set before the call that shows the document, here and in the tab
            // branch below, so that they are already in place if it is shown during that call.
            m_scrollToPcWhenShown = true;
            m_pcCursorWhenShown = true;
            Open(path, DOC_OPEN_SHOW, -1, QPoint(0, 0));
        }
    } else if (m_activeDoc != -1 && U32(m_activeDoc) == m_pcLocation.fileId) {
        EnsurePcVisible(true);
        // While the target runs the text cursor is left where the user put it.
        if (TargetStopped())
            editor->SetCursorTextPos(GetPcTextPos());
        // The order matters: the general clear would wipe highlights set earlier. HighlightPcLine
        // comes last and clears just its own two colours, leaving the call sites alone.
        editor->ClearHighlights(QColor());
        HighlightCallSites();
        HighlightPcLine();
        UpdateSidebar();
        if (m_autoExpandPcLine)
            ExpandPcLine();
    } else {
        m_scrollToPcWhenShown = true;
        m_pcCursorWhenShown = true;
        SetCurrentTab(record->tabIndex);
    }
    if (HasFocus())
        editor->setFocus();
    NotifySourceChangedOnce();
}

void CSourceWindow::NotifySourceChangedOnce()
{
    // A document edited or saved during the session no longer matches the
    // program: said once per document. A session started with modified
    // sources has asked about them already and says nothing here.
    if (!m_showModifiedNotifications || m_activeDoc == -1)
        return;
    const U32 number = U32(m_activeDoc);
    // An unmodified document is not marked as notified, so it can still be announced once it is
    // edited later.
    if (m_notifiedDocuments.value(number) || !IsDocumentModified(number))
        return;
    m_notifiedDocuments.insert(number, true);
    ShowSourceFileChangedInfo();
}

// All ones is the "no PC" address. It is set before UpdatePcLocation, because GetPcRow searches by
// address first and would otherwise scroll to the old instruction.
void CSourceWindow::ClearPC()
{
    m_pcAddress = ~U64(0);
    if (ui.textEditor)
        ui.textEditor->SetPcAddress(~U64(0));
    UpdatePcLocation(CSrcLoc());
}

// Takes the focus and adds to the history, unlike SelectPcLine, which leaves the focus alone.
// Nothing happens while there is no location to show.
void CSourceWindow::ViewPC()
{
    SelectSrcLoc(m_pcLocation, 0, true, true);
}

// Prefers the location looked up from the PC address and falls back to the stored one when the
// address has no line.
void CSourceWindow::SelectPcLine()
{
    CSrcLoc loc = GetSourceLocOfAddr(m_pcAddress);
    if (!IsShowableLoc(loc))
        loc = m_pcLocation;
    if (IsShowableLoc(loc))
        SelectSrcLoc(loc, 0, false, true);
}

// Opens the location's file, puts the line in the middle of the view and the cursor on it. A count
// above 0 also selects that many characters from there.
void CSourceWindow::SelectSrcLoc(const CSrcLoc& loc, int count, bool takeFocus, bool addToHistory)
{
    if (!IsShowableLoc(loc))
        return;
    CSourceEditor* editor = ui.textEditor;
    if (takeFocus) {
        if (editor)
            editor->setFocus();
        else
            setFocus();
    }
    const QString path = PathOfSrcLoc(loc);
    if (path.isEmpty() || !editor)
        return;
    Open(path, DOC_OPEN_SHOW, -1, QPoint(0, 0));
    // Asked for after Open, because the editor answers for the document it holds.
    // AddNavigationPoint below depends on the same order, as it records the active document.
    const QPoint pos = editor->GetTextPosOfSrcLoc(loc);
    editor->EnsureLineVisible(pos.y(), editor->GetVisibleRows() / 2);
    if (addToHistory)
        AddNavigationPoint(QPoint(int(loc.column), int(loc.line) - 1));
    editor->SetCursorTextPos(pos);
    if (count > 0)
        editor->SelectTextAt(pos, count);
}

// The shorter overloads end up in the four-argument one: history is left alone, and where they are
// not given, the focus is taken and the count is 0.
void CSourceWindow::SelectSrcLoc(const CSrcLoc& loc, int count, bool takeFocus)
{
    SelectSrcLoc(loc, count, takeFocus, false);
}

void CSourceWindow::SelectSrcLoc(const CSrcLoc& loc, int count)
{
    SelectSrcLoc(loc, count, true, false);
}

void CSourceWindow::SelectSrcLoc(const CSrcLoc& loc)
{
    SelectSrcLoc(loc, 0, true, false);
}

// Works on the active document and ignores the path. To select in another file use SelectTextIn,
// which opens it first.
void CSourceWindow::SelectText(const QString&, QPoint pos, int count, bool centre)
{
    CSourceEditor* editor = ui.textEditor;
    const CSrcFile& active = GetActiveFile();
    if (!editor || m_activeDoc == -1 || !active.exists)
        return;
    editor->SetCursorTextPos(pos);
    editor->SelectTextAt(pos, count);
    EnsureTextLineVisible(pos.y(), centre);
    EnsureTextColVisible(pos.x());
    OnCursorPositionChanged();
}

void CSourceWindow::SelectText(const QString& path, QPoint pos, int count)
{
    SelectText(path, pos, count, false);
}

void CSourceWindow::SelectLineOfActiveDocument(U64 number)
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor || m_activeDoc == -1 || !GetActiveFile().exists)
        return;
    const U64 count = U64(std::max(1, editor->GetLineCount()));
    const int line = int(std::clamp<U64>(number, 1, count));
    const QPoint pos(0, line - 1);
    AddNavigationPoint(pos);
    editor->SetCursorTextPos(pos);
    editor->EnsureLineVisible(editor->GetRowOfSourceLine(line), editor->GetVisibleRows() / 2);
    EnsureTextColVisible(0);
    OnCursorPositionChanged();
}

void CSourceWindow::SelectTextIn(const QString& path, QPoint pos, int count)
{
    Open(path, DOC_OPEN_SHOW, -1, QPoint(0, 0));
    SelectText(path, pos, count, true);
}

void CSourceWindow::ShowProgramEntryPoint()
{
    CSrcLoc loc;
    {
        // The lock covers the symbol queries alone. The block ends before SelectSrcLoc, so the
        // mutex is not held while a document is opened and scrolled.
        QMutexLocker lock(&SymbolLayerMutex);
        const U64 address = GetMainFunctionAddr();
        if (address == ~U64(0) || address == 0)
            return;
        const ELF_SYM_HANDLE main = GetFunctionAtAddr(address, true);
        if (main == 0)
            return;
        loc = GetSymbolDeclLoc(main);
    }
    SelectSrcLoc(loc, 0, false, true);
}

void CSourceWindow::HighlightPcLine()
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return;
    // Both colours are cleared because the window may have gained or lost activity since the last
    // call, and the old highlight would then have the other colour.
    editor->ClearHighlights(GetApplicationColor(COLOR_PC_ACTIVE));
    editor->ClearHighlights(GetApplicationColor(COLOR_PC_INACTIVE));
    if (!TargetStopped())
        return;
    // The location may belong to a document in another tab; its line number means nothing in the
    // active one.
    if (!IsShowableLoc(m_pcLocation) || m_activeDoc == -1 || U32(m_activeDoc) != m_pcLocation.fileId)
        return;
    const QColor colour = GetApplicationColor(IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
    editor->SetLineHighlight(m_pcLocation, colour);
    if (m_pcAddress != ~U64(0))
        editor->SetAddressHighlight(m_pcAddress, colour);
    editor->GetCanvas()->update();
}

// Marks the lines and instructions that the current call stack will return to. It is called at a
// halt and again from OnCallStackUnwinded, since the stack may not be ready the first time.
void CSourceWindow::HighlightCallSites()
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return;
    editor->ClearHighlights(GetApplicationColor(COLOR_CALL_SITE_ACTIVE));
    editor->ClearHighlights(GetApplicationColor(COLOR_CALL_SITE_INACTIVE));
    if (TargetStopped() && m_activeDoc != -1) {
        CCallStack* stack = CCallStack::Instance();
        stack->EnsureCurrent();
        // Call sites of an earlier halt wait for the next unwind: only a
        // stack whose innermost frame is this PC counts.
        const QList<CCallFrame>& frames = stack->GetFrames();
        const bool current = !frames.isEmpty() && frames.first().pcState == 0 && frames.first().pc == m_pcAddress;
        // The outermost frame has no caller, so 4 frames give 3 call sites. A stack from an
        // earlier halt gives 0, which empties both lists below.
        const qsizetype count = current ? frames.size() - 1 : 0;
        const QList<CSrcLoc> locations = stack->GetCallSiteLocations().mid(0, count);
        const QList<U64> addresses = stack->GetCallSiteAddresses().mid(0, count);
        const QColor colour = GetApplicationColor(IsActive() ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
        for (const CSrcLoc& loc : locations) {
            if (IsShowableLoc(loc) && loc.fileId == U32(m_activeDoc))
                editor->SetLineHighlight(loc, colour);
        }
        for (U64 address : addresses) {
            if (address != ~U64(0))
                editor->SetAddressHighlight(address, colour);
        }
    }
    editor->GetCanvas()->update();
}

void CSourceWindow::ClearHighlights(const QColor& colour)
{
    if (ui.textEditor)
        ui.textEditor->ClearHighlights(colour);
}

void CSourceWindow::ClearHighlights()
{
    ClearHighlights(QColor());
}

// Returns the editor row of the PC, or -1 if it has none in the active document. The instruction's
// own row is tried first; the editor answers (0, 0) for an address it does not show, and then the
// row of the source line is used.
int CSourceWindow::GetPcRow() const
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return -1;
    const QPoint byAddress = editor->GetTextPosOfAddress(m_pcAddress);
    if (byAddress != QPoint(0, 0))
        return byAddress.y();
    if (!IsShowableLoc(m_pcLocation) || m_activeDoc == -1 || U32(m_activeDoc) != m_pcLocation.fileId)
        return -1;
    return editor->GetRowOfSourceLine(int(m_pcLocation.line));
}

void CSourceWindow::ScrollToPc(bool centre)
{
    const int row = GetPcRow();
    // A row of 0 or more means GetPcRow found an editor, so no further check is needed.
    if (row >= 0)
        ui.textEditor->ScrollToLine(row, centre);
}

void CSourceWindow::EnsurePcVisible(bool centre)
{
    const int row = GetPcRow();
    if (row >= 0)
        EnsureTextLineVisible(row, centre);
}

void CSourceWindow::EnsureTextLineVisible(int row, bool centre)
{
    CSourceEditor* editor = ui.textEditor;
    // The second argument is the margin in rows. Half the view puts the line near the middle, 20
    // rows in for a view of 40; otherwise one row of context is enough.
    if (editor)
        editor->EnsureLineVisible(row, centre ? editor->GetVisibleRows() / 2 : 1);
}

void CSourceWindow::EnsureTextColVisible(int column)
{
    if (ui.textEditor)
        ui.textEditor->EnsureColumnVisible(column, 10);
}

// Same preference as GetPcRow, instruction before source line, but gives a column too. The editor
// must exist.
QPoint CSourceWindow::GetPcTextPos() const
{
    const QPoint pos = ui.textEditor->GetTextPosOfAddress(m_pcAddress);
    return pos == QPoint(0, 0) ? ui.textEditor->GetTextPosOfSrcLoc(m_pcLocation) : pos;
}

void CSourceWindow::ExpandPcLine()
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor || !IsShowableLoc(m_pcLocation) || editor->GetDocumentNumber() != m_pcLocation.fileId)
        return;
    // Asks for the expansion only if the line is still collapsed, so repeated halts on one line do
    // not request it again.
    if (!editor->IsLineExpandedIn(m_pcLocation))
        editor->RequestLineExpansion(CSrcLoc{m_pcLocation.fileId, m_pcLocation.line, 0, 0});
}

// ---------------------------------------------------------------- Steps

// ---------------------------------------------------------------- Target events

void CSourceWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    m_pcAddress = pc;
    ui.textEditor->SetPcAddress(pc);
    // With a source line the base class carries on with the halt. Without one, the old location
    // and highlights are removed here, as they would point at a line the target has left; the new
    // address is kept.
    if (IsSourceLineAddr(pc)) {
        CWindow::OnDeviceHaltDone(pc, reason);
        return;
    }
    SetPcLocation(CSrcLoc());
    ClearHighlights();
    UpdateSidebar();
}

void CSourceWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    m_pcAddress = pc;
    ui.textEditor->SetPcAddress(pc);
    ui.sideBar->update();
    CWindow::OnDeviceResetDone(pc, mode);
}

// A running target has no PC, so the location, address, selection and highlights are gone before
// the base class reacts.
void CSourceWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    SetPcLocation(CSrcLoc());
    m_pcAddress = ~U64(0);
    ui.textEditor->SetPcAddress(~U64(0));
    ui.textEditor->ClearSelection();
    ClearHighlights();
    UpdateSidebar();
    CWindow::OnDeviceResumeDone(mode);
}

void CSourceWindow::OnDeviceDisconnectDone()
{
    // As in ClearPC, the address goes first so that UpdatePcLocation cannot find the old row. The
    // actions are refreshed because the connection is gone.
    m_pcAddress = ~U64(0);
    ui.textEditor->SetPcAddress(~U64(0));
    UpdatePcLocation(CSrcLoc());
    ClearHighlights();
    UpdateSidebar();
    UpdateActions();
    CWindow::OnDeviceDisconnectDone();
}

void CSourceWindow::OnDeviceBPStateChanged()
{
    UpdateSidebar();
}

void CSourceWindow::OnDeviceTPStateChanged()
{
    UpdateSidebar();
}

// The device's own table is the default breakpoint store: its changes show
// at once.
void CSourceWindow::OnDeviceSetBPsDone(U32, U64*)
{
    UpdateSidebar();
}

void CSourceWindow::OnDeviceClearBPsDone(U32, U64*)
{
    UpdateSidebar();
}

void CSourceWindow::OnDeviceClearAllBPsDone()
{
    UpdateSidebar();
}

void CSourceWindow::OnCallFrameEvaluated(int, U32, U64*, U8*)
{
    UpdateSidebar();
}

// A finished unwind brings the call sites of the halt.
void CSourceWindow::OnCallStackUnwinded()
{
    // At the halt itself this may have drawn nothing because the stack was outdated. The PC line
    // follows the call sites, as in UpdatePcLocation.
    HighlightCallSites();
    HighlightPcLine();
    UpdateSidebar();
}

void CSourceWindow::OnPluginLoaded(QString, int)
{
    // Passes false, where the CollapseAll slot without an argument passes true.
    if (ui.textEditor)
        ui.textEditor->CollapseAllLines(false);
}

void CSourceWindow::OnPluginReconfigured(QString, int)
{
    if (ui.textEditor)
        ui.textEditor->CollapseAllLines(false);
}

// Follows the selected backtrace entry. The position is checked for its sign alone; the address
// comes from the shared selection. Outside backtrace mode an invalid selection changes nothing, so
// the user's cursor and selection survive.
void CSourceWindow::OnBacktraceSelectionChanged(I64 position)
{
    CSourceEditor* editor = ui.textEditor;
    const BacktraceSelection& selection = GetBacktraceSelection();
    if (!editor || position < 0 || !selection.valid) {
        if (IsBacktraceModeActive() && editor) {
            editor->ClearHighlights(GetApplicationColor(COLOR_PC_BACKTRACE));
            editor->ClearSelection();
            RemoveCursor();
        }
        return;
    }
    const U64 address = selection.pc;
    const CSrcLoc loc = GetSourceLocAtAddr(address);
    if (IsShowableLoc(loc) && SourceFileExists(loc.fileId)) {
        Open(PathOfSrcLoc(loc), DOC_OPEN_SHOW, -1, QPoint(0, 0));
        // The instruction's own row where the line is expanded, otherwise the
        // line's: the cursor must not stay where opening the file put it.
        QPoint pos = editor->GetTextPosOfAddress(address);
        if (pos == QPoint(0, 0))
            pos = editor->GetTextPosOfSrcLoc(loc);
        editor->ScrollToLine(pos.y(), true);
        editor->SetCursorTextPos(pos);
    } else if (IsShowableLoc(loc)) {
        // The location is known but its file is not on disk, so SelectSrcLoc tries by path,
        // without taking the focus or adding to the history.
        SelectSrcLoc(loc, 0, false, false);
    } else if (IsBacktraceModeActive()) {
        editor->ClearHighlights(GetApplicationColor(COLOR_PC_BACKTRACE));
        editor->ClearSelection();
        RemoveCursor();
    }
}
