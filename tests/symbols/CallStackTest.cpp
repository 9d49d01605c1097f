// The call stack of the simulated Cortex-M3 halted in the call-frame test
// program (a 3-deep call chain, a recursion, an inlined function with a call
// inside it, and at -O2 a tail call), checked against gdb's frames for the
// same program halted at the same point in QEMU and against readelf's
// call-frame table; a caller's local read in its frame against gdb's
// "frame N" / "print"; depth limits, a corrupt stack and stale completions.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "foundation/AllOnes.h"
#include "foundation/CacheState.h"
#include "foundation/NumberFormat.h"
#include "foundation/StartupOptions.h"
#include "symbols/CCallStack.h"
#include "symbols/CExpression.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/CoreModule.h"
#include "target/DeviceJobRing.h"
#include "tests/support/CoreModuleOverrides.h"
#include "target/TraxoApi.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/symbols/TargetSession.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryFile>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

using namespace symbols_test;

namespace {


// ---------------------------------------------------------------- gdb

struct GdbFrame {
    QString name;
    U64 pc = 0;
    U64 sp = 0;
    int type = 0; // gdb's frame type: 2 inlined, 3 tail call
};

struct GdbStop {
    QList<GdbFrame> frames;
    QStringList prints;
};

// The firmware in QEMU halted by gdb at the hits-th arrival at address:
// gdb's frames, and "print" of each (frame, expression) in that frame.
// Empty frames when QEMU or gdb could not be run.
GdbStop StopInQemu(const QString& gdbPath, const QString& elf, U64 address, int hits,
                   const QList<QPair<int, QString>>& prints)
{
    GdbStop stop;
    qtest_support::QemuGdbServer qemu;
    QString why;
    if (!qemu.Start(elf, why))
        return stop;
    QTemporaryFile script(QStringLiteral("XXXXXX.py"));
    if (!script.open())
        return stop;
    script.write("import gdb\n"
                 "def quelt_frames():\n"
                 "    f = gdb.newest_frame()\n"
                 "    while f is not None:\n"
                 "        print('FRAME %s 0x%x 0x%x %d' % (f.name(), f.pc(),\n"
                 "              int(f.read_register('sp')) & 0xffffffff, f.type()))\n"
                 "        f = f.older()\n");
    script.close();
    // Our frames go on past main into the start-up code, as gdb's do with
    // this setting.
    QStringList commands{QStringLiteral("set pagination off"), QStringLiteral("set backtrace past-main on"),
                         QStringLiteral("target remote %1").arg(QString::fromStdString(qemu.HostPort())),
                         QStringLiteral("source ") + script.fileName(),
                         QStringLiteral("break *0x%1").arg(address, 0, 16)};
    for (int i = 0; i < hits; ++i)
        commands << QStringLiteral("continue");
    commands << QStringLiteral("python quelt_frames()");
    for (const auto& p : prints)
        commands << QStringLiteral("frame %1").arg(p.first) << QStringLiteral("print /u ") + p.second;
    static const QRegularExpression frame(QStringLiteral(R"(^FRAME (\S+) 0x([0-9a-f]+) 0x([0-9a-f]+) (\d+)$)"));
    static const QRegularExpression value(QStringLiteral(R"(^\$\d+ = (.*)$)"));
    for (const QString& line : Gdb(gdbPath, elf, commands)) {
        if (const auto m = frame.match(line.trimmed()); m.hasMatch())
            stop.frames.append({m.captured(1), m.captured(2).toULongLong(nullptr, 16),
                                m.captured(3).toULongLong(nullptr, 16), m.captured(4).toInt()});
        else if (const auto v = value.match(line.trimmed()); v.hasMatch())
            stop.prints << v.captured(1);
    }
    return stop;
}

// ---------------------------------------------------------------- readelf

// The CFA offset readelf's interpreted call-frame table gives at an
// address (an FDE without rows keeps its CIE's first row); -1 when no FDE
// covers it.
class CfaTable {
public:
    explicit CfaTable(const QString& elf)
    {
        const QString text = qtest_support::runTool(QStringLiteral("readelf"),
                                                     {QStringLiteral("--debug-dump=frames-interp"), elf});
        static const QRegularExpression cie(QStringLiteral(R"(^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ CIE)"));
        static const QRegularExpression fde(QStringLiteral(R"(FDE cie=([0-9a-f]+) pc=([0-9a-f]+)\.\.([0-9a-f]+))"));
        static const QRegularExpression row(QStringLiteral(R"(^([0-9a-f]{8,16}) +\w+\+(\d+))"));
        U64 currentCie = U64_ALL_ONES;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (const auto c = cie.match(line); c.hasMatch()) {
                currentCie = c.captured(1).toULongLong(nullptr, 16);
            } else if (const auto m = fde.match(line); m.hasMatch()) {
                currentCie = U64_ALL_ONES;
                m_fdes.append({m.captured(1).toULongLong(nullptr, 16), m.captured(2).toULongLong(nullptr, 16),
                               m.captured(3).toULongLong(nullptr, 16), {}});
            } else if (const auto r = row.match(line); r.hasMatch()) {
                if (currentCie != U64_ALL_ONES && !m_cieOffsets.contains(currentCie))
                    m_cieOffsets.insert(currentCie, r.captured(2).toLongLong());
                else if (currentCie == U64_ALL_ONES && !m_fdes.isEmpty())
                    m_fdes.last().rows.append({r.captured(1).toULongLong(nullptr, 16), r.captured(2).toLongLong()});
            }
        }
    }

