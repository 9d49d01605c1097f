/*
 * Moves register values between callers and the probe library, with argument and index checks in
 * front. Reads are partial: refused indexes are left out and the rest is still fetched. Writes are
 * all or nothing as far as the index check goes. The single-register helpers go through the same
 * list functions with a count of 1 and no index filter.
 */
#include "platform/core/common/ProbeRegisters.h"

#include <vector>

#include "platform/core/common/ProbeLink.h"

namespace coreplugin {

namespace {
// A register list longer than this is not a request of the debugger.
constexpr std::uint32_t kMaxRegsPerCall = 0x10000;

// Values take 8 bytes each, so 3 registers need a byteSize of at least 24. An empty list is
// refused as well.
bool CheckArgs(std::uint32_t count, const void* indexes, std::uint32_t byteSize, const void* values)
{
    return count > 0 && count <= kMaxRegsPerCall && indexes && values
        && static_cast<std::uint64_t>(byteSize) >= static_cast<std::uint64_t>(count) * 8;
}
} // namespace

int ReadProbeRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, std::uint64_t* values,
                  std::uint8_t* states, const RegIndexValid& valid)
{
    if (!CheckArgs(count, indexes, byteSize, values))
        return -1;
    // Defaults go in before anything else can fail, so a missing probe library still leaves zeros
    // and "not read" states. Only refused arguments leave the outputs untouched.
    for (std::uint32_t i = 0; i < count; ++i) {
        values[i] = 0;
        if (states)
            states[i] = 1;
    }
    const ProbeApi* probe = Probe();
    if (!probe)
        return -1;
    std::vector<std::uint32_t> wanted;
    // Remembers where each accepted index came from. With indexes 5, 99, 7 and 99 refused, wanted
    // is 5, 7 and positions is 0, 2, so the second result lands in values[2].
    std::vector<std::uint32_t> positions;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!valid || valid(indexes[i])) {
            wanted.push_back(indexes[i]);
            positions.push_back(i);
        }
    }
    if (wanted.empty())
        return -1;
    std::vector<std::uint64_t> got(wanted.size(), 0);
    // States start as 1, so an entry the library does not fill in counts as not read. The call's
    // return value is not used; the states decide.
    std::vector<std::uint8_t> gotStates(wanted.size(), 1);
    probe->ReadRegs(wanted.data(), got.data(), gotStates.data(), static_cast<std::uint32_t>(wanted.size()));
    // Starts false if an index was filtered out: the call then returns -1 even though the other
    // values are delivered.
    bool all = wanted.size() == count;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        const std::uint32_t i = positions[k];
        if (gotStates[k] == 0) {
            values[i] = got[k];
            if (states)
                states[i] = 0;
        } else {
            all = false;
        }
    }
    return all ? 0 : -1;
}

int WriteProbeRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize,
                   const std::uint64_t* values, const RegIndexValid& valid)
{
    if (!CheckArgs(count, indexes, byteSize, values))
        return -1;
    // The whole list is checked before the probe is touched, so one bad index means no register is
    // written.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (valid && !valid(indexes[i]))
            return -1;
    }
    const ProbeApi* probe = Probe();
    if (!probe)
        return -1;
    std::vector<std::uint8_t> states(count, 1);
    return probe->WriteRegs(indexes, values, states.data(), count) == 0 ? 0 : -1;
}

bool ReadProbeReg(std::uint32_t index, std::uint64_t* value)
{
    std::uint8_t state = 1;
    // The literal 8 is the byte size of one value; a null value pointer is refused by CheckArgs.
    return ReadProbeRegs(1, &index, 8, value, &state, {}) == 0 && state == 0;
}

bool WriteProbeReg(std::uint32_t index, std::uint64_t value)
{
    return WriteProbeRegs(1, &index, 8, &value, {}) == 0;
}

} // namespace coreplugin
