#pragma once
// The input handler of the timeline's code pane: all a plot pane's handler
// does, plus the call block under the cursor and the block the user picked
// (their instruction count in the function-info label), a delayed tool tip
// with instruction, call and duration figures for the block under the
// pointer, Up and Down one instruction at a time, and navigation to a
// function's start or end, its next or previous execution and the next or
// previous function on the same level.
#include "target/trace/calls/CallBlockModel.h"
#include "views/timeline/plot/CPlotInputHandler.h"

#include <QStringList>

#include <optional>

class QTimer;

class CTimelineInputHandler : public CPlotInputHandler {
    Q_OBJECT
public:
    explicit CTimelineInputHandler(QObject* parent);
    ~CTimelineInputHandler() override;

    double AutoPixelHeight() override;
    void SetPlotWidget(QWidget* widget) override;
    void SetControls(PlotControls* controls) override;
    void SetPlotState(PlotState* state) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    static CTimelineInputHandler* Instance();
    QTimer* TooltipTimer() const { return m_tooltipTimer; }
    // Normalized records (level relative, positions absolute); an end of 0
    // holds no block.
    const CallBlock& PickedBlock() const;
    const CallBlock& CursorBlock() const;
    // The picked block when it holds one, else the cursor block.
    const CallBlock& BlockInUse() const;
    void SetPickedBlock(const CallBlock& block);

public slots:
    void OnTooltipDelayTimeout();
    void OnInputViaMenu();
    void OnCursorPosChanged();

private:
    void UpdateFunctionInfo();
    void UpdateNavigationTexts();
    void HideTooltipNow();
    void MoveTo(I64 time);

    QTimer* m_tooltipTimer = nullptr;
};

// Searches on the code source; blocks come back normalized.
std::optional<CallBlock> FindTimelineBlockAt(I64 time, int level);
// The block under a widget point of the code painter.
std::optional<CallBlock> FindTimelineBlockUnder(const QPoint& widgetPos);
// The innermost block at a time.
std::optional<CallBlock> FindTimelineCursorBlock(I64 time);
std::optional<CallBlock> FindNextExecution(int function, I64 time);
std::optional<CallBlock> FindPrevExecution(int function, I64 time);
std::optional<CallBlock> FindNextFunction(int level, I64 time);
std::optional<CallBlock> FindPrevFunction(int level, I64 time);

// Texts: "<n> Insts", the duration of a time difference and the tool tip
// rows of a block.
QString TimelineFunctionInfoText(const CallBlock& block);
QString TimelineDurationText(I64 difference, int timeStampMode, U64 coreClock);
QStringList TimelineTooltipRows(const CallBlock& block, int timeStampMode, U64 coreClock);