    I64 OffsetAt(U64 pc) const
    {
        for (const Fde& f : m_fdes) {
            if (pc < f.start || pc >= f.end)
                continue;
            I64 offset = m_cieOffsets.value(f.cie, -1);
            for (const auto& r : f.rows) {
                if (r.first <= pc)
                    offset = r.second;
            }
            return offset;
        }
        return -1;
    }

private:
    struct Fde {
        U64 cie, start, end;
        QList<QPair<U64, I64>> rows;
    };
    QList<Fde> m_fdes;
    QHash<U64, I64> m_cieOffsets;
};

// ---------------------------------------------------------------- fixture

class CallStackTarget : public TargetValues {
protected:
    void TearDown() override
    {
        StopTarget();
        SetSelectedFrameSource({});
        Core::FreeDataItems();
        TargetValues::TearDown();
    }

    // The program open, the simulated Cortex-M3 with the program in flash,
    // halted at reset. False with the reason when something is missing.
    bool Start(const char* name)
    {
        if (!Open(name))
            return false;
        Core::BuildDataItems();
        SetSelectedFrameSource(CallStackFrameSource());
        if (!StartTarget()) {
            if (!IsTraxoApiLoaded())
                skipReason = "probe library libTraxo_x64.so not built";
            return false;
        }
        return true;
    }

