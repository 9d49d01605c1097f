#pragma once
// The "Global Data" window: every global variable of the program as a
// symbol tree, one row per variable (the first of the entries that share an
// address, or for a named constant or a value without memory the first of
// those that share a name), and the search for the globals a function's
// source text names, which the locals window uses. Values are held back
// for a moment after each step so that fast stepping does not flood the
// target with reads. User-interface thread only.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "views/data/CSymbolsWindow.h"

class CGlobalsWindow : public CSymbolsWindow {
    Q_OBJECT
public:
    // How long after a step no values are requested.
    static constexpr qint64 kStepHoldOffMs = 50;

    explicit CGlobalsWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CGlobalsWindow() override;

    // The global variables whose names occur as whole words in the source
    // text of the function, in the order of the program's variable list.
    static SymbolHandleList FindGlobalsInFunction(ELF_SYM_HANDLE function);
    // The global variables named as whole words in a text.
    static SymbolHandleList FindGlobalsInText(const QString& text);
    // The positions of the names that occur in the text as whole words (no
    // letter, digit or underscore on either side), taken as written.
    static QList<int> FindNamesInText(const QString& text, const QStringList& names);
    // The roots the window shows, built from the program's variable list.
    static QList<CSymbol> BuildGlobalSymbols();

    QString GetEmptyWindowText(DEBUG_STATES state) override;
    void Init() override;
    bool IsValueUpdateAllowed() override;

    // Milliseconds since the epoch of the last completed step; 0 none.
    static qint64 LastStepTime();

public slots:
    void OnContextMenuRequested(QPoint pos) override;
    void OnDeviceStepped(U64 pc) override;
};
