/*
 * Reads the parameter values of the function in one frame of the visible call stack. The frame is
 * checked first, then the parameter entries are gathered from the function's debug information,
 * and each becomes a symbol whose value is read while that frame is selected. The selection is
 * state shared through the call stack, so a scope object sets it before the first read and puts it
 * back on return.
 */
#include "symbols/FrameParameters.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "symbols/CCallStack.h"
#include "target/CoreModule.h"

#include <QMutexLocker>

namespace {

// DWARF's DW_AT_prototyped, which tells a function declared to take no parameters from one whose
// parameters are unknown.
constexpr U32 kAttrPrototyped = 0x27;

struct FunctionParameters {
    SymbolHandleList handles;
    bool prototyped = false;
};

// The formal parameters that are direct children of the function (or of
// the inline expansion, whose parameters name their abstract origins).
FunctionParameters ParametersOf(ELF_SYM_HANDLE function)
{
    FunctionParameters result;
    QMutexLocker lock(&SymbolLayerMutex);
    DebugInfoEntry* entry = ELF_GetDie(function);
    // Without a debug entry the result stays empty and not prototyped, which the caller reports as
    // -1.
    if (!entry)
        return result;
    bool found = false;
    // The call must stay left of &&: it fills found, which is read only afterwards.
    result.prototyped = ELF_GetAttrUnsigned(entry, kAttrPrototyped, &found) != 0 && found;
    const U64 functionKey = ELF_GetDieOffset(entry);
    const U64 count = ELF_GetNumLocals(entry);
    for (U64 k = 0; k < count; ++k) {
        const ELF_SYM_HANDLE handle = ELF_GetRelatedSymByIndex(ELF_LocalEntry, function, int(k));
        DebugInfoEntry* local = ELF_GetDie(handle);
        if (!local || GetSymbolTag(handle) != DW_TAG_formal_parameter)
            continue;
        // Parameters nested deeper, such as those of a function inlined into this one, have
        // another parent and are left out.
        if (ELF_GetDieOffset(ELF_ParentEntry(local)) == functionKey)
            result.handles.append(handle);
    }
    return result;
}

// While one exists, values are read in the given frame of the visible call
// stack: its registers stand in the frame register tables and it is the
// selected frame; the selection before it comes back afterwards.
class FrameReadScope {
public:
    // The old selection is saved in the initializer list, before the body changes it. The stack is
    // not owned and must outlive this object.
    FrameReadScope(CCallStack* stack, int frameIndex)
        : m_stack(stack)
        , m_previous(stack->GetSelectedFrameIndex())
    {
        const CCallFrame& frame = stack->GetFrame(U32(frameIndex), CCallFrame::kVisibleStack);
        if (frameIndex > 0) {
            for (U32 reg = 0; reg < frame.registerCount; ++reg) {
                U64 value = 0;
                // Both variables are preset so that the store passes defined values even if the
                // read writes neither.
                U8 state = 1;
                frame.ReadRegister(reg, &value, &state);
                frame.StoreRegister(reg, value, state);
            }
        }
        stack->SetSelectedFrameIndex(frameIndex);
    }
    // Puts back only the selection; register values stored by the constructor are not undone.
    ~FrameReadScope() { m_stack->SetSelectedFrameIndex(m_previous); }
    // A copy would restore the selection a second time, at the end of its own life.
    FrameReadScope(const FrameReadScope&) = delete;
    FrameReadScope& operator=(const FrameReadScope&) = delete;

private:
    CCallStack* m_stack;
    int m_previous;
};

} // namespace

int EvaluateFrameParameters(int frameIndex, QList<CSymbol>& parameters)
{
    // Cleared before any check, so a call that returns -1 leaves no values of an earlier frame
    // behind.
    parameters.clear();
    CCallStack* stack = CCallStack::Instance();
    if (frameIndex < 0 || frameIndex >= stack->GetFrames().size())
        return -1;
    const CCallFrame& frame = stack->GetFrames()[frameIndex];
    if (frame.pcState != 0) {
        WriteLogVerbose(QStringLiteral("cannot evaluate function parameter values: frame with invalid call site PC"));
        return -1;
    }
    if (frame.function == 0) {
        // Two hex digits per address byte: 4-byte addresses print as 8 digits, which is also the
        // width used before the core is initialized.
        const U32 digits = Core::IsInitialized() ? 2 * Core::GetStaticInfo().AddressSize : 8;
        WriteLogVerbose(QStringLiteral("frame @ ") + FormatHexValue(frame.pc, int(digits), true, false, false)
                        + QStringLiteral(" has no ELF API handle"));
        return -1;
    }
    const FunctionParameters function = ParametersOf(frame.function);
    if (function.handles.isEmpty())
        return function.prototyped ? 0 : -1;
    const U64 pc = frame.RunningPc();
    // Created after the last early return, so failing calls never touch the selection, and alive
    // until the function returns, so every read below happens in the chosen frame.
    FrameReadScope scope(stack, frameIndex);
    for (const ELF_SYM_HANDLE handle : function.handles) {
        CSymbol symbol = CSymbol::CSymbolFromEntry(handle, pc, -1, nullptr);
        symbol.MarkAsRoot();
        // The bytes are stored in the symbol now, while the frame is selected, because the earlier
        // selection is back by the time the caller sees the list.
        symbol.SetValueBytes(symbol.ReadValue());
        parameters.append(symbol);
    }
    return int(parameters.size());
}
