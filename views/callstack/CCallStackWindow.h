#pragma once
// The debug window "Call Stack". It drives the unwinder (every pass after a
// halt is started and carried on from here), shows the visible call stack,
// makes the frame the user picks the one that locals, watches and registers
// are evaluated in, jumps to a frame's source or disassembly, and holds the
// call-stack preferences (layout, depth limit, parameter display).
// User-interface thread only.
#include "foundation/Types.h"
#include "ui/CModelViewWindow.h"

class CCallStackDataModel;
class QMenu;

class CCallStackWindow : public CModelViewWindow {
    Q_OBJECT
public:
    explicit CCallStackWindow(QWidget* parent);
    ~CCallStackWindow() override;

    QAction* actionCallstackShowParamNames = nullptr;
    QAction* actionCallstackShowParamValues = nullptr;
    QAction* actionCallstackShowParamTypes = nullptr;
    QAction* actionCallstackCurrFrameOnTop = nullptr;

    CCallStackDataModel* GetCallStackModel() const { return m_model; }
    // Makes a row (a frame, or the stop-reason row) the selected one in the
    // window and the view's current row.
    void SelectRow(int row);
    // The entries of the context menu for the current state (the menu that
    // OnContextMenuRequested shows).
    void FillContextMenu(QMenu* menu);

    // Window operations.
    void Clear() override;
    bool IsEmpty() override;
    bool IsVisible() override;
    void SetColor(int id, QColor& colour) override;
    void SetPreference(int id, I64 value) override;
    void Update(U64 pc, U8 running) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void SetSortIndicator(int column, int ascending) override;

    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceEvalBPCondition(U64 pc) override;
    void OnDeviceWriteAccess(bool registers) override;

signals:
    void CallStackChanged();

public slots:
    void OnContextMenuRequested(QPoint pos) override;
    void OnItemClicked(const QModelIndex& sourceIndex) override;
    void OnItemActivated(const QModelIndex& sourceIndex) override;
    void OnVertScrollBarRangeChanged(int minimum, int maximum);
    void OnCallFrameEvaluated(int index, U32 count, U64* values, U8* states) override;
    void OnCallFrameSelected(int row);
    void OnBacktraceSelectionChanged(I64 index) override;
    void OnOpened() override;
    void OnCallStackUnwinded() override;
    void OnCallFrameUnwinded();
    void OnVisibilityChanged(bool visible) override;
    void OnFuncParamNamesToggled();
    void OnFuncParamValuesToggled();
    void OnFuncParamTypesToggled();
    void OnActionCurrFrameOnTopTriggered();

private:
    void BuildForm();
    void StartPass();
    void ContinuePass();
    void RefreshAfterUnwind();
    void ApplyLayoutSort();

    CCallStackDataModel* m_model = nullptr;
    // A frame finished inside the continuation of the one before it (its
    // reads came from the cache): the loop in OnCallFrameUnwinded carries
    // on instead of nesting one call deeper per frame.
    bool m_continuing = false;
    bool m_continueAgain = false;
    // The call stack whose unwinding this window follows, cut off when it
    // goes.
    QPointer<QObject> m_unwinder;
};
