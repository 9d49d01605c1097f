/*
 * Keeps one window that turns the target's connect, run and halt events into the start, polling
 * and stop of a current trace. The samples themselves live in the power_samples store; the window
 * holds the state of the read loop, which its device handlers and timer share. Instance makes the
 * window on first use, and Existing answers null until then. The free functions for counts, values
 * and rows read the store and need no window.
 */
#pragma once
// The power sampling window: the target current the probe measures while
// the program runs, one table row per sample. It owns the power sampling
// frequency, drives the power-trace jobs from the target's run and halt
// events, fills the power sample store, follows and emits selected times,
// and exports the table as comma-separated text.
#include "foundation/Types.h"
#include "ui/CWindow.h"

class CPowerSamplingModel;
class CTableWidget;
class QComboBox;
class QFrame;
class QTimer;
class QVBoxLayout;

class CPowerSamplingWindow : public CWindow {
    Q_OBJECT
public:
    // The widgets belong to their Qt parents, starting from the window; these pointers only give
    // access and delete nothing.
    struct Ui {
        QWidget* centralwidget = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QFrame* frameToolBar = nullptr;
        CTableWidget* tableWidgetSamples = nullptr;
    };

    static CPowerSamplingWindow* Instance(QWidget* parent = nullptr);
    static CPowerSamplingWindow* Existing();
    ~CPowerSamplingWindow() override;

    Ui ui;
    CPowerSamplingModel* GetModel() const { return m_model; }
    QComboBox* GetFrequencyComboBox() const { return m_frequency; }
    QTimer* GetReadTimer() const { return m_readTimer; }

    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void ConnectSignals() override;
    void CreateToolBar() override;

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U64 pc) override;
    void OnDeviceStartPowerTraceDone(U32 channels, int frequency, U32 refSelect, U32 refValue) override;
    void OnDeviceStartPowerTraceFailed(U32 channels, U32 frequency, U32 refSelect, U32 refValue) override;
    void OnDeviceReadPowerTraceDone(U32 requested, int count, U64* samples) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;

public slots:
    void Clear() override;
    void CancelOperation() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, I64 value) override;
    bool IsEscapeKeyOpActive() override;
    bool IsUpdating() override;
    QString GetStatusText() override;
    void OnReadTimerTimeout();
    void OnSampleListRowSelected(U64 row);
    void OnActionShowToolbarTriggered() override;
    void OnSamplingFreqMenuActionTriggered(QAction* action);
    void OnComboBoxSamplFreqIdxChanged(int index);
    void OnContextMenuRequested(QPoint pos) override;
    void OnTimeSelected(I64 time) override;
    void OnDebugSnapshotLoaded() override;
    void OnSysVarChanged(int id, I64 value) override;

private:
    explicit CPowerSamplingWindow(QWidget* parent);
    void BuildForm();
    void SetUpTable();
    void StartTraceIfIdle(bool requireRunning);
    void CheckReadLoop();

    CPowerSamplingModel* m_model = nullptr;
    QComboBox* m_frequency = nullptr;
    QTimer* m_readTimer = nullptr;
    QString m_defaultDir;
    // Where the last run-to stopped; all ones until the first, so that no ordinary halt address
    // matches it.
    U64 m_runToStop = ~U64(0);
    // What IsUpdating reports: true from the moment CheckReadLoop arms the timer until the loop
    // ends.
    bool m_updating = false;
    // Raised by a resume that clears the samples, passed to the store with the next batch added,
    // then lowered.
    bool m_firstBatch = false;
    // Reads that brought nothing or found the store full; a stored batch sets the count back to 0.
    U64 m_emptyReads = 0;
    // Stored batches since the last repaint made for them, from 0 to 4 between reads.
    int m_batchCount = 0;
};

// The timeline's power pane reads the samples through these.
I64 GetPowerSampleCount();
double GetPowerSampleValue(int channel, U64 row);
QString GetPowerSampleValueText(U64 row, int averageLength);
U64 GetPowerSampleRowAtTime(U64 picoseconds);
QString GetPowerChannelTitle(int channel);
