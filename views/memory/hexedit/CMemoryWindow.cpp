/*
 * Wraps one hex editor as a debug window and turns target events into cache invalidation, rereads,
 * repaints and control of the periodic refresh. The editor holds the view address, the selection
 * and the refresh timer; the window decides when that timer may run. A start needs a connected,
 * running target with background memory access, while connect, halt, reset and step events stop
 * the timer but keep its interval. An address typed as an expression is evaluated again after
 * connect, halt and step, so the view follows the target's state.
 */
#include "views/memory/hexedit/CMemoryWindow.h"

#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "symbols/CExpression.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "ui/AppFonts.h"
#include "views/memory/hexedit/CHexEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

namespace {

// Raised in the constructor and lowered in the destructor. IsMatched depends on it to find a
// window by number.
int gMemoryWindowCount = 0;

bool DeviceHasBMA()
{
    CDevice* device = CDevice::Current();
    return device && device->HasBMACapability();
}

// Gives 0 when no device is selected; OnPluginLoaded sets the size again later.
int CoreAddressSize()
{
    CDevice* device = CDevice::Current();
    return device ? int(device->GetTargetAddressSize()) : 0;
}

} // namespace

CMemoryWindow::CMemoryWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QString(), flags)
{
    ++gMemoryWindowCount;
    // A window without a parent has no name to take over and falls back to a fixed one.
    const QString name = parent ? parent->objectName() : QStringLiteral("Memory 1");
    m_editor = new CHexEditor(this, Qt::Widget, name, HostCallbacks());
    m_editor->AutoRefreshAllowed = 1;
    m_editor->SetPeriodicRefreshAvailable(true);
    m_editor->SetAddressSize(CoreAddressSize());
    if (CDevice* device = CDevice::Current())
        m_editor->BigEndian = device->GetDataEndian() == 1 ? 1 : 0;
    setObjectName(name);
    setCentralWidget(m_editor);
    setFocusProxy(m_editor);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, true);
    SetFlag(WF_CLEAR_ON_DISCONNECT, true);
    // This flag is the inverse of background access, so it is worked out again on connect and when
    // the emulation variable changes.
    SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, !DeviceHasBMA());
    QFont font = GetApplicationFont(FONT_APP_MONO);
    SetFont(FONT_APP_MONO, font);
    connect(m_editor, &CHexEditor::TitleChanged, this, [this](const QString& title) { setWindowTitle(title); });
    // The connection above only reports later changes, so the title the editor already has is
    // copied once by hand.
    setWindowTitle(m_editor->windowTitle());
    // If the target is already running, no resume event will come to start the refresh for this
    // new window.
    StartAutoRefresh();
}

CMemoryWindow::~CMemoryWindow()
{
    --gMemoryWindowCount;
}

int CMemoryWindow::LiveCount()
{
    return gMemoryWindowCount;
}

bool CMemoryWindow::IsMemoryWindowLine(CWindow* window, const QString& line)
{
    // Matches on the beginning only, so lines opening "Memory 1" and "Memory 2" both count. A null
    // window gives false.
    return window && line.startsWith(window->GetUserSettingName(USER_SETTING_OPEN_WINDOW) + QStringLiteral("=\"Memory"));
}

// ---------------------------------------------------------------- Names and display

void CMemoryWindow::SetName(const QString& name)
{
    // The name lives on the editor, this window and the parent, and the three must agree. The
    // editor's title is rebuilt once its own name has changed.
    m_editor->setObjectName(name);
    m_editor->UpdateWindowTitle();
    setObjectName(name);
    if (parentWidget())
        parentWidget()->setObjectName(name);
}

QString CMemoryWindow::GetDisplayName()
{
    // The address with the core's digits, as the other windows write one.
    return GetName() + QStringLiteral(" @ ")
        + FormatHexValue(m_editor->ViewBase(), Core::GetAddressHexDigits(), false, true, false);
}

QString CMemoryWindow::GetWindowTitle()
{
    return m_editor->windowTitle();
}

bool CMemoryWindow::IsMatched(const QString& name)
{
    // A bare "Memory" picks a window whose name contains the live count: with three windows open,
    // "Memory 3" answers.
    if (name == QLatin1String("Memory"))
        return GetName().contains(QString::number(gMemoryWindowCount));
    return CWindow::IsMatched(name);
}

void CMemoryWindow::SetFont(int id, QFont& font)
{
    if (id == FONT_APP_MONO)
        m_editor->SetFont(font);
}

void CMemoryWindow::Repaint()
{
    m_editor->RepaintAll();
}

void CMemoryWindow::SetActive(bool active)
{
    CDevice* device = CDevice::Current();
    // With this capability only the text area is switched, so the editor's other controls keep
    // their state; otherwise the whole editor is switched.
    if (device && device->GetCapability(0) != 0)
        m_editor->pTextEditor->setEnabled(active);
    else
        m_editor->SetEnabled(active);
    CWindow::SetActive(active);
}

