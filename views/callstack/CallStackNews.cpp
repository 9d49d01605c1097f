#include "views/callstack/CallStackNews.h"

#include "symbols/CCallStack.h"
#include "ui/CWindow.h"

#include <QObject>
#include <QPointer>

void HandCallStackNewsToWindows()
{
    // One connection for the one visible call stack, however many callers.
    static QPointer<CCallStack> followed;
    CCallStack* stack = CCallStack::Instance();
    if (followed == stack)
        return;
    followed = stack;
    QObject::connect(stack, &CCallStack::EvalFrameDone, stack, &CWindow::HandCallFrameEvaluated);
    QObject::connect(stack, &CCallStack::UnwindComplete, stack, &CWindow::HandCallStackUnwound);
}
