// The program counter in the source window: its location, the PC line's
// highlight, scrolling to it and the side bar's PC mark.
#include "views/source/CSourceWindow.h"

#include "ui/AppColors.h"
#include "ui/CSideBar.h"
#include "ui/WindowDeviceState.h"
#include "views/source/CSourceEditor.h"

#include <QScrollBar>

namespace {

// Side-bar marker kind of the program-counter arrow.
constexpr int kPcArrowMarker = 11;

} // namespace

bool CSourceWindow::TargetStopped() const
{
    const WindowDeviceState state = ReadWindowDeviceState();
    return !state.connected || state.halted;
}

void CSourceWindow::SetPcLocation(const CSrcLoc& loc)
{
    m_pcLocation = loc;
    m_pcLocation.column = 0;
    ui.textEditor->SetPcLocation(m_pcLocation);
}

void CSourceWindow::UpdatePcLocation(const CSrcLoc& loc)
{
    SetPcLocation(loc);
    CSourceEditor* editor = ui.textEditor;
    if (!m_pcLocation.IsValid()) {
        editor->ClearHighlights(QColor());
        HighlightCallSites();
        UpdateSidebarIcons();
        return;
    }
    const QString path = PathOfSrcLoc(m_pcLocation);
    const bool shown = m_activeDoc != -1 && U32(m_activeDoc) == m_pcLocation.fileId;
    if (!shown && !path.isEmpty()) {
        m_scrollToPcWhenShown = true;
        m_pcCursorWhenShown = true;
        Open(path, DOC_OPEN_SHOW);
    }
    editor->ClearHighlights(QColor());
    HighlightCallSites();
    HighlightPcLine();
    if (shown)
        ScrollToPc(true);
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
}

void CSourceWindow::HighlightPcLine()
{
    if (!ui.textEditor || !m_pcLocation.IsValid() || m_activeDoc == -1 || U32(m_activeDoc) != m_pcLocation.fileId)
        return;
    if (!TargetStopped())
        return;
    const QColor colour = GetApplicationColor(COLOR_PC_ACTIVE);
    ui.textEditor->SetLineHighlight(m_pcLocation, colour);
    if (m_pcAddress != ~U64(0))
        ui.textEditor->SetAddressHighlight(m_pcAddress, colour);
    ui.textEditor->update();
    ui.textEditor->GetCanvas()->update();
}

void CSourceWindow::HighlightCallSites()
{
    // The call sites come from the call stack, which marks them through the
    // editor's line highlights once it is wired to this window.
}

void CSourceWindow::ScrollToPc(bool centre)
{
    if (!m_pcLocation.IsValid() || m_activeDoc == -1 || U32(m_activeDoc) != m_pcLocation.fileId)
        return;
    const QPoint pos = GetPcTextPos();
    ui.textEditor->ScrollToLine(pos.y(), centre);
}

QPoint CSourceWindow::GetPcTextPos() const
{
    const QPoint pos = ui.textEditor->GetTextPosOfAddress(m_pcAddress);
    return pos == QPoint(0, 0) ? ui.textEditor->GetTextPosOfSrcLoc(m_pcLocation) : pos;
}

void CSourceWindow::UpdateSidebarRowAddrs() {}

void CSourceWindow::UpdateSidebarIcons()
{
    if (!ui.sideBar || !ui.textEditor)
        return;
    QList<int> rows;
    QList<int> layer1;
    QList<int> layer2;
    if (m_pcLocation.IsValid() && m_activeDoc != -1 && U32(m_activeDoc) == m_pcLocation.fileId && TargetStopped()) {
        const int row = GetPcTextPos().y() - ui.textEditor->GetFirstVisibleRow();
        if (row >= 0 && row < ui.textEditor->GetVisibleRows()) {
            rows.append(row);
            layer1.append(0);
            layer2.append(kPcArrowMarker);
        }
    }
    ui.sideBar->SetLineStates(rows, layer1, layer2);
}