bool CMemoryWindow::IsEscapeKeyOpActive()
{
    QWidget* focus = QApplication::focusWidget();
    return m_editor->SelectionRecord().length != 0 || qobject_cast<QToolButton*>(focus)
        || qobject_cast<QComboBox*>(focus);
}

void CMemoryWindow::CancelOperation()
{
    QWidget* focus = QApplication::focusWidget();
    // Focus on a toolbar control is handled first and returns early, so the selection survives the
    // first Escape and is cleared by the next one.
    if (qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus)) {
        m_editor->setFocus();
        return;
    }
    m_editor->ClearSelection();
    Repaint();
}

void CMemoryWindow::Update(U64, U8)
{
    const WindowDeviceState state = ReadWindowDeviceState();
    // A connected, running target is left out here; its rereads come from the refresh timer.
    if (isVisible() && (!state.connected || state.halted))
        m_editor->Refresh();
}

bool CMemoryWindow::IsBackgrMemAccRequired()
{
    // Asks for the chosen interval, not whether the timer is ticking. The interval survives a
    // stop, so the answer is already true while the target is halted.
    return m_editor->AutoUpdateTimer->interval() > 0;
}

// ---------------------------------------------------------------- User settings

QList<int> CMemoryWindow::GetUserSettings()
{
    return CWindow::GetUserSettings() << USER_SETTING_EDITOR_ADDRESS;
}

int CMemoryWindow::GetUserSetting(const QString& name)
{
    return name == QLatin1String("EditorAddress") ? int(USER_SETTING_EDITOR_ADDRESS) : CWindow::GetUserSetting(name);
}

QString CMemoryWindow::GetUserSettingName(int id)
{
    return id == USER_SETTING_EDITOR_ADDRESS ? QStringLiteral("EditorAddress") : CWindow::GetUserSettingName(id);
}

QString CMemoryWindow::GetUserSettingValueStr(int id)
{
    if (id == USER_SETTING_EDITOR_ADDRESS)
        return FormatHexValue(m_editor->ViewBase(), 0, true, false, false);
    return CWindow::GetUserSettingValueStr(id);
}

bool CMemoryWindow::SetUserSetting(const QString& name, const QString& text)
{
    if (GetUserSetting(name) != USER_SETTING_EDITOR_ADDRESS)
        return CWindow::SetUserSetting(name, text);
    // The full 64 bits, so a saved 64-bit address comes back as it was.
    bool ok = false;
    // Base 16 takes the digits with or without a 0x prefix. Text that is not hexadecimal, or is
    // too large for 64 bits, is refused and the view stays put.
    const U64 address = text.trimmed().toULongLong(&ok, 16);
    if (!ok)
        return false;
    m_editor->MoveViewTo(address);
    return true;
}

// ---------------------------------------------------------------- Notifications

void CMemoryWindow::OnSysVarChanged(int id, I64)
{
    if (id != VAR_ALLOW_BMA_EMULATION)
        return;
    const bool bma = DeviceHasBMA();
    SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, !bma);
    const WindowDeviceState state = ReadWindowDeviceState();
    // The window is inactive only while a connected target runs without background access.
    SetActive(!state.connected || state.halted || bma);
    // Comes before the start below, which by itself returns early without background access and
    // would leave an old interval set.
    if (!bma)
        SwitchOffAutoRefresh();
    StartAutoRefresh();
}

void CMemoryWindow::OnPluginLoaded(QString, int type)
{
    if (type == 0)
        m_editor->SetAddressSize(CoreAddressSize());
}

void CMemoryWindow::OnPluginReconfigured(QString name, int type)
{
    OnPluginLoaded(name, type);
}

// ---------------------------------------------------------------- Periodic refresh

void CMemoryWindow::StartAutoRefresh()
{
    const WindowDeviceState state = ReadWindowDeviceState();
    if (!state.connected || state.halted || !DeviceHasBMA())
        return;
    // With no interval chosen the timer stays stopped, yet the refresh is still marked active.
    // SetRefreshInterval relies on that mark to start the timer at once when a rate is picked
    // while the target runs.
    if (m_editor->AutoUpdateTimer->interval() > 0)
        m_editor->AutoUpdateTimer->start();
    m_editor->AutoRefreshActive = 1;
    m_editor->UpdateWindowTitle();
    if (parentWidget())
        parentWidget()->update();
}

void CMemoryWindow::StopAutoRefresh()
{
    // Only stops the ticking. The interval is kept, so the next resume continues at the same rate.
    m_editor->AutoUpdateTimer->stop();
    m_editor->AutoRefreshActive = 0;
    m_editor->UpdateWindowTitle();
}

void CMemoryWindow::SwitchOffAutoRefresh()
{
    // Without an interval there is nothing to switch off, so no message is logged.
    if (m_editor->AutoUpdateTimer->interval() <= 0)
        return;
    WriteLogInfo(QStringLiteral("Memory auto-refresh switched off: hardware does not support background memory "
                                "access or BMA emulation not permitted (see system variable "
                                "VAR_ALLOW_BMA_EMULATION)"));
    m_editor->pRefreshRateBox->setCurrentIndex(m_editor->pRefreshRateBox->count() - 1);
    // A hidden box does not act on its own change.
    m_editor->SetRefreshInterval(0);
}

