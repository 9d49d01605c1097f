// Whether a window needs target memory read while the program runs, and the
// one-time question whether the probe may stop the CPU briefly for such
// reads when it cannot read a running target otherwise.
#include "mainwindow/CMainWindow.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "ui/StandardQuestions.h"

namespace {

constexpr int kCommandEditSysVar = 23;
// Capability value of a probe that reaches memory of a running target only
// by halting it for the access.
constexpr U8 kBmaByEmulation = 2;

// The question is modal and the poll keeps running while it is open; a poll
// that falls due meanwhile asks nothing.
bool g_bmaQuestionOpen = false;

} // namespace

bool CMainWindow::IsBackgrMemAccRequired()
{
    for (CWindow* w : std::as_const(m_windows)) {
        if (w && w != this && w->IsOpen() && w->IsBackgrMemAccRequired())
            return true;
    }
    return false;
}

void CMainWindow::AskEnableBackgroundMemoryAccessEmulation()
{
    CDevice* device = CDevice::Current();
    if (!device || device->GetCapability(0) != kBmaByEmulation)
        return;
    SysVarEntry* entry = SysVarAt(VAR_ALLOW_BMA_EMULATION);
    // Set by the user, the project or an earlier answer: decided already.
    if (!entry || IsSysVarChanged(entry) || g_bmaQuestionOpen)
        return;
    g_bmaQuestionOpen = true;
    bool permanent = false;
    const int answer = ::AskEnableBackgroundMemoryAccessEmulation(&permanent) == 1 ? 1 : 0;
    g_bmaQuestionOpen = false;
    if (permanent)
        CProject::Instance()->SaveSettingCommand(VAR_ALLOW_BMA_EMULATION, U64(answer));
    // The value and its changed mark first, so that the answer holds even
    // where Edit.SysVar has no handler; the command then shows the call in
    // the console and tells whoever follows the variable.
    SysVarSetValue(entry, U64(answer), false);
    FormatCommandEcho(kCommandEditSysVar, QStringLiteral("VAR_ALLOW_BMA_EMULATION"), answer);
    TriggerCommandAction(kCommandEditSysVar);
}