    U64 FunctionAddress(const char* name) const
    {
        const I64 index = session->SymbolIndex(QLatin1String(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? U64_ALL_ONES : ELF_GetSymAddrByIndex(session->file, U32(index)) & ~U64(1);
    }

    void RunTo(U64 address, int hits = 1)
    {
        for (int i = 0; i < hits && !HasFatalFailure(); ++i)
            TargetValues::RunTo(address);
    }

    // One whole pass; false when it did not finish.
    static bool UnwindPass()
    {
        bool done = false;
        const auto connection = QObject::connect(CCallStack::Instance(), &CCallStack::UnwindComplete, [&] { done = true; });
        CCallStack::Instance()->UnwindAll();
        const bool finished = DrainUntil([&] { return done; });
        QObject::disconnect(connection);
        return finished;
    }

    // A local of the function of a visible frame, read with that frame
    // selected.
    static QString ReadLocal(int frameIndex, const QString& name)
    {
        CCallStack* stack = CCallStack::Instance();
        stack->SelectFrame(frameIndex);
        const CCallFrame& frame = stack->GetSelectedFrame();
        // The frame's locals as the windows take them.
        UpdateLocalScopeIn(frame.RunningPc(), frame.function);
        const QList<ELF_SYM_HANDLE> handles = FindSymbolsByName(name, false, true, false, false, false);
        QString text = QStringLiteral("<no symbol>");
        if (!handles.isEmpty()) {
            CSymbol symbol = CSymbol::CSymbolFromEntry(handles.first(), U64_ALL_ONES, -1, nullptr);
            symbol.MarkAsRoot();
            symbol.SetValueBytes(symbol.ReadValue());
            bool ok = false;
            const U64 value = symbol.GetUnsignedValue(&ok, true);
            text = ok ? QString::number(value) : QStringLiteral("<unread>");
        }
        stack->SelectFrame(0);
        return text;
    }

    // A local of the function of a visible frame, evaluated in a context
    // made for that frame while another frame is selected and its locals
    // are the current ones (as the windows leave them for a selection).
    static QString EvaluateLocal(int frameIndex, int selectedIndex, const QString& name)
    {
        CCallStack* stack = CCallStack::Instance();
        stack->SelectFrame(selectedIndex);
        const CCallFrame& selected = stack->GetSelectedFrame();
        UpdateLocalScopeIn(selected.RunningPc(), selected.function);
        CExpression expression(name);
        const int code = expression.Evaluate(ExpressionContext::OfFrame(frameIndex));
        bool ok = false;
        const U64 value = expression.GetResult().GetUnsignedValue(&ok, true);
        const QString text = code < 0 ? expression.GetErrorText() : ok ? QString::number(value) : QStringLiteral("<unread>");
        stack->SelectFrame(0);
        return text;
    }
};

struct Stop {
    const char* elf;
    const char* function;
    bool afterPrologue;
    int hits;
    QList<QPair<int, QString>> locals;
    // Bytes on from the function's start (or from its first line).
    U64 offset = 0;
};

// Frame count, names, program counters and stack pointers equal gdb's
// frames for the same stop in QEMU (gdb's tail-call frames are its own
// reconstruction: the stack holds no frame for them); frame sizes equal
// readelf's CFA offsets; a caller's local reads as gdb prints it in that
// frame.
TEST_F(CallStackTarget, FramesMatchGdbAndReadelf)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    const QList<Stop> stops{
        {"cm3_frames_O0.elf", "level3", true, 1, {{1, "v"}, {2, "v"}}},
        {"cm3_frames_O0.elf", "fact", false, 5, {{1, "n"}, {4, "n"}}},
        {"cm3_frames_O0.elf", "frames_leaf", false, 1, {{2, "keep"}}},
        {"cm3_frames_O2.elf", "level3", false, 1, {}},
        {"cm3_frames_O2.elf", "fact", false, 5, {{1, "n"}, {3, "n"}}},
        {"cm3_frames_O2.elf", "frames_leaf", false, 1, {}},
        {"cm3_frames_O2.elf", "frames_leaf", false, 2, {}},
        // Inline expansions whose first range is empty or starts where
        // their caller does, two deep: the first clamp of the first weigh,
        // then the clamp of the second.
        {"cm3_values_O2.elf", "_ZN4calc5blendEll", false, 1, {}, 0x6},
        {"cm3_values_O2.elf", "_ZN4calc5blendEll", false, 1, {}, 0x2e},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(std::string(s.elf) + " " + s.function + " hit " + std::to_string(s.hits));
        if (!Start(s.elf))
            GTEST_SKIP() << skipReason;
        ASSERT_TRUE(session && session->ok()) << skipReason;
        U64 address = FunctionAddress(s.function);
        if (s.afterPrologue)
            address = FindLineStartAfter(address);
        address += s.offset;
        RunTo(address, s.hits);
        ASSERT_TRUE(UnwindPass());
        const CCallStack* stack = CCallStack::Instance();
        const QList<CCallFrame> frames = stack->GetFrames();

        const GdbStop gdb = StopInQemu(gdbPath, elf, address, s.hits, s.locals);
        ASSERT_FALSE(gdb.frames.isEmpty()) << "QEMU/gdb run failed";
        QList<GdbFrame> expected;
        for (const GdbFrame& f : gdb.frames) {
            if (f.type != 3)
                expected.append(f);
        }
        ASSERT_EQ(frames.size(), expected.size()) << stack->FormatUnwindStopReason().toStdString();
        const CfaTable cfa(elf);
        for (int i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const CCallFrame& f = frames[i];
            // gdb qualifies a C++ function with its namespace.
            EXPECT_EQ(f.GetFunctionName(), expected[i].name.section(QStringLiteral("::"), -1));
            EXPECT_EQ(f.spState, 0);
            EXPECT_EQ(f.sp, expected[i].sp);
            EXPECT_EQ(f.inlined, expected[i].type == 2);
            if (i == 0) {
                EXPECT_EQ(f.pc, expected[i].pc);
            } else if (frames[i - 1].inlined) {
                // An inlined call's caller runs at the PC inside the inlined
                // code, in gdb as here.
                EXPECT_EQ(expected[i].pc, expected[i - 1].pc);
                EXPECT_EQ(f.pc, frames[i - 1].pc) << std::hex << f.pc;
            } else {
                // gdb's PC of a caller is where the call returns to.
                EXPECT_EQ(frames[i - 1].returnAddress, expected[i].pc);
                EXPECT_EQ(f.pc + Core::GetItemSize(f.pc), expected[i].pc);
            }
            if (f.inlined) {
                ASSERT_LT(i + 1, frames.size());
                EXPECT_EQ(frames[i + 1].sp, f.sp);
                EXPECT_EQ(frames[i + 1].frameBase, f.frameBase);
                EXPECT_EQ(frames[i + 1].frameBaseState, f.frameBaseState);
                EXPECT_TRUE(f.GetReturnAddressText().startsWith(QStringLiteral("<inline>: ")));
                EXPECT_EQ(f.frameSize, 0u);
            } else if (f.cfaState == 0) {
                EXPECT_EQ(I64(f.frameSize), cfa.OffsetAt(f.pc)) << std::hex << f.pc;
            }
        }
        // main is the outermost frame: the pass ends when its caller has no
        // rules or lies outside the program.
        EXPECT_TRUE(stack->FormatUnwindStopReason().startsWith(QStringLiteral("Top of stack")));
        EXPECT_EQ(U64(stack->GetLargestFrameSize()),
                  std::max_element(frames.begin(), frames.end(), [](const CCallFrame& a, const CCallFrame& b) {
                      return a.frameSize < b.frameSize;
                  })->frameSize);

        ASSERT_EQ(gdb.prints.size(), s.locals.size());
        for (int k = 0; k < s.locals.size(); ++k)
            EXPECT_EQ(ReadLocal(s.locals[k].first, s.locals[k].second), gdb.prints[k]) << s.locals[k].second.toStdString();
        // An evaluation for a frame reads that frame's locals, whichever
        // frame is selected (here the next one out, of the same name).
        for (int k = 0; k < s.locals.size(); ++k) {
            const int frame = s.locals[k].first;
            const int selected = frame + 1 < frames.size() ? frame + 1 : 0;
            EXPECT_EQ(EvaluateLocal(frame, selected, s.locals[k].second).toStdString(), gdb.prints[k].toStdString())
                << s.locals[k].second.toStdString() << " in frame " << frame << " with frame " << selected
                << " selected";
        }
        TearDown();
    }
}

// What one frame answers once the pass is done: registers resolved through
// the rules of the frames inside it, frame-relative pieces, registers read
// from the frame itself, texts, and the registers a selected frame hands on.
TEST_F(CallStackTarget, FrameOperations)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    RunTo(FindLineStartAfter(FunctionAddress("level3")));
    ASSERT_TRUE(UnwindPass());
    CCallStack* stack = CCallStack::Instance();
    const QList<CCallFrame> frames = stack->GetFrames();
    ASSERT_EQ(frames.size(), 5);
    const CCallFrame& level2 = frames[1];
    EXPECT_EQ(level2.GetFunctionName(), QStringLiteral("level2"));
    EXPECT_TRUE(level2.GetSourceText().startsWith(QStringLiteral("work.c:"))) << level2.GetSourceText().toStdString();
    EXPECT_EQ(stack->GetCallSiteAddresses().size(), 4);
    EXPECT_EQ(stack->GetCallSiteAddresses().first(), level2.pc);

