// The target side of Arm semihosting: recognising a trap (BKPT, SVC or the
// halt breakpoint), taking operation and parameter from r0 and r1, and
// completing it by writing the result into r0 and stepping over the trap.
#include <cstring>

#include "platform/core/arm/ArmPluginState.h"
#include "platform/core/arm/ArmSlots.h"
#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginText.h"
#include "platform/core/common/ProbeRegisters.h"

namespace armcore {

namespace {

// An all-ones PC stands for a stop at the halt breakpoint, where there is no trap instruction to
// look at.
constexpr std::uint64_t kNoPc = ~std::uint64_t(0);
constexpr std::uint64_t kDefaultBkptNumber = 0xAB;
constexpr std::uint64_t kDefaultSvcThumb = 0xAB;
constexpr std::uint64_t kDefaultSvcArm = 0x123456;
constexpr std::uint32_t kRegR0 = 0;
constexpr std::uint32_t kRegR1 = 1;

enum TrapKind { kNoTrap = 0, kHaltBreakpoint = 1, kTrapInstruction = 2 };

// ModeBKPT: absent or 0 serve, 1 continue past it, 2 halt.
// ModeSVC: absent serve and ask on other SVCs, 1 serve, 2 never.
struct TrapDecision {
    // The default answer is NONE, so each early return in Classify means "not a semihosting stop"
    // without saying so.
    int answer = CORE_SEMIHOST_NONE;
    std::uint32_t size = 0;
    std::string askText;
};

// Reads the instruction at pc and matches it against the configured trap numbers. It takes a copy
// of the settings and touches no shared state, so it runs without the lock while it reads target
// memory.
TrapDecision Classify(const coreplugin::SemihostSettings& settings, bool thumb, bool bigCode, std::uint64_t pc)
{
    TrapDecision d;
    std::uint8_t bytes[4] = {};
    if (thumb) {
        if (!coreplugin::HostReadMem(pc, 2, bytes))
            return d;
        const std::uint16_t hw = static_cast<std::uint16_t>(bigCode ? (bytes[0] << 8) | bytes[1]
                                                                    : bytes[0] | (bytes[1] << 8));
        d.size = 2;
        // A Thumb BKPT has 0xBE in its upper byte and the number in the lower: little-endian bytes
        // AB BE give 0xBEAB, number 0xAB, which is the default request.
        if ((hw & 0xFF00) == 0xBE00) {
            if ((hw & 0xFF) != settings.Number("BKPTNumber", kDefaultBkptNumber))
                return d;
            const std::uint64_t mode = settings.Number("ModeBKPT", 0);
            d.answer = mode == 0 ? CORE_SEMIHOST_REQUEST : mode == 1 ? CORE_SEMIHOST_CONTINUE : CORE_SEMIHOST_NONE;
            return d;
        }
        if ((hw & 0xFF00) == 0xDF00) {
            const bool semihostNumber = (hw & 0xFF) == settings.Number("SVCNumberThumb", kDefaultSvcThumb);
            const bool modeSet = settings.Has("ModeSVC");
            const std::uint64_t mode = settings.Number("ModeSVC", 0);
            // With ModeSVC absent, the matching number is served and other numbers lead to a
            // question. With ModeSVC at 1 the matching number is still served but others are
            // ignored; with another value both are ignored.
            if (semihostNumber && (!modeSet || mode == 1))
                d.answer = CORE_SEMIHOST_REQUEST;
            else if (!semihostNumber && !modeSet) {
                d.answer = CORE_SEMIHOST_ASK;
                d.askText = "The target stopped at SVC " + coreplugin::HexText(hw & 0xFF, 2)
                    + ", which is not a semihosting request.";
            }
        }
        return d;
    }
    if (!coreplugin::HostReadMem(pc, 4, bytes))
        return d;
    std::uint32_t w = 0;
    // Puts the word together according to the code byte order: the first byte lands in bits 31 to
    // 24 for big-endian code and in bits 7 to 0 otherwise.
    for (int i = 0; i < 4; ++i)
        w |= static_cast<std::uint32_t>(bytes[i]) << (bigCode ? 8 * (3 - i) : 8 * i);
    d.size = 4;
    if ((w & 0xFFF000F0u) == 0xE1200070u) {
        // An Arm BKPT splits its 16-bit number: bits 19 to 8 hold the upper twelve bits, bits 3 to
        // 0 the lower four. 0xE1200A7B gives 0xA0 and 0xB, together 0xAB.
        const std::uint32_t imm = ((w >> 4) & 0xFFF0u) | (w & 0xFu);
        if (imm != settings.Number("BKPTNumber", kDefaultBkptNumber))
            return d;
        const std::uint64_t mode = settings.Number("ModeBKPT", 0);
        d.answer = mode == 0 ? CORE_SEMIHOST_REQUEST : mode == 1 ? CORE_SEMIHOST_CONTINUE : CORE_SEMIHOST_NONE;
    } else if ((w & 0x0F000000u) == 0x0F000000u && (w >> 28) != 0xF) {
        // The condition field 0xF was excluded above because those words are not SVC. The number
        // fills the low 24 bits, so 0xEF123456 is the default request.
        const bool semihostNumber = (w & 0x00FFFFFFu) == settings.Number("SVCNumberARM", kDefaultSvcArm);
        const bool modeSet = settings.Has("ModeSVC");
        if (semihostNumber && (!modeSet || settings.Number("ModeSVC", 0) == 1))
            d.answer = CORE_SEMIHOST_REQUEST;
        else if (!semihostNumber && !modeSet) {
            d.answer = CORE_SEMIHOST_ASK;
            d.askText = "The target stopped at SVC " + coreplugin::HexText(w & 0x00FFFFFFu, 6)
                + ", which is not a semihosting request.";
        }
    }
    return d;
}

} // namespace

// Null settings are parsed as an empty string. A trap or question left from an earlier session is
// dropped, so SemihostingDone cannot complete it.
int InitSemihosting(const char* settings)
{
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.semihost.Parse(settings ? settings : "");
    s.semihostEnabled = true;
    s.pendingTrap = kNoTrap;
    s.askPending = false;
    return 0;
}

int ResetSemihosting()
{
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.semihost.Clear();
    s.semihostEnabled = false;
    s.pendingTrap = kNoTrap;
    s.askPending = false;
    return 0;
}

// Decides whether a stop is a request and, if so, fetches its operation and parameter. A request
// must be finished with SemihostingDone, which relies on the trap kind and size recorded here.
int CheckSemihostingHalt(std::uint64_t pc, std::uint64_t* operation, std::uint64_t* parameter, std::uint32_t)
{
    if (!operation || !parameter)
        return CORE_SEMIHOST_NONE;
    ArmPluginState& s = ArmState();
    coreplugin::SemihostSettings settings;
    bool enabled;
    {
        // The settings are copied and the lock released because DecodeContext takes the same
        // mutex. Clearing the pending trap at once makes sure a stop that turns out not to be a
        // request leaves nothing to complete.
        std::lock_guard<std::mutex> lock(s.mutex);
        settings = s.semihost;
        enabled = s.semihostEnabled;
        s.pendingTrap = kNoTrap;
        s.askPending = false;
    }
    if (!enabled)
        return CORE_SEMIHOST_NONE;

    TrapDecision d;
    int kind = kHaltBreakpoint;
    if (pc == kNoPc) {
        d.answer = CORE_SEMIHOST_REQUEST;
    } else {
        const ArmDecodeContext c = DecodeContext();
        d = Classify(settings, IsThumbAt(c, 0, pc), c.bigEndianCode, pc);
        kind = kTrapInstruction;
    }
    if (d.answer == CORE_SEMIHOST_ASK) {
        // The question text is kept for GetSemihostingHaltText. No trap is recorded on this path,
        // so SemihostingDone would return -1.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.askPending = true;
        s.askText = d.askText;
        return d.answer;
    }
    if (d.answer != CORE_SEMIHOST_REQUEST)
        return d.answer;

    const std::uint32_t indexes[2] = {kRegR0, kRegR1};
    std::uint64_t values[2] = {};
    std::uint8_t states[2] = {1, 1};
    // The trap becomes pending after both registers have been read; if that fails, the stop is
    // reported as no request.
    if (coreplugin::ReadProbeRegs(2, indexes, sizeof(values), values, states, {}) != 0)
        return CORE_SEMIHOST_NONE;
    *operation = values[0] & 0xFFFFFFFFu;
    *parameter = values[1] & 0xFFFFFFFFu;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pendingTrap = kind;
    s.pendingTrapSize = d.size;
    return CORE_SEMIHOST_REQUEST;
}

// Takes the pending trap and clears it in one locked step, so a second call for the same stop
// returns -1. The claim is not restored if a register write fails later.
int SemihostingDone(std::uint64_t result)
{
    ArmPluginState& s = ArmState();
    int kind;
    std::uint32_t size;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        kind = s.pendingTrap;
        size = s.pendingTrapSize;
        s.pendingTrap = kNoTrap;
    }
    if (kind == kNoTrap)
        return -1;
    if (!coreplugin::WriteProbeReg(kRegR0, result & 0xFFFFFFFFu))
        return -1;
    // The halt breakpoint has no instruction to skip, so the PC is left alone.
    if (kind != kTrapInstruction)
        return 0;
    // Resume behind the trap instruction, not on it again.
    std::uint64_t pc = 0;
    if (!coreplugin::ReadProbeReg(kRegPC, &pc))
        return -1;
    // Size is 2 for Thumb and 4 for Arm, as Classify found it. The sum is cut to 32 bits, so it
    // wraps like the target's address space.
    return coreplugin::WriteProbeReg(kRegPC, (pc + size) & 0xFFFFFFFFu) ? 0 : -1;
}

// Returns null unless the last check ended in a question. The copy is made under the lock into a
// string of the calling thread, so a check on another thread that replaces askText does not
// disturb the returned pointer; the next call on this thread may.
const char* GetSemihostingHaltText()
{
    // The text stays valid until the next check, like the host expects of
    // texts handed out by a plug-in.
    thread_local std::string text;
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.askPending)
        return nullptr;
    text = s.askText;
    return text.c_str();
}

} // namespace armcore
