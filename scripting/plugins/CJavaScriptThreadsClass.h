#pragma once
// The script object Threads: an RTOS awareness script fills the RTOS
// window's task tables through it and makes a task current when the user
// activates its row.
#include "scripting/engine/ESValue.h"

#include <QList>
#include <QMap>

class CJavaScriptThreadsClass : public ESClass {
public:
    CJavaScriptThreadsClass() : ESClass("Threads") {}
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* CreateObject(ESContext* cx) override;

private:
    void Add(ESContext* cx, int argc, ESValue* args);
    void Add2(ESContext* cx, int argc, ESValue* args);
    void SetColumns(ESContext* cx, int argc, const ESValue* args);
    void SetActiveTask(ESContext* cx, int argc, ESValue* args);

    // By the task's row number at the time of add.
    QMap<int, QList<unsigned int>> m_registers;
    QMap<int, int> m_handles;
};
