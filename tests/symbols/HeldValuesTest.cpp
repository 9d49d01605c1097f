// Values the optimised builds keep where a plain read misses them, against
// gdb's "info locals", "info args" and "print" with the held-forms program
// halted at the same place in QEMU, frame by frame: a value in LR in the
// frames that share the halted frame's registers, doubles and 64-bit
// numbers in register pairs, a union in a register, lambda captures at an
// offset from their closure, "this" in a member function's out-of-line
// copy, and class constants that live only in the debug information.
#include "tests/symbols/GdbFrameValues.h"

#include <gtest/gtest.h>

using namespace symbols_test;

namespace {

class HeldValues : public GdbFrameValues {};

// A value the code keeps in LR (GCC allocates it once the prologue saved
// it): in the innermost frame, in the inline callers that share its
// registers, and in a value computed from LR in the function holding them.
TEST_P(HeldValues, ValuesInLrEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    if (QString::fromLatin1(GetParam()).contains(QLatin1String("_Os")))
        QUELT_SKIP_NOT_APPLICABLE("the -Os builds keep no variable in LR");
    ASSERT_FALSE(RangesWith(QStringLiteral("DW_OP_reg14 (r14)")).isEmpty());
    const U64 step = InsideFirstExpansion(QStringLiteral("held_lr_step"));
    ASSERT_NE(step, ~U64(0));
    ASSERT_TRUE(HaltAndUnwindAt(step));
    ExpectFramesEqualGdb(gdbPath, {{0, {}}, {1, {}}, {2, {}}});
    // Past the range's first instruction, which starts a range of the
    // expansion, where gdb may show the caller as the innermost frame.
    for (U64 computed : RangesWithin(QStringLiteral("DW_OP_breg14 (r14)"))) {
        ASSERT_TRUE(HaltAndUnwindAt(computed + Core::GetItemSize(computed)));
        ExpectFramesEqualGdb(gdbPath, {{0, {}}, {1, {}}});
    }
}

// Doubles and 64-bit numbers in register pairs: pieces of two registers,
// and a double computed from a typed value of a register pair.
TEST_P(HeldValues, DoublesInRegisterPairsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("held_scale"), 0)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"x", "k", "x * k", "k + 1"}}});
    // A double named by its first register alone goes on in the next one:
    // x read so equals gdb's x, whose own location is the two pieces.
    const CSymbol x = Eval(QStringLiteral("x"));
    ELF_SYM_LOC first = GetSymbolLocation(x.GetHandle(), ~U64(0));
    ASSERT_EQ(first.count, 2u);
    ASSERT_EQ(first.pieces[1].reg, first.pieces[0].reg + 1);
    first.count = 1;
    first.pieces[0].size = 0;
    first.pieces[1] = ELF_SYM_LOC_PIECE{};
    CSymbol alone = CSymbol::CSymbolSynthetic(QStringLiteral("x"), x.TypeDesc(), first);
    alone.SetValueBytes(alone.ReadValue());
    const QList<GdbFrameRecord> gdb = GdbFrames(gdbPath, {{0, {"x"}}});
    ASSERT_EQ(gdb.size(), 1);
    ASSERT_EQ(gdb[0].prints.size(), 1);
    EXPECT_EQ(FrameText(Shown(alone)), FrameText(Comparable(gdb[0].prints[0])));
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("held_double_sum"), 12)));
    // (gdb 13 stops on an internal error for arithmetic on a 64-bit value
    // in two registers that do not follow each other, as "wide" is at -Og.)
    ExpectFramesEqualGdb(gdbPath, {{0, {"acc", "half", "wide", "wider", "scale", "acc * 2", "half + acc"}}, {1, {}}});
    // The shape the test is about, so that it keeps testing it: a double
    // computed from a typed value of a register pair.
    bool typedPair = false;
    for (const QString& e : RangeExpressions())
        typedPair = typedPair || (e.contains(QLatin1String("DW_OP_GNU_regval_type")) && !e.contains(QLatin1String("entry_value")));
    EXPECT_TRUE(typedPair);
}

// A union returned in r0 and kept in r4: each member and element is its
// register's bytes at its offset.
TEST_P(HeldValues, UnionInARegisterEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    const QStringList parts{"w.u", "w.f", "w.h[0]", "w.h[1]", "w.b[0]", "w.b[1]", "w.b[2]", "w.b[3]",
                            "w.h[1] + w.b[3]", "sizeof(w)"};
    for (const U64 halt : OnlyRangesOf({QStringLiteral("DW_OP_reg0 (r0); DW_OP_GNU_uninit"),
                                        QStringLiteral("DW_OP_reg4 (r4); DW_OP_GNU_uninit")})) {
        ASSERT_TRUE(HaltAndUnwindAt(halt));
        ExpectFramesEqualGdb(gdbPath, {{0, parts}});
    }
}

// Captures of a lambda: their closure's address (a register or the frame
// base) plus the capture's offset, by name as by member.
TEST_P(HeldValues, LambdaCapturesAtAnOffsetEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    // Where the closure's address is in r0 (the operator's first
    // instruction) and where it has moved to r4.
    for (const U64 halt : OnlyRangesOf({QStringLiteral("DW_OP_breg0 (r0): 0; DW_OP_plus_uconst: 8"),
                                        QStringLiteral("DW_OP_breg4 (r4): 0; DW_OP_plus_uconst: 8")})) {
        ASSERT_TRUE(HaltAndUnwindAt(halt));
        ExpectFramesEqualGdb(gdbPath, {{0, {"a", "b", "c", "&a", "&b", "&c", "a * 3 + c", "__closure->__c",
                                            "__closure->__a", "&__closure->__c"}},
                                       {1, {"b", "f.__c"}}});
    }
}