    auto piece = [](U32 kind, U32 reg, I64 offset) {
        ELF_SYM_LOC_PIECE p;
        p.kind = kind;
        p.reg = reg;
        p.offset = offset;
        return p;
    };
    // level3 saved r7 below its CFA, so level2's r7 is in memory there; the
    // return-address register of level3's caller is lost in the call.
    const ELF_SYM_LOC_PIECE r7 = ResolveRegisterLocation(level2, piece(ELF_LOC_REG, 7, 0));
    EXPECT_EQ(r7.kind, U32(ELF_LOC_ADDR));
    EXPECT_EQ(r7.address, frames[0].cfa - 4);
    const ELF_SYM_LOC_PIECE r7Plus = ResolveRegisterLocation(level2, piece(ELF_LOC_REG_OFFSET, 7, 4));
    EXPECT_EQ(r7Plus.kind, U32(ELF_LOC_ADDR_OFFSET));
    EXPECT_EQ(r7Plus.offset, 4);
    EXPECT_EQ(ResolveRegisterLocation(level2, piece(ELF_LOC_REG, 14, 0)).kind, U32(ELF_LOC_NONE));
    // Frame 0's registers are the live ones.
    EXPECT_EQ(ResolveRegisterLocation(frames[0], piece(ELF_LOC_REG, 7, 0)).kind, U32(ELF_LOC_REG));
    // Frame-relative memory needs the value it is relative to.
    const ELF_SYM_LOC_PIECE local = ResolveRegisterLocation(level2, piece(ELF_LOC_FB_MEM, 0, -8));
    EXPECT_EQ(local.kind, U32(ELF_LOC_ADDR));
    EXPECT_EQ(local.address, level2.frameBase - 8);
    CCallFrame noBase = level2;
    noBase.frameBaseState = 1;
    EXPECT_EQ(ResolveRegisterLocation(noBase, piece(ELF_LOC_FB_MEM, 0, -8)).kind, U32(ELF_LOC_FB_MEM));
    const ELF_SYM_LOC_PIECE sp = ResolveRegisterLocation(level2, piece(ELF_LOC_SP_OFFSET, 0, 8));
    EXPECT_EQ(sp.kind, U32(ELF_LOC_CONST));
    EXPECT_EQ(ELF_PieceValue(sp), level2.sp + 8);

