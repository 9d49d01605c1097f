#pragma once
// The Break.* commands: code breakpoints on an address or a source
// location, data breakpoints on an address or a symbol, their conditions
// and actions, the vector catch. Each handler turns its argument texts into
// addresses, locations and records, checks the state the breakpoint
// manager holds and asks the manager (or the device) for the change; the
// views follow when the device reports it. Run from menus, the console,
// project scripts and views alike. User-interface thread only.
#include "commands/CommandHandlers.h"

#include <QObject>

class CBreakpointCommands : public QObject {
    Q_OBJECT
public:
    explicit CBreakpointCommands(QObject* parent = nullptr);

    // The handler rows this object serves.
    QList<CommandHandlerRow> CommandHandlerRows();

    void OnActionBreakSetTriggered();
    void OnActionBreakSetExTriggered();
    void OnActionBreakClearTriggered();
    void OnActionBreakEnableTriggered();
    void OnActionBreakDisableTriggered();
    void OnActionBreakSetOnSrcTriggered();
    void OnActionBreakSetOnSrcExTriggered();
    void OnActionBreakClearOnSrcTriggered();
    void OnActionBreakEnableOnSrcTriggered();
    void OnActionBreakDisableOnSrcTriggered();
    // Ids 181 to 188: the data and symbol forms of set, clear, enable and
    // disable.
    void OnActionBreakSetOnData(int id);
    void OnActionBreakEditTriggered();
    void OnActionBreakEditOnDataTriggered();
    void OnActionBreakEditOnSymbolTriggered();
    void OnActionBreakSetVectorCatchTriggered();
    void OnActionBreakSetTypeTriggered();
    void OnActionBreakSetCommandTriggered();
    void OnActionBreakSetCommandOnAddrTriggered();
    void OnActionBreakClearAllTriggered();
    void OnActionBreakClearAllOnDataTriggered();
};
