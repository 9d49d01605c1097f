#pragma once
// The "Local Data" window: the local variables of the call frame selected
// in the call stack as a symbol tree; in auto mode also the global
// variables that the frame's function names. It follows the selected
// frame, rebuilding its rows only when the function or the locations of its
// variables change and otherwise reading the values again.
// User-interface thread only.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "views/data/CSymbolsWindow.h"

class CLocalsWindow : public CSymbolsWindow {
    Q_OBJECT
public:
    explicit CLocalsWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CLocalsWindow() override;

    // Shows the locals of a frame of the visible call stack.
    void ShowFrame(int frameIndex);
    // The symbols of the locals at pc in the function (a lexical block's
    // only while pc is inside it; the object pointer last), then with
    // includeGlobals the globals the function's source text names.
    static QList<CSymbol> BuildLocalSymbols(U64 pc, ELF_SYM_HANDLE function, bool includeGlobals);
    void UpdateTitle();
    // The selected caller frame's function name (or PC); empty for frame 0.
    static QString GetSelectedFrameText();
    bool IsAutoMode() const { return m_autoMode; }

    void Clear() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    void ConnectSignals() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceDisconnectDone() override;

public slots:
    void OnActionAutoModeTriggered();
    void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states) override;
    void OnCallStackUnwinded() override;
    void OnContextMenuRequested(QPoint pos) override;

private:
    U64 m_lastPc = ~U64(0);
    ELF_SYM_HANDLE m_lastFunction = 0;
    bool m_autoMode = false;
};
