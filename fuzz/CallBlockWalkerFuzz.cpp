// The timeline's call-block walker over a trace of random instructions. The
// input is a list of 32-bit words, each an address in trace order (newest
// first): most land inside the functions of the profile firmware (where the
// walker decodes real calls, returns and handler entries), the rest anywhere
// at all. Two values cut the trace into the runs the timeline feeds one at
// a time, or drop what was built. Every block the walk leaves is then looked
// up the ways the code pane does.
#include "FuzzProgramSetup.h"

#include "target/trace/calls/CallBlockModel.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {
constexpr U32 kFeedRun = 0xFFFFFFFFu;
constexpr U32 kReset = 0xFFFFFFFEu;
constexpr size_t kMaxAddresses = 1u << 16;

void fail()
{
    std::abort();
}

U64 addressOf(U32 word)
{
    const int functions = CallFunctionCount();
    if ((word & 0x80000000u) || functions == 0)
        return word & 0x7FFFFFFFu;
    // An instruction of a known function: a halfword offset into its first
    // 512 bytes (past its end now and then, which the walker must bear).
    return CallFunctionStart(int((word >> 9) % U32(functions))) + (word & 0x1FEu);
}

void feed(std::vector<U64>& run)
{
    if (run.empty())
        return;
    if (AddTimelineInstructions(run.size(), run.data()) > run.size())
        fail();
    run.clear();
}

// Every block the model holds, looked up as the code pane does; the
// positions and levels must stay inside what was processed.
void lookUpBlocks()
{
    const U64 total = CallModelInstructionCount();
    const int low = CallLevelLow();
    const int high = CallLevelHigh();
    if (low > high)
        return;
    if (low < 0 || high >= CALL_LEVELS)
        fail();
    for (int level = low; level <= high; ++level) {
        int k = 0;
        for (std::optional<CallBlock> block = GetCallBlock(level, 0); block; block = GetCallBlock(level, ++k)) {
            if (block->end < block->start || block->end > total)
                fail();
            if (FindCallBlockAt(level, block->start) < 0 && block->end > block->start)
                fail();
            int count = 0;
            U64 sum = 0;
            CountCallBlocks(*block, &count, &sum);
            CallFunctionSymbol(block->function);
            IsCallHandlerFunction(block->function);
            FindCallSegment(block->start);
            FindCallTaskSwitch(block->start);
            if (k > 4096)
                break;
        }
        int first = 0;
        int last = 0;
        GetCallBlockRange(level, 0, total, &first, &last);
        GetCallBlockCount(level - low);
    }
    NewestJoinedCallBlocks();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_call_block_walker";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static const bool ready = [] {
        if (!fuzz_setup::OpenCortexM3Program(QStringLiteral(QUELT_FIRMWARE_DIR "/cm3_profile.elf")))
            return false;
        InitCallBlockModel(nullptr);
        return CallFunctionCount() > 0;
    }();
    (void)app;
    if (!ready) {
        // A replay that checks nothing must not pass.
        std::fprintf(stderr, "no program or core support: the walker cannot run\n");
        std::abort();
    }

    ResetCallBlocks();
    std::vector<U64> run;
    const size_t words = std::min(size / 4, kMaxAddresses);
    for (size_t i = 0; i < words; ++i) {
        const U32 word = U32(data[4 * i]) | (U32(data[4 * i + 1]) << 8) | (U32(data[4 * i + 2]) << 16)
            | (U32(data[4 * i + 3]) << 24);
        if (word == kFeedRun) {
            feed(run);
        } else if (word == kReset) {
            run.clear();
            ResetCallBlocks();
        } else {
            run.push_back(addressOf(word));
        }
    }
    feed(run);
    FinishTimelineInstructions();
    lookUpBlocks();
    return 0;
}
