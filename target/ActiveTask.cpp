/*
 * Keeps one static record behind every function here, with no lock around it. The id gates
 * lookups: a stored register is found only while the id is nonzero, and leaving the task clears
 * the id but keeps the stored values. The leave is remembered in a flag that the next take reads
 * and clears.
 */
#include "target/ActiveTask.h"

#include "target/CoreModule.h"

#include <vector>

namespace {

constexpr size_t kTaskLocationSize = 168;

struct TaskContext {
    U32 id = 0;
    bool left = false;
    std::vector<U64> values;
    std::vector<U8> states;
    std::vector<U8> locations;
    CoreRegTable table{};
    // The whole set the plug-in delivered; state 0 marks a value.
    std::vector<U64> allValues;
    std::vector<U8> allStates;
};

TaskContext& Context()
{
    static TaskContext context;
    return context;
}

} // namespace

U32 GetActiveTaskId()
{
    return Context().id;
}

void SetActiveTaskId(U32 id)
{
    Context().id = id;
}

CoreRegTable* GetTaskRegTable()
{
    if (!Core::IsInitialized())
        return nullptr;
    TaskContext& c = Context();
    const U32 count = Core::GetStaticInfo().MaxUnwindRegIndex + 1;
    // Rebuilt only when the register count changes, so earlier contents survive repeated calls. A
    // highest index of 16 gives 17 entries and 17 * 168 = 2856 location bytes.
    if (c.values.size() != count) {
        c.values.assign(count, 0);
        c.states.assign(count, 3);
        c.locations.assign(size_t(count) * kTaskLocationSize, 0);
    }
    c.table.RegCount = count;
    c.table.ValueSize = 8;
    c.table.Values = c.values.data();
    c.table.States = c.states.data();
    c.table.Locations = c.locations.data();
    return &c.table;
}

void StoreTaskRegisterSet(const U64* values, const U8* states, U32 count)
{
    TaskContext& c = Context();
    c.allValues.clear();
    c.allStates.clear();
    if (!values || !states)
        return;
    c.allValues.assign(values, values + count);
    c.allStates.assign(states, states + count);
}

bool FindTaskRegister(U32 position, U64* value)
{
    const TaskContext& c = Context();
    if (c.id == 0 || position >= c.allStates.size() || c.allStates[position] != 0)
        return false;
    if (value)
        *value = c.allValues[position];
    return true;
}

void LeaveTaskContextForTargetEvent()
{
    TaskContext& c = Context();
    // With no task shown the flag is left alone, so a second event cannot erase a leave not yet
    // taken.
    if (c.id == 0)
        return;
    c.id = 0;
    c.left = true;
}

bool TakeTaskContextLeft()
{
    TaskContext& c = Context();
    const bool left = c.left;
    c.left = false;
    return left;
}
