#pragma once
// The data sampling window: C expressions whose values the probe samples at
// a fixed rate while the program runs, without halting it. It owns the list
// of sampled expressions (the setup page), the sampling frequency and the
// sampling jobs; it feeds the records that arrive into the KVB sample store
// and shows them one row each on the samples page, which exports as
// comma-separated text. Every change of the list goes through the catalogue
// commands, so that it is echoed and can be scripted.
#include "foundation/Types.h"
#include "ui/CModelViewWindow.h"

#include <QStringList>

class CDataSamplingModel;
class CDataSamplingSetupModel;
class CExpression;
class CSymbol;
class CTableWidget;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QVBoxLayout;

class CDataSamplingWindow : public CModelViewWindow {
    Q_OBJECT
public:
    struct Ui {
        QAction* actionDataGraphRemove = nullptr;
        QAction* actionDataGraphAdd = nullptr;
        QWidget* central = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QFrame* frameTabBar = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QTabWidget* tabWidget = nullptr;
        QWidget* tabSetup = nullptr;
        QWidget* tabSamples = nullptr;
        QFrame* frameToolBar = nullptr;
        QStackedWidget* stackedWidget = nullptr;
        QWidget* pageSetup = nullptr;
        QWidget* pageSamples = nullptr;
        CTableWidget* tableWidgetSamples = nullptr;
    };

    static CDataSamplingWindow* Instance(QWidget* parent = nullptr);
    static CDataSamplingWindow* Existing();
    ~CDataSamplingWindow() override;

    Ui ui;
    CDataSamplingSetupModel* GetSetupModel() const { return m_setup; }
    CDataSamplingModel* GetSamplesModel() const { return m_samples; }
    QComboBox* GetFrequencyComboBox() const { return m_frequency; }
    QTimer* GetReadTimer() const { return m_readTimer; }

    void SetSampledExpressions(const QStringList& texts);
    QStringList GetSampledExpressionTexts() const;
    // The texts BackupState kept: the list a new program evaluates again.
    QStringList GetSavedExpressions() const { return m_savedExpressions; }
    void GetSampledExpressionSymbol(CSymbol* out, int row) const;
    void SetUniformSampleSpacing(bool on);

    QString GetName() const override;
    QString GetClearAllPostfix() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    bool IsFlat() override;
    bool AddItem(const QString& text) override;
    void RemoveItem(const QString& text) override;
    void BackupState(int id) override;
    void ConfigureUser(CUserFile file) override;
    QString GetUserConfigStr(CUserFile file) override;
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void ConnectSignals() override;
    void CreateToolBar() override;
    QDrag* CreateDrag(const QModelIndex& index) override;

    using CModelViewWindow::OnFocusChanged;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U64 pc) override;
    void OnDeviceStartKVBDone(U32 count, U64* ranges, int intervalUs, int flags) override;
    void OnDeviceStartKVBFailed(U32 count, U64* ranges, int intervalUs, int flags) override;
    void OnDeviceReadKVBDone(U32 requested, int received, U8* data) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;

    // The start job's ranges in ascending order; false when there are more
    // than the job carries (they are then not started).
    static bool BuildStartRanges(QList<U64>& words);

public slots:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Clear() override;
    void CancelOperation() override;
    QString GetStatusText() override;
    bool IsUpdating() override;
    bool IsEscapeKeyOpActive() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, I64 value) override;
    void OnSysVarChanged(int id, I64 value) override;
    void OnContentChanged() override;
    void OnFocusChanged(bool on) override;
    void OnFlagChanged(WINDOW_FLAGS flags, bool on) override;
    void OnGuiInitComplete() override;
    void OnUpdateTimerTimeout() override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnTimeSelected(I64 time) override;
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnActionAddTriggered() override;
    void OnActionShowToolbarTriggered() override;
    void OnDebugSnapshotLoaded() override;
    void OnTabIndexChanged();
    bool OnTabKeyPressed();
    void OnSampleListRowSelected(U64 row);
    void OnSamplingFreqMenuActionTriggered(QAction* action);
    void OnComboBoxSamplFreqIdxChanged(int index);
    void OnActionDataGraphAddTriggered();
    void OnActionRemoveAllTriggered();
    void OnActionRemoveTriggered();
    void OnReadTimerTimeout();
    void OnContextMenuSetupRequested(QPoint pos);
    void OnContextMenuSamplesRequested(QPoint pos);

    void StartSampling();
    void StopSampling();
    void ClearSamples();

private:
    explicit CDataSamplingWindow(QWidget* parent);
    void BuildForm();
    void SetUpSetupPage();
    void SetUpSamplesPage();
    void CheckReadLoop(bool wish);
    void PresetDisplayFormats(int first, int last);
    bool SetupPageCurrent() const;

    CDataSamplingSetupModel* m_setup = nullptr;
    CDataSamplingModel* m_samples = nullptr;
    QComboBox* m_frequency = nullptr;
    QTimer* m_readTimer = nullptr;
    U64 m_sessionStart = ~U64(0);
    QString m_defaultDir;
    QStringList m_savedExpressions;
    bool m_updating = false;
    int m_emptyReads = 0;
    I64 m_lastRepaint = 0;
    I64 m_lastColumnFit = 0;
    I64 m_lastStatus = 0;
};

CExpression* GetSampledExpression(CDataSamplingWindow* window, int row);
void GetSampledExpressionText(CDataSamplingWindow* window, QString* out, int row);
