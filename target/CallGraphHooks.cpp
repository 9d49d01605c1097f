/*
 * Answers the call-graph analysis's questions about instructions from the core module's decoder
 * and instruction map. CallGraphCoreHooks packs the functions into a hook table, and
 * CallGraphBuildForCore passes that table with the file to ELF_CallGraphInit. The branch and call
 * questions both go through InstructionAt, so they share one test of what counts as an
 * instruction.
 */
#include "target/CallGraphHooks.h"

#include "foundation/MessageLog.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"
#include "target/StackUsage.h"

#include <climits>

namespace {
// Only addresses where code analysis found an instruction start are asked:
// decoding from the middle of an instruction or from literal data can look
// like a branch to anywhere.
bool InstructionAt(U64 address, INST_INFO* info)
{
    // A decode that reports success with size 0 still counts as no instruction.
    return Core::IsInstructionAt(address) && Core::GetInstInfo(address, info) == 0 && info->Size != 0;
}
} // namespace

int CallGraphGetBranchTarget(U64 address, U64* target)
{
    INST_INFO info{};
    if (!InstructionAt(address, &info))
        return -1;
    // Both flags must be set: a branch with no known target gives -1, so AccessAddr is never
    // handed out as a target it does not hold.
    constexpr U32 wanted = INST_FLAG_BRANCH | INST_FLAG_TARGET_KNOWN;
    if ((info.Flags & wanted) != wanted)
        return -1;
    if (target)
        *target = static_cast<U64>(info.AccessAddr);
    return 0;
}

int CallGraphIsCall(U64 address)
{
    INST_INFO info{};
    return InstructionAt(address, &info) && (info.Flags & INST_FLAG_CALL) ? 1 : 0;
}

int CallGraphIsInstructionAt(U64 address)
{
    return Core::IsInstructionAt(address) ? 1 : 0;
}

int CallGraphFunctionFrameSize(U32 symbolIndex)
{
    const U32 bytes = FunctionStackUsage(symbolIndex);
    // A U32 above INT_MAX, such as 0x80000000, would turn negative as an int, so it is capped.
    return bytes > static_cast<U32>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
}

int CallGraphLogWarning(const char* text)
{
    if (text)
        WriteLogWarning(QString::fromUtf8(text));
    return 0;
}

I64 CallGraphGetStackTotal(U32 row)
{
    const ELF_CALL_GRAPH_FUNC* record = ELF_CallGraphGetRecord(row);
    // -1 keeps an invalid row apart from a function whose total is 0.
    return record ? record->totalStack : -1;
}

ELF_CALL_GRAPH_HOOKS CallGraphCoreHooks()
{
    ELF_CALL_GRAPH_HOOKS hooks;
    hooks.decode = &CallGraphGetBranchTarget;
    hooks.isCode = &CallGraphIsInstructionAt;
    hooks.isIndirectCall = &CallGraphIsCall;
    hooks.stackUsage = &CallGraphFunctionFrameSize;
    hooks.log = &CallGraphLogWarning;
    return hooks;
}

int CallGraphBuildForCore(ElfFile* file)
{
    const ELF_CALL_GRAPH_HOOKS hooks = CallGraphCoreHooks();
    return ELF_CallGraphInit(file, &hooks);
}
