#pragma once
// The "Terminal" debug window: what the target program writes through SWO,
// VDX channel 0 and semihosting, and an input line whose text goes to a
// waiting semihosting read or else to VDX. It also keeps the terminal log
// file, polls the probe for SWO and VDX data while the target runs, and
// restarts semihosting where the session's state changes.
#include "ui/CWindow.h"

#include <QByteArray>
#include <QColor>
#include <QStringList>

class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTextEdit;
class QTimer;

class CTerminalWindow : public CWindow {
    Q_OBJECT
public:
    struct Ui {
        QAction* actionTerminalEnableSWO = nullptr;
        QAction* actionTerminalEnableVDX = nullptr;
        QAction* actionTerminalClearOnReset = nullptr;
        QAction* actionTerminalZeroTermInput = nullptr;
        QAction* actionTerminalEchoInput = nullptr;
        QAction* actionTerminalOpenSHSettingsDialog = nullptr;
        QTextEdit* textEditor = nullptr;
        QFrame* frameLineEdit = nullptr;
        QLabel* label = nullptr;
        QLineEdit* lineEdit = nullptr;
    };

    // The one window, made on first use; a parent given later is ignored.
    static CTerminalWindow* Instance(QWidget* parent = nullptr);
    static CTerminalWindow* ExistingInstance();
    ~CTerminalWindow() override;

    Ui ui;

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool IsWaitingForInput() const { return m_waiting; }
    // The output size as counted against the data limit (two bytes a
    // character).
    U64 OutputSize() const { return m_outputSize; }
    QStringList InputHistory() const { return m_history; }

signals:
    void TextEntered(QString text);

public slots:
    void Clear() override;
    void ClearSelection();
    void CancelOperation() override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    void SetPreference(int id, I64 value) override;
    void SetFont(int id, QFont& font) override;
    bool IsEmpty() override;
    bool IsBackgrMemAccRequired() override;
    bool IsEscapeKeyOpActive() override;
    void WaitForInput();
    QString GetText() const;
    void AddText(const QString& text, const QColor& colour);
    void AddText(const QString& text);
    void AddText(const char* text);
    void AddErrorText(const QString& text);
    void ConfigSemihosting(const QString& text);
    bool IsCapturingSWO() const { return m_captureSwo; }
    bool IsCapturingVDX() const { return m_captureVdx; }
    void RestartSWO();
    void RestartVDX();
    void RestartSemihosting();
    void SetSuppressControlCharacters(bool on);
    void SetInputBoxFocus();
    void SetCaptureSWO(bool on);
    void SetCaptureVDX(bool on);
    // false when the file cannot be opened (nothing is logged then).
    bool SetLogFile(const QString& name);
    void SendVDX(const QString& text);
    void OnContextMenuRequested(QPoint pos) override;
    bool OnInputFieldKeyPressed(QKeyEvent* event);
    void OnActionEnableSWOTriggered();
    void OnActionEnableVDXTriggered();
    void OnActionClearOnResetTriggered();
    void OnActionEchoInputTriggered();
    void OnActionZeroTermInputTriggered();
    void OnUpdateTimerTimeout();
    void OnActionOpenSHSettingsDialogTriggered();
    void OnEndOfLineMenuActionTriggered(QAction* action);
    void OnTextEntered(const QString& text);
    void OnGuiInitComplete() override;
    void OnProgramFileOpened(QString path) override;
    void OnProgramFileAboutToDownload(QString path) override;
    void OnProgramFileDownloaded(QString path) override;
    void OnProjectFileAboutToOpen(QString path) override;
    void OnDebugSnapshotLoaded() override;
    void UpdateActions() override;

public:
    void ConnectSignals() override;

    void OnDeviceJobScheduled(int type) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U64 pc) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceStartSWOFailed(U32 cpuHz, U32 swoHz, U32 portMask) override;
    void OnDeviceReadSWODone(U32 port, U32 count, int read, U8* data) override;
    void OnDeviceStartVDXFailed() override;
    void OnDeviceWriteVDXDone(U32 index, U32 count, U8* data) override;
    void OnDeviceWriteVDXFailed(U32 index, U32 count, int written, U8* data) override;
    void OnDeviceReadVDXDone(U32 index, U32 count, int read, U8* data) override;
    void OnDeviceClearAllBPsDone() override;
    void OnDeviceMeasureCoreSpeedDone(I64 hz) override;
    void OnDeviceMeasureCoreSpeedFailed() override;
    void OnDeviceAboutToDisconnect() override;

private:
    explicit CTerminalWindow(QWidget* parent);
    void BuildForm();
    void StartSWO();
    void StopSWO();
    void UpdateSWOCapture();
    void PrepareSWOCapture();
    void StartVDX();
    void StopVDX();
    void UpdateVDXCapture();
    void UpdateVDXCaptureForProgram();
    I64 GetVdxControlBlockAddress();
    void CancelInputRequest();
    void WriteTerminalLog(const QString& text);
    void AddEndOfLineMenu(class QMenu* menu);
    void AppendSeparator();
    void PaintInputLine(const QColor& colour);

    QTimer* m_updateTimer = nullptr;
    QStringList m_history;
    int m_historyIndex = 0;
    U32 m_resetPC = 0;
    U64 m_outputSize = 0;
    int m_swoByteCount = 0;
    int m_vdxByteCount = 0;
    int m_idleTicks = 0;
    bool m_captureSwo = false;
    bool m_captureVdx = false;
    bool m_guiComplete = false;
    bool m_waiting = false;
    bool m_limitLogged = false;
    bool m_logging = false;
};

// A line of the input field as the target receives it: the text with the
// line end of the newline-termination preference (CR+LF, LF, CR or none)
// and, when the zero-termination preference is set, a zero byte.
QByteArray TerminalInputBytes(const QString& text);