void CMemoryWindow::FollowAddressExpression()
{
    const QString text = m_editor->GetAddressBoxText();
    bool plain = false;
    // A plain number does not depend on the target's state, so the view stays where the user
    // scrolled it. Only other text, such as a register or symbol, is evaluated again.
    ParseIntegerText(text, 16, &plain);
    if (plain || text.trimmed().isEmpty())
        return;
    U64 address = 0;
    U32 size = 0;
    if (!CExpression::EvaluateToAddress(text, &address, &size, ExpressionContext::Current()))
        return;
    m_editor->MoveViewTo(address);
    // An expression with a known size also selects its bytes: a 4-byte variable selects four bytes
    // from its address.
    if (size != 0)
        m_editor->SetSelection(address, size);
}

void CMemoryWindow::RefreshEditor()
{
    m_editor->Refresh();
}

// After a write the data manager drops its cached bytes when it hears of the
// job, which may be after this window did: the view is read once it has.
void CMemoryWindow::RefreshEditorAfterWrite()
{
    QMetaObject::invokeMethod(this, [this] { m_editor->Refresh(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- Device events

void CMemoryWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    StopAutoRefresh();
    m_editor->InvalidateCache();
    SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, !DeviceHasBMA());
    // After an attach the target may still be running; StartAutoRefresh checks this itself.
    if (mode == CM_ATTACH)
        StartAutoRefresh();
    RefreshEditor();
    if (parentWidget())
        parentWidget()->update();
    FollowAddressExpression();
    emit ContentChanged();
    update();
    UpdateActions();
}

void CMemoryWindow::OnDeviceDisconnectDone()
{
    RefreshEditor();
    emit ContentChanged();
    if (TestFlag(WF_CLEAR_ON_DISCONNECT))
        Clear();
    update();
    UpdateActions();
}

void CMemoryWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    // A running target may change its memory at any time, so bytes cached during the halt no
    // longer count.
    m_editor->InvalidateCache();
    StartAutoRefresh();
    CWindow::OnDeviceResumeDone(mode);
}

void CMemoryWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    // The timer is stopped for hidden windows too; only the drawing and the expression depend on
    // visibility.
    StopAutoRefresh();
    if (isVisible()) {
        m_editor->RepaintAll();
        if (parentWidget())
            parentWidget()->update();
        FollowAddressExpression();
        emit ContentChanged();
    }
    CWindow::OnDeviceHaltDone(pc, reason);
}

void CMemoryWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    StopAutoRefresh();
    m_editor->InvalidateCache();
    if (isVisible()) {
        RefreshEditor();
        if (parentWidget())
            parentWidget()->update();
        emit ContentChanged();
    }
    // The base class receives a reset through its halt handler, with reason value 0.
    CWindow::OnDeviceHaltDone(pc, HALT_REASONS(0));
    Q_UNUSED(mode);
}

void CMemoryWindow::OnDeviceRunToSymbolDone(U64)
{
    m_editor->InvalidateCache();
}

void CMemoryWindow::OnDeviceStepped(U64 pc)
{
    StopAutoRefresh();
    if (isVisible()) {
        // A step ages the change marks, as a tick of the refresh timer does.
        m_editor->AgeChangeMarks();
        if (parentWidget())
            parentWidget()->update();
        FollowAddressExpression();
        emit ContentChanged();
    }
    CWindow::OnDeviceStepped(pc);
}

void CMemoryWindow::OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES)
{
    RefreshEditor();
}

void CMemoryWindow::OnDeviceWriteMemDone(U64, U32, U8*)
{
    RefreshEditorAfterWrite();
}

void CMemoryWindow::OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status)
{
    if (!IsOpen() && !isVisible())
        return;
    // Reads of other memory zones are dropped, since the same address there means other bytes. An
    // empty zone name is passed as a null pointer.
    const QByteArray own = m_editor->MemZone().toLatin1();
    if (!CDeviceDataManager::IsSameMemZone(zone, own.isEmpty() ? nullptr : own.constData()))
        return;
    m_editor->StoreReadData(address, count, data, status);
}

void CMemoryWindow::OnDeviceConfigParamChanged(int id, int value)
{
    if (id != 9)
        return;
    // The bytes themselves are unchanged, only their order within an item, so a repaint is enough
    // and nothing is reread.
    m_editor->BigEndian = U32(value);
    m_editor->RepaintAll();
}

void CMemoryWindow::OnDeviceWriteAccess(bool registers)
{
    const WindowDeviceState state = ReadWindowDeviceState();
    // Register writes leave the shown memory alone, and a halted target is passed over.
    if (!registers && state.connected && !state.halted && IsOpen())
        RefreshEditorAfterWrite();
}