    // SP, PC and the return-address register come from the frame itself.
    const U32 spIndex = Core::GetStaticInfo().SPRegIndex;
    const U32 pcIndex = Core::GetStaticInfo().PCRegIndex;
    U64 value = 0;
    U8 state = 3;
    EXPECT_EQ(level2.ReadRegister(spIndex, &value, &state), 0);
    EXPECT_EQ(value, level2.sp);
    EXPECT_EQ(level2.ReadRegister(pcIndex, &value, &state), 0);
    EXPECT_EQ(value, level2.pc);
    EXPECT_EQ(level2.ReadRegister(14, &value, &state), 0);
    EXPECT_EQ(value, level2.returnAddress);
    EXPECT_EQ(state, 0);

    // The return address saved in memory, and frame 0's in a register.
    const QString hex = FormatHexValue(level2.returnAddress, 8, false, true, true);
    EXPECT_EQ(level2.GetReturnAddressText(),
              QStringLiteral("[") + FormatHexValue(level2.cfa - 4, 8, false, true, true) + QStringLiteral("]: ") + hex);
    EXPECT_TRUE(frames[0].GetReturnAddressText().endsWith(
        QStringLiteral(": ") + FormatHexValue(frames[0].returnAddress, 8, false, true, true)));
    EXPECT_EQ(EmptyCallFrame().GetReturnAddressText(), QStringLiteral("<no symbols>"));

