#pragma once
// The timeline window: what the target did over time, in up to three panes
// stacked on one time axis: the sampled expressions (data), the measured
// current (power) and the call blocks of the executed instructions (code).
// A 25 ms timer feeds the panes from the sample stores and the trace store
// in bounded batches and throttles repaints and status updates; the view
// follows new data, and the code pane starts over at every resume. One
// window per process, created on first use.
#include "foundation/Types.h"
#include "ui/CWindow.h"
#include "ui/EventLoopPass.h"
#include "views/timeline/TimelineWindowForm.h"
#include "views/timeline/plot/CPlotInputHandler.h"
#include "views/timeline/plot/PaneTimeAlignment.h"
#include "views/timeline/plot/PlotViewState.h"
#include "views/timeline/plot/TimelinePlotServices.h"

#include <QColor>
#include <QList>
#include <QPoint>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CGraphPainter;
class CPlotPainter;
class CTimelineInputHandler;
class QCheckBox;
class QGridLayout;
class QMenu;
class QTimer;
class QVBoxLayout;

// What the call-block builder asks of the window: the functions and
// addresses that mark a task switch.
struct ContextSwitchInfo {
    U32 functionCount = 0;
    U32 addressCount = 0;
    U64 functions[100] = {};
    U64 addresses[100] = {};
};
constexpr U32 CONTEXT_SWITCH_MAX = 100;

// The timeline window's answers to its panes while it exists (the panes'
// own answers otherwise): what the program installs.
class TimelineWindowPlotServices : public TimelinePlotServices {
public:
    void StepSampleRow(int pane, int step) override;
    bool MoveCodeCursor(I64 time) override;
    std::optional<I64> DataSampleTime(U64 record) override;
    std::optional<U64> DataSampleIndex(I64 time) override;
    void SetDataTimeBase(I64 start) override;
    void SetPowerTimeBase(I64 start) override;
    void RepaintSamplingWindows() override;
    std::pair<double, double> ValueRange(int pane, I64 from, I64 to) override;
    PlotViewState* PaneViewState(int pane) override;

protected:
    ~TimelineWindowPlotServices() = default;
};

class SampledRecordBatch;

class CTimelineWindow : public CWindow {
    Q_OBJECT
public:
    static CTimelineWindow* Instance(QWidget* parent = nullptr);
    static CTimelineWindow* Existing();
    ~CTimelineWindow() override;

    Ui_GraphWindow ui;

    // The view states of the panes (data, power, code), process-wide.
    static PlotViewState& ViewState(int pane);
    PlotControls& Controls(int pane) { return m_controls[pane]; }
    // The painter of a pane.
    CPlotPainter* Painter(int pane) const;
    CGraphPainter* GraphPainter(int pane) const;

    void SetCursorTimeAllPanes(I64 time);
    void ScrollToTimeAllPanes(I64 time);
    I64 GetCursorBacktracePosition() const;
    U64 GetMaxDataSampleInterval() const { return m_data.largestInterval; }
    U64 GetMaxDataSampleIntervalTime() const { return m_data.largestIntervalTime; }
    static int FillContextSwitchInfo(ContextSwitchInfo* info);

    void RebuildDataGraphs();
    void RebuildPowerGraphs();
    void RefreshPowerAverage();
    // Sends the window the event its input handlers recompute their views on.
    void RequestRecompute();
    // The trace instructions handed to the call blocks so far.
    U64 ProcessedInstructions() const { return m_code.processed; }
    // The averaging time (ms) and length of a combo-box index; 0 is off.
    static int AverageTimeMs(int index);
    static int AverageLength(int index);
    // The jump-to-time text as picoseconds: seconds when it is a plain
    // number, else a time text; false when it cannot be read.
    static bool ParseGoToTime(const QString& text, I64* picoseconds);

    QString GetName() const override;

    void OnDeviceResumeDone(RESUME_MODES mode) override;
    // The loaded snapshot's trace replaces the store: the call blocks are
    // built again from it.
    void OnDebugSnapshotLoaded() override;
    void OnDeviceReadInstTraceDone(U32 count, int read, int partial, int restarted, U64* pcs, void* stamps,
                                   int stampCount) override;

    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void ConfigureUser(CUserFile file) override;

public slots:
    void CancelOperation() override;
    QString GetStatusText() override;
    bool IsUpdating() override;
    bool IsEscapeKeyOpActive() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, I64 value) override;
    void OnTimeSelected(I64 time) override;
    void OnBacktraceSelectionChanged(I64 position) override;
    void OnSysVarChanged(int id, I64 value) override;
    void OnProgramFileOpened(QString path) override;
    void OnFocusChanged(QWidget* old, QWidget* now) override;
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(QPoint pos) override;

    void OnPeriodicUpdateTimeout();
    bool OnPeriodicUpdateTimeoutData();
    bool OnPeriodicUpdateTimeoutPower();
    bool OnPeriodicUpdateTimeoutCode();
    void OnCursorPosChanged();

    void OnMenuActionTriggered();
    void OnDataMenuActionTriggered(QAction* action);
    void OnPowerMenuActionTriggered(QAction* action);
    void OnCodeMenuActionTriggered(QAction* action);
    void OnDataLegendMenuActionTriggered(QAction* action);
    void OnPowerLegendMenuActionTriggered(QAction* action);
    void OnCodeLegendMenuActionTriggered(QAction* action);
    void OnTimeScaleMenuActionTriggered(QAction* action);
    void OnTimeStampMenuActionTriggered(QAction* action);
    void OnAvgFilterTimeMenuActionTriggered(QAction* action);
    void OnAvgFilterLenMenuActionTriggered(QAction* action);
    void OnCursorMenuActionTriggered(QAction* action);
    void OnSamplingFreqMenuActionTriggered(QAction* action);
    void OnComboBoxSamplingFreqIdxChanged();
    void OnComboBoxTimeStampsIdxChanged();
    void OnComboBoxAvgFilterTimeIdxChanged();
    void OnComboBoxAvgFilterLenIdxChanged();
    void OnButtonShowPaneToggled();
    void OnButtonZoomInClicked();
    void OnButtonZoomOutClicked();
    void OnCheckBoxDrawPointsToggled();
    void OnDataLegendColorButtonClicked();
    void OnDataLegendSelectionChanged();
    void OnPowerLegendColorButtonClicked();
    void OnPowerLegendSelectionChanged();
    void OnVerticalScrollBarActionTriggered(int action);

