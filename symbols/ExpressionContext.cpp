// The context the program's windows and commands evaluate in.
#include "symbols/ExpressionContext.h"

#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "foundation/AllOnes.h"
#include "symbols/CCallFrame.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"

#include <algorithm>
#include <mutex>

ExpressionContext ExpressionContext::Current(const CSrcLoc& location)
{
    ExpressionContext context;
    {
        std::lock_guard lock(SymbolLayerMutex);
        context.program = ProgramDatabase::InForceShared();
    }
    context.location = location;
    context.device = CDevice::Current();
    return context;
}

ExpressionContext ExpressionContext::OfProgram(std::shared_ptr<ProgramDatabase> program, const CSrcLoc& location)
{
    ExpressionContext context;
    context.program = std::move(program);
    context.location = location;
    return context;
}

ExpressionContext ExpressionContext::OfFrame(int index, const CSrcLoc& location)
{
    ExpressionContext context = Current(location);
    CCallStack* stack = CCallStack::Instance();
    const bool current = stack->EnsureCurrent();
    // Before the first unwind the halt's own scope is frame 0's.
    if (index == 0 && stack->GetFrames().isEmpty())
        return context;
    ExpressionFrame frame;
    frame.index = index;
    if (index >= 0 && current) {
        const CCallFrame& f = stack->GetFrame(U32(index), CCallFrame::kVisibleStack);
        if (!f.IsEmpty() && f.pcState == 0) {
            // The caller of an inline expansion runs where the expansion
            // runs: its variables' locations are those at that PC.
            frame.pc = f.RunningPc();
            frame.function = f.function;
        }
    }
    context.frame = frame;
    return context;
}

ExpressionContext ExpressionContext::OfSelectedFrame(const CSrcLoc& location)
{
    CCallStack* stack = CCallStack::Instance();
    stack->EnsureCurrent();
    return OfFrame(std::max(0, stack->GetSelectedFrameIndex()), location);
}