    // Selecting a frame hands on its registers.
    QList<U64> handed;
    const auto connection = QObject::connect(stack, &CCallStack::EvalFrameDone,
                                             [&](int index, U32 count, U64* values, U8* states) {
                                                 if (index == 1 && values && states && count > pcIndex)
                                                     handed = {values[spIndex], values[pcIndex], values[7], states[7]};
                                             });
    stack->SelectFrame(1);
    QObject::disconnect(connection);
    U64 savedR7 = 0;
    ASSERT_EQ(level2.ReadRegister(7, &savedR7, &state), 0);
    EXPECT_EQ(handed, (QList<U64>{level2.sp, level2.pc, savedR7, 0}));
    EXPECT_EQ(stack->GetSelectedFrameIndex(), 1);
    // A caller's locals are looked up at its call's last byte, as gdb's.
    EXPECT_EQ(CoreServices().SelectedProgramCounter(), level2.pc + Core::GetItemSize(level2.pc) - 1);
    stack->SelectFrame(0);
}

// A depth limit cuts the recursion with its reason; a limit of 0 keeps
// frame 0 alone. Without the limit the pass runs out at the reset handler,
// whose return address (the reset value of LR) lies outside the program.
TEST_F(CallStackTarget, DepthLimitEndsThePass)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    RunTo(FunctionAddress("fact"), 5);
    const U32 registers = Core::GetStaticInfo().MaxUnwindRegIndex + 1;
    struct Case {
        U32 limit;
        int frames;
    };
    for (const Case c : {Case{3, 3}, Case{0, 1}, Case{50, 7}}) {
        SCOPED_TRACE(c.limit);
        ASSERT_EQ(Core::ResizeFrameRegCache(c.limit, registers), 0);
        ASSERT_TRUE(UnwindPass());
        const CCallStack* stack = CCallStack::Instance();
        EXPECT_EQ(stack->GetFrames().size(), c.frames);
        if (c.frames < 7) {
            EXPECT_EQ(stack->GetStopReason(), CCallStack::STOP_DEPTH_LIMIT);
            EXPECT_EQ(stack->FormatUnwindStopReason(), QStringLiteral("Top of stack - depth limit reached"));
        } else {
            EXPECT_EQ(stack->FormatUnwindStopReason(),
                      QStringLiteral("Top of stack - return address out of range: FFFFFFFF"));
        }
        // The stack usage of the pass is the sum of its frame sizes.
        U64 sum = 0;
        for (const CCallFrame& f : stack->GetFrames())
            sum += f.frameSize;
        EXPECT_EQ(stack->GetStackUsage(0), sum);
    }
}

