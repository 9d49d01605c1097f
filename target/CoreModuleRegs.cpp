// Register tables of the core module: the current registers, the call-frame
// register cache shared with the plug-in, and the register index maps.
#include "target/CoreModule.h"
#include "target/CoreModuleState.h"

#include <algorithm>
#include <cstring>

namespace Core {

using namespace detail;

namespace {

constexpr U8 kStateNotAvailable = 1;
constexpr U8 kStateInvalid = 3;

// The table head borrows the vectors' storage, so its pointers hold only until these vectors are
// assigned again or destroyed; a copied RegArrays would still point at the original's arrays.
void SizeArrays(RegArrays& r, U32 frameNo, U32 count, U8 state)
{
    r.values.assign(count, 0);
    r.states.assign(count, state);
    r.locations.assign(size_t(count) * kSymLocSize, 0);
    r.allocated = true;
    r.table.FrameNo = frameNo;
    r.table.RegCount = count;
    r.table.ValueSize = 8;
    r.table.Values = r.values.data();
    r.table.States = r.states.data();
    r.table.Locations = r.locations.data();
}

// The row is tested first because it indexes a two-element array.
bool ValidFrame(U32 row, U32 frame)
{
    const ModuleState& s = State();
    return row < 2 && frame < s.frameTables[row].size();
}

} // namespace

// Freeing first also empties both index maps, so BuildRegIndexMap has to run after this, not
// before.
int AllocRegisterState()
{
    ModuleState& s = State();
    FreeRegisterState();
    // The index is the highest one in use, so 15 gives 16 registers.
    const U32 count = s.info.MaxUnwindRegIndex + 1;
    SizeArrays(s.current, 0, count, kStateInvalid);
    s.currentAllocated = true;
    return 0;
}

void FreeRegisterState()
{
    ModuleState& s = State();
    s.current = RegArrays{};
    s.currentAllocated = false;
    s.forwardMap.clear();
    s.reverseMap.clear();
}

// Both maps start at -1, meaning no counterpart, and stay so when the plug-in offers no
// GetProbeRegIndex.
int BuildRegIndexMap()
{
    ModuleState& s = State();
    s.forwardMap.assign(s.info.RegCount, -1);
    s.reverseMap.assign(size_t(s.info.MaxProbeRegIndex) + 1, -1);
    for (U32 n = 0; n < s.info.RegCount; ++n) {
        const int p = s.api.GetProbeRegIndex ? s.api.GetProbeRegIndex(n) : -1;
        s.forwardMap[n] = p;
        // An index above MaxProbeRegIndex is kept in the forward map only. When two registers
        // share a probe index, the later one wins the reverse entry.
        if (p >= 0 && U32(p) <= s.info.MaxProbeRegIndex)
            s.reverseMap[U32(p)] = static_cast<I32>(n);
    }
    return 0;
}

int GetProbeRegIndex(U32 reg)
{
    const ModuleState& s = State();
    return reg < s.forwardMap.size() ? s.forwardMap[reg] : -1;
}

int GetCoreRegNumber(U32 probeIndex)
{
    const ModuleState& s = State();
    return probeIndex < s.reverseMap.size() ? s.reverseMap[probeIndex] : -1;
}

CoreRegTable* GetCurrentRegTable()
{
    ModuleState& s = State();
    return s.currentAllocated ? &s.current.table : nullptr;
}

// Makes only the table heads; AllocFrameRegs adds a frame's arrays on first use. Zero counts
// become 1, so each row has at least one head. Pointers from an earlier GetFrameRegTables are dead
// after this call.
int ResizeFrameRegCache(U32 frames, U32 registers)
{
    ModuleState& s = State();
    FreeFrameRegCache();
    s.frameCount = std::max<U32>(frames, 1);
    s.regsPerFrame = std::max<U32>(registers, 1);
    for (int row = 0; row < 2; ++row) {
        s.frames[row].resize(s.frameCount);
        s.framesInUse[row] = 0;
        s.frameTables[row].assign(s.frameCount, CoreRegTable{});
        for (U32 f = 0; f < s.frameCount; ++f) {
            CoreRegTable& t = s.frameTables[row][f];
            t.FrameNo = f;
            t.RegCount = s.regsPerFrame;
            t.ValueSize = 8;
        }
    }
    return 0;
}

void FreeFrameRegCache()
{
    ModuleState& s = State();
    for (int row = 0; row < 2; ++row) {
        s.frames[row].clear();
        s.frameTables[row].clear();
        s.framesInUse[row] = 0;
    }
    s.frameCount = 0;
    s.regsPerFrame = 0;
}

// Returns the first of frameCount consecutive heads, valid until the cache is resized or freed.
CoreRegTable* GetFrameRegTables(U32 row)
{
    ModuleState& s = State();
    if (row >= 2 || s.frameTables[row].empty())
        return nullptr;
    return s.frameTables[row].data();
}

U32 GetFrameRegCacheFrames()
{
    return State().frameCount;
}

// Does nothing for a frame that already has its arrays, so callers use it freely before each
// access.
int AllocFrameRegs(U32 row, U32 frame)
{
    if (!ValidFrame(row, frame))
        return -1;
    ModuleState& s = State();
    std::unique_ptr<RegArrays>& slot = s.frames[row][frame];
    if (!slot)
        slot = std::make_unique<RegArrays>();
    RegArrays& r = *slot;
    if (!r.allocated) {
        CoreRegTable& t = s.frameTables[row][frame];
        SizeArrays(r, frame, s.regsPerFrame, kStateNotAvailable);
        // The function range may already stand in the shared head. It is carried into the new
        // table first, since the next assignment replaces the whole head.
        r.table.FuncStart = t.FuncStart;
        r.table.FuncEnd = t.FuncEnd;
        t = r.table;
        // A high-water mark: using frame 4 makes it 5, and using frame 2 later leaves it at 5.
        s.framesInUse[row] = std::max(s.framesInUse[row], frame + 1);
    }
    return 0;
}

// Locations and the function range survive; only values and states go back to their start.
int ResetFrameRegs(U32 row, U32 frame)
{
    if (AllocFrameRegs(row, frame) != 0)
        return -1;
    RegArrays& r = *State().frames[row][frame];
    std::fill(r.values.begin(), r.values.end(), 0);
    std::fill(r.states.begin(), r.states.end(), kStateNotAvailable);
    return 0;
}

int ResetFrameRegsInUse(U32 row)
{
    if (row >= 2)
        return -1;
    ModuleState& s = State();
    // Frames below the mark may never have been used: if only frame 4 was, slots 0 to 3 are still
    // null and are skipped.
    for (U32 f = 0; f < s.framesInUse[row] && f < s.frames[row].size(); ++f) {
        if (RegArrays* r = s.frames[row][f].get(); r && r->allocated) {
            std::fill(r->values.begin(), r->values.end(), 0);
            std::fill(r->states.begin(), r->states.end(), kStateNotAvailable);
        }
    }
    return 0;
}

// Takes exactly 8 bytes from value8, which need not be aligned. A register out of range fails, but
// the frame's arrays have been made by then.
int SetFrameReg(U32 row, U32 frame, U32 reg, const U8* value8, U8 state)
{
    if (!value8 || AllocFrameRegs(row, frame) != 0)
        return -1;
    RegArrays& r = *State().frames[row][frame];
    if (reg >= r.values.size())
        return -1;
    std::memcpy(&r.values[reg], value8, 8);
    r.states[reg] = state;
    return 0;
}

// Both arguments must hold at least count tables. With 16 registers in the destination and 20 in
// the source, 16 are copied; in the opposite case the destination's last 4 keep their old
// contents. A head without arrays still passes on its frame number and function range.
int CopyFrameRegs(U32 count, CoreRegTable* destination, const CoreRegTable* source)
{
    if (!destination || !source)
        return -1;
    for (U32 f = 0; f < count; ++f) {
        CoreRegTable& d = destination[f];
        const CoreRegTable& s = source[f];
        d.FrameNo = s.FrameNo;
        d.FuncStart = s.FuncStart;
        d.FuncEnd = s.FuncEnd;
        // Each side keeps the arrays it owns; only the common part moves.
        const U32 n = std::min(d.RegCount, s.RegCount);
        if (d.Values && s.Values)
            std::memcpy(d.Values, s.Values, size_t(n) * 8);
        if (d.States && s.States)
            std::memcpy(d.States, s.States, n);
        if (d.Locations && s.Locations)
            std::memcpy(d.Locations, s.Locations, size_t(n) * kSymLocSize);
    }
    return 0;
}

// Marks registers invalid, unlike the frame resets, which mark them not available. The head's
// counts and function range are left alone.
int ClearRegTable(CoreRegTable* table)
{
    if (!table)
        return -1;
    if (table->Values)
        std::memset(table->Values, 0, size_t(table->RegCount) * 8);
    if (table->States)
        std::memset(table->States, kStateInvalid, table->RegCount);
    if (table->Locations)
        std::memset(table->Locations, 0, size_t(table->RegCount) * kSymLocSize);
    return 0;
}

} // namespace Core