// A member function called out of line and inlined: "this" and the
// members through it in both, and the class's constants.
TEST_P(HeldValues, ObjectPointerOfAnOutOfLineCopyEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    const QStringList members{"this", "this->level", "this->gain", "level + gain", "v", "Gauge::kMax",
                              "Gauge::kSteps", "Gauge::kFloor", "kMax", "kMax - v"};
    // The inlined copy (-O2 inlines it; -Og and -Os call it) runs first, in
    // held_read_twice, then the one called through the pointer.
    const U64 inlined = InsideFirstExpansion(QStringLiteral("Read"));
    EXPECT_EQ(inlined != ~U64(0), QString::fromLatin1(GetParam()).contains(QLatin1String("_O2")));
    if (inlined != ~U64(0)) {
        ASSERT_TRUE(HaltAndUnwindAt(inlined));
        ExpectFramesEqualGdb(gdbPath, {{0, members}, {1, {"g", "v"}}});
    }
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("Gauge::Read"), 3)));
    ExpectFramesEqualGdb(gdbPath, {{0, members}, {1, {"g", "v"}}});
}

// A local the compiler dropped has its own type, not that of a member
// function of the same name.
TEST_P(HeldValues, DroppedLocalHasItsOwnTypeAsGdb)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("held_peak"), 4)));
    ExpectFramesEqualGdb(gdbPath, {{0, {}}});
    // Type texts here resolve typedefs, as gdb's "ptype" does.
    const QStringList gdb = Gdb(gdbPath, elf, {QStringLiteral("ptype held_peak::peak")});
    ASSERT_FALSE(gdb.isEmpty());
    EXPECT_EQ(FrameText(NormalizeBaseTypeName(Eval(QStringLiteral("peak")).GetTypeName())),
              FrameText(NormalizeBaseTypeName(GdbValue(gdb.last()))));
}

INSTANTIATE_TEST_SUITE_P(Firmware, HeldValues,
                         ::testing::Values("cm3_heldforms_Og.elf", "cm3_heldforms_O2.elf", "cm3_heldforms_Os.elf",
                                           "cm4f_heldforms_O2.elf", "cm4f_heldforms_Os.elf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// Locals the compiler holds as a lone constant over part of their
// function, in each constant operation it picks by the value's size and
// sign; a structure with one member a constant piece and a local dropped
// whole, against gdb.
class HeldConstants : public HeldValues {};

TEST_P(HeldConstants, LoneConstantsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    // The forms under test are in the program: each lone, with its value.
    const QStringList expressions = RangeExpressions();
    for (const char* form : {"DW_OP_const1u: 100", "DW_OP_const1s: -1", "DW_OP_const2u: 500", "DW_OP_const2s: -300",
                             "DW_OP_const4u: 2147483647", "DW_OP_const4u: 100000", "DW_OP_consts: -100000",
                             "DW_OP_const1s: -56", "DW_OP_const2s: -25536", "DW_OP_const1s: -5"})
        EXPECT_TRUE(expressions.contains(QLatin1String(form) + QLatin1String("; DW_OP_stack_value"))) << form;
    // After the first call that takes them all, before the first one changes.
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("hc_constants"), 11)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"c1u", "c1s", "c2u", "c2s", "c4u", "c4s", "cu", "cs", "c1s + c2s", "c4u + 1",
                                        "cs * 2", "-c1s"}}});
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("hc_narrow_wide"), 8)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"uc", "half", "neg", "big", "ubig", "uc + 1", "half + 1", "neg * 3"}}});
    // A character held as a constant is that one character (gdb: 200
    // '\310'), as one read from memory shows it, not its constant's other
    // bytes as a text.
    EXPECT_EQ(FrameText(Eval(QStringLiteral("uc")).FormatValue(DISPLAY_FORMAT_DEFAULT, true)),
              FrameText(QStringLiteral("200 ('\u00C8')")));
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("hc_pair"), 7)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"p.live", "p.fixed", "p.fixed + p.live", "gone"}}});
    // The structure's place is its parts' places; a local dropped at this
    // address is optimized out.
    const CSymbol p = Eval(QStringLiteral("p"));
    if (!ELF_IsLocsInMemory(p.GetLocation()))
        EXPECT_EQ(FrameText(p.GetLocationText(false)),
                  FrameText(Eval(QStringLiteral("p.live")).GetLocationText(false) + QStringLiteral(", const")));
    if (Eval(QStringLiteral("gone")).GetLocation().count == 0)
        EXPECT_EQ(FrameText(Eval(QStringLiteral("gone")).GetLocationText(false)), "<optimized out>");
}

INSTANTIATE_TEST_SUITE_P(Firmware, HeldConstants,
                         ::testing::Values("cm3_heldconsts_Og.elf", "cm3_heldconsts_O2.elf", "cm3_heldconsts_Os.elf",
                                           "cm4f_heldconsts_Og.elf", "cm4f_heldconsts_O2.elf", "cm4f_heldconsts_Os.elf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