// A saved return address outside the program's code ends the pass with it
// in the text; a frame pointer that puts the caller below its callee ends it
// there; a stack whose saved registers point back at their own frame
// repeats until the depth limit and no further.
TEST_F(CallStackTarget, CorruptStackEndsWithItsReason)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    RunTo(FindLineStartAfter(FunctionAddress("level3")));
    ASSERT_TRUE(UnwindPass());
    const QList<CCallFrame> clean = CCallStack::Instance()->GetFrames();
    ASSERT_EQ(clean.size(), 5) << "level3 to Reset_Handler";

    // Where level2's frame keeps its return address and level1's r7.
    const CCallFrame& level2 = clean[1];
    U32 count = 0;
    const ELF_SYM_LOC* rules = level2.Rules(&count);
    ASSERT_NE(rules, nullptr);
    const ELF_SYM_LOC raSlot = level2.ResolveLocation(rules[Core::GetStaticInfo().PCRegIndex]);
    const ELF_SYM_LOC r7Slot = level2.ResolveLocation(rules[7]);
    ASSERT_EQ(raSlot.pieces[0].kind, U32(ELF_LOC_ADDR));
    ASSERT_EQ(r7Slot.pieces[0].kind, U32(ELF_LOC_ADDR));
    U64 level2R7 = 0;
    U8 state = 1;
    ASSERT_EQ(level2.ReadRegister(7, &level2R7, &state), 0);
    ASSERT_EQ(state, 0);

    auto poke = [&](U64 address, U32 value) {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        ASSERT_EQ(Traxo().TRAXOARM_WriteMemEx(U32(address), 4, &value, 0), 4);
        CDeviceDataManager::Instance()->InvalidateCaches();
    };

    const CCallStack* stack = CCallStack::Instance();
    // Outside the program, and in it but in no code (the vector table).
    for (const U32 ra : {0xDEADBEEFu, 0u}) {
        SCOPED_TRACE(ra);
        poke(raSlot.pieces[0].address, ra);
        ASSERT_TRUE(UnwindPass());
        EXPECT_EQ(stack->GetFrames().size(), 2);
        EXPECT_EQ(stack->GetStopReason(), CCallStack::STOP_PC_OUTSIDE_PROGRAM);
        EXPECT_EQ(stack->FormatUnwindStopReason().toStdString(),
                  "Top of stack - return address out of range: " + QString::number(ra, 16).toUpper().toStdString());
    }
    poke(raSlot.pieces[0].address, U32(clean[1].returnAddress | 1));

    // level1's frame pointer (kept by level2) pointing below the stack: its
    // caller would stand below it, at r7 plus readelf's CFA offset, and the
    // stack ends at level1.
    poke(r7Slot.pieces[0].address, 0x100);
    ASSERT_TRUE(UnwindPass());
    ASSERT_EQ(stack->GetFrames().size(), 3);
    const CCallFrame& level1 = stack->GetFrames().last();
    EXPECT_EQ(level1.GetFunctionName(), QStringLiteral("level1"));
    EXPECT_EQ(stack->GetStopReason(), CCallStack::STOP_CALLER_BELOW_FRAME);
    const I64 offset = CfaTable(elf).OffsetAt(level1.pc);
    ASSERT_GT(offset, 0);
    const std::string below = FormatHexValue(0x100 + offset, 8, false, false, false).toUpper().toStdString();
    EXPECT_EQ(stack->FormatUnwindStopReason().toStdString(),
              "Top of stack - the caller's stack pointer 0x" + below + " lies below the frame's (corrupt stack?)");

    // level2 returns into level2 again, with its own r7: the same frame
    // over and over.
    poke(raSlot.pieces[0].address, U32(clean[0].returnAddress | 1));
    poke(r7Slot.pieces[0].address, U32(level2R7));
    ASSERT_TRUE(UnwindPass());
    EXPECT_EQ(U32(stack->GetFrames().size()), Core::GetFrameRegCacheFrames());
    EXPECT_EQ(stack->GetStopReason(), CCallStack::STOP_DEPTH_LIMIT);
    // Every repeat stands where level2's caller would: at its CFA.
    EXPECT_EQ(stack->GetFrames().last().sp, level2.cfa);
    EXPECT_EQ(stack->GetFrames().last().pc, level2.pc);
}

// Completions that are not the outstanding read change nothing: another
// location, a memory zone, or a read left over from an earlier pass.
TEST_F(CallStackTarget, StaleCompletionsAreIgnored)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    RunTo(FunctionAddress("fact"), 3);
    ASSERT_TRUE(UnwindPass());
    const QList<CCallFrame> clean = CCallStack::Instance()->GetFrames();
    ASSERT_EQ(clean.size(), 5) << "fact three times, main, Reset_Handler";

    CCallStack* stack = CCallStack::Instance();
    CCallStack* work = stack->WorkInstance();
    // A pass left waiting for a target read, then a second one.
    CDeviceDataManager::Instance()->InvalidateCaches();
    ASSERT_TRUE(stack->Unwind());
    stack->UnwindNextFrame();
    ASSERT_NE(work->PendingStep(), 3) << "a read is outstanding";
    const ELF_SYM_LOC pending = work->PendingLocation();
    const QList<CCallFrame> before = work->GetFrames();

    ELF_SYM_LOC other = pending;
    other.pieces[0].offset += 4;
    const U8 bytes[8] = {1, 2, 3, 4};
    work->OnSymDataReadDone(&other, 4, nullptr, bytes);
    work->OnSymDataReadFailed(&other, 4, nullptr);
    work->OnSymDataReadDone(&pending, 4, "Zone", bytes);
    const QList<CCallFrame> after = work->GetFrames();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.last().cfaState, before.last().cfaState);
    EXPECT_EQ(after.last().returnAddressState, before.last().returnAddressState);
    EXPECT_EQ(after.last().frameBaseState, before.last().frameBaseState);
    EXPECT_EQ(work->PendingLocation(), pending);
    EXPECT_EQ(work->GetStopReason(), 0);

    ASSERT_TRUE(UnwindPass());
    const QList<CCallFrame> again = stack->GetFrames();
    ASSERT_EQ(again.size(), clean.size());
    for (int i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].pc, clean[i].pc) << i;
        EXPECT_EQ(again[i].sp, clean[i].sp) << i;
        EXPECT_EQ(again[i].cfa, clean[i].cfa) << i;
        EXPECT_EQ(again[i].returnAddress, clean[i].returnAddress) << i;
    }
}