private:
    explicit CTimelineWindow(QWidget* parent);
    void ConnectFormSignals();
    void BuildCommandActions();
    void BuildCodePaneControls();
    void ResetCallBlockBuilder();
    void RunTraceBatch();
    // Takes the next block of unread records to be evaluated; applies it
    // to the data pane once its values are there.
    void TakeDataBatch();
    void ApplyDataBatch();
    void RunPowerBatch();
    // The focused painter changed since the last check of a pane's status.
    bool FocusedPainterChanged(CPlotPainter*& remembered);
    CPlotPainter* FocusedPainter() const;
    int FocusedPane() const;
    void FollowNewestData();
    I64 CoreClockHz() const;

    // Menus and legends.
    struct LegendParts {
        CGraphPainter* painter;
        QGridLayout* names;
        QVBoxLayout* selection;
        QWidget* contents;
        QWidget* frame;
        QWidget* legend;
    };
    LegendParts Legend(int pane) const;
    void RebuildGraphs(int pane, const QStringList& names, const std::vector<std::pair<int, int>>& types,
                       const QString& unit);
    void RebuildLegend(int pane);
    int LegendRowAt(int pane, const QPoint& global) const;
    QString LegendRowName(int pane, int row) const;
    void LegendCommand(int pane, QAction* action);
    void LegendColorButtonClicked(int pane);
    void LegendSelectionChanged(int pane);
    void PaneCommand(int pane, QAction* action);
    void UniformSampleSpacing(int pane, bool on);
    void FitWidth(int pane);
    QVariant AskGoToTime();
    void ShowOffsetPrompt();
    void JumpToReference();
    QMenu* BuildPaneMenu(int pane);
    QMenu* BuildLegendMenu(int pane);
    QMenu* AddComboMenu(QMenu* menu, const QString& title, QComboBox* combo, const char* slot);
    void ComboMenuChosen(QComboBox* combo, QAction* action);
    bool LegendVisibleAt(QWidget* legend, const QPoint& global) const;

    // Settings.
    void ApplyTimePerDiv(const QString& value);
    static QString LegendPositionText(QWidget* legend);
    static void ApplyLegendPosition(QWidget* legend, const QString& text);

    struct CodeUpdate {
        U64 processed = 0;
        I64 lastBatch = 0;
        I64 lastRepaint = 0;
        I64 lastStatus = 0;
        bool repaintPending = false;
        bool statusPending = false;
        CPlotPainter* focused = nullptr;
        std::vector<U64> buffer;
        // A batch waits for a later tick while the loop's pass is busy (a
        // halt's delivery and the other windows' refreshes come at once).
        CPassDeferral deferral{EventLoopPass::kDeferrableShareMs, 4};
    };
    struct DataUpdate {
        I64 lastBatch = 0;
        I64 lastRepaint = 0;
        I64 lastStatus = 0;
        bool repaintPending = false;
        bool statusPending = false;
        CPlotPainter* focused = nullptr;
        U64 recordsSeen = 0;
        U64 largestInterval = 0;
        U64 largestIntervalTime = 0;
    };
    struct PowerUpdate {
        U64 consumed = 0;
        I64 lastBatch = 0;
        I64 lastRepaint = 0;
        I64 lastStatus = 0;
        I64 lastAverage = 0;
        bool repaintPending = false;
        bool statusPending = false;
        CPlotPainter* focused = nullptr;
    };

    QPoint m_ContextMenuPos;
    bool m_ResetPending = false;
    PlotControls m_controls[3];
    CPlotInputHandler* m_handlers[3] = {};
    CLongRangeScrollBar* m_cursorBar = nullptr;
    QList<QAction*> m_commandActions;
    QTimer* m_timer = nullptr;
    CodeUpdate m_code;
    DataUpdate m_data;
    // The block of records being evaluated, dropped when the pane resets.
    std::shared_ptr<SampledRecordBatch> m_dataBatch;
    PowerUpdate m_power;
    I64 m_lastCursorTime = 0;
};
