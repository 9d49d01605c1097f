#pragma once
// The "Functions" window: every function of the loaded program with its
// address, size, instruction count, class and source location, and the
// places where it was inlined. It marks the functions that hold an active
// code breakpoint, sets and clears breakpoints on a whole function through
// the Break.* commands (F9 while it has the focus), and opens a function in
// the source or disassembly view. One instance, created on first use.
// User-interface thread only.
#include "ui/CModelViewWindow.h"

class CFunctionsDataModel;
struct FUNCTION_ROW;

class CFunctionsWindow : public CModelViewWindow {
    Q_OBJECT
public:
    explicit CFunctionsWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFunctionsWindow() override;

    QAction* actionFuncSetBP = nullptr;
    QAction* actionFuncClearAllBP = nullptr;

    CFunctionsDataModel* GetFunctionsModel() const { return m_model; }
    // The row of the view's current item; null when none.
    const FUNCTION_ROW* CurrentRow();

    QString GetEmptyWindowText(DEBUG_STATES state) override;
    void SetPreference(int id, I64 value) override;
    void SetSrcLanguage(int language) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    bool IsFlat() override;
    bool IsEmpty() override;
    void Init() override;
    void Clear() override;

    void OnDeviceBPStateChanged() override;
    void OnDeviceDisconnectDone() override;

public slots:
    void OnPluginLoaded(QString name, int type) override;
    void OnPluginReconfigured(QString name, int type) override;
    void OnInstCacheInited() override;
    void OnOpened() override;
    void OnItemClicked(const QModelIndex& sourceIndex) override;
    void OnItemActivated(const QModelIndex& sourceIndex) override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnActionShowSourceTriggered();
    void OnActionSetBpTriggered();
    void OnActionClearAllBpTriggered();

private:
    CFunctionsDataModel* m_model = nullptr;
};