// Without an unwind operation in the core support plug-in the frames come
// from the call-frame information, as when the plug-in declines.
TEST_F(CallStackTarget, PluginWithoutUnwindOperationUsesCallFrameInformation)
{
    if (!Start("cm3_frames_O2.elf"))
        GTEST_SKIP() << skipReason;
    RunTo(FunctionAddress("fact"), 2);
    ASSERT_TRUE(UnwindPass());
    const QList<CCallFrame> declined = CCallStack::Instance()->GetFrames();

    auto& api = const_cast<CORE_PLUGIN_API&>(Core::GetPluginApi());
    const CorePluginUnwindFrameFn saved = api.UnwindFrame;
    api.UnwindFrame = nullptr;
    const bool finished = UnwindPass();
    api.UnwindFrame = saved;
    ASSERT_TRUE(finished);
    const QList<CCallFrame> absent = CCallStack::Instance()->GetFrames();
    ASSERT_EQ(absent.size(), 4) << "fact twice, main, Reset_Handler";
    ASSERT_EQ(absent.size(), declined.size());
    for (int i = 0; i < absent.size(); ++i) {
        EXPECT_EQ(absent[i].pc, declined[i].pc) << i;
        EXPECT_EQ(absent[i].sp, declined[i].sp) << i;
        EXPECT_EQ(absent[i].ruleSource, 0) << i;
        EXPECT_EQ(absent[i].GetFunctionName(), declined[i].GetFunctionName()) << i;
    }
}

class CallFrameNames : public ProgramFixture {};

// A frame whose PC lies in code that only a label heads is named by the
// label, as nm names that code; one in the constants after a routine, no
// code, by its address.
TEST_F(CallFrameNames, CodeThatALabelHeadsIsNamedByTheLabel)
{
    QUELT_REQUIRE_TOOL(nm, "riscv64-unknown-elf-nm");
    if (!Open("rv32_start0_asm.elf", core_test::kRv32))
        GTEST_SKIP() << skipReason;
    QMap<QString, U64> symbols;
    static const QRegularExpression row(QStringLiteral(R"(^([0-9a-f]+) [A-Za-z] (\S+)$)"));
    for (const QString& line : qtest_support::runTool(nm, {QStringLiteral("-n"), elf}).split(QLatin1Char('\n'))) {
        if (const auto m = row.match(line); m.hasMatch())
            symbols.insert(m.captured(2), m.captured(1).toULongLong(nullptr, 16));
    }
    const auto frameAt = [](U64 pc) {
        CCallFrame frame;
        frame.pc = pc;
        frame.pcState = 0;
        return frame;
    };
    for (const char* label : {"_start", "asm_bare", "start0_bare"}) {
        ASSERT_TRUE(symbols.contains(QLatin1String(label))) << label;
        EXPECT_EQ(frameAt(symbols.value(QLatin1String(label)) + 2).GetFunctionName(), QLatin1String(label));
    }
    ASSERT_TRUE(symbols.contains(QStringLiteral("asm_count_text")));
    EXPECT_TRUE(frameAt(symbols.value(QStringLiteral("asm_count_text")) + 4).GetFunctionName().startsWith(
        QStringLiteral("@ ")));
}

} // namespace
