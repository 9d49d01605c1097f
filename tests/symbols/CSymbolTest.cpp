// Symbols built from the firmware's debug information: types and sizes as
// gdb sees them, enumerators, children as "ptype /o" lays them out,
// expression texts, and the symbol cache.
#include "debuginfo/ElfSymLoc.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/ProgramGeneration.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace symbols_test;

namespace {

// gdb writes "int [16]" and "struct state *", the database "int[16]" and
// "struct state*"; both sides go through the base-type normalisation.
QString Canonical(QString text)
{
    text = NormalizeBaseTypeName(text);
    text.replace(QStringLiteral(" *"), QStringLiteral("*")).replace(QStringLiteral(" ["), QStringLiteral("["));
    text.remove(QStringLiteral("quelt_fw::"));
    return text;
}

class Symbols : public ProgramFixture {};

// Type texts and sizes of the firmware's globals equal gdb's "whatis" (or,
// where a typedef stands in the way, "ptype", which resolves it as the
// database does) and "sizeof".
TEST_F(Symbols, GlobalTypesAndSizesMatchGdb)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    const struct {
        const char* elf;
        QStringList names;
    } programs[] = {
        {"cm3_O0.elf",
         {"g_counter", "g_state", "g_word", "g_mode", "g_flags", "g_array", "g_state_ptr", "g_const_table",
          "g_itm_enabled", "g_scb_base"}},
        {"cm3_cpp.elf", {"g_square", "g_rect", "g_ring", "g_area_sum", "g_state", "g_array"}},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.elf);
        if (!Open(program.elf))
            GTEST_SKIP() << skipReason;
        QStringList commands;
        for (const QString& name : program.names)
            commands << QStringLiteral("whatis ") + name << QStringLiteral("print sizeof(") + name + QLatin1Char(')');
        const QStringList answers = Gdb(gdbPath, elf, commands);
        ASSERT_EQ(answers.size(), commands.size()) << answers.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < program.names.size(); ++i) {
            const QString name = program.names[i];
            SCOPED_TRACE(name.toStdString());
            const CSymbol s = Global(name);
            ASSERT_TRUE(s.IsValid());
            EXPECT_EQ(s.GetName(), name);
            EXPECT_EQ(s.GetEntryTag(), U32(DW_TAG_variable));
            EXPECT_EQ(s.GetElfClass(), 1u);
            EXPECT_EQ(s.GetByteSize(), GdbValue(answers[2 * i + 1]).toULongLong());
            const QString ours = s.TypeDesc().GetFullTypeText();
            const QString whatis = GdbValue(answers[2 * i]);
            if (Canonical(ours) != Canonical(whatis)) {
                const QString ptype = GdbValue(Gdb(gdbPath, elf, {QStringLiteral("ptype ") + name}).first());
                EXPECT_EQ(Canonical(ours).toStdString(), Canonical(ptype).toStdString()) << "whatis: " << whatis.toStdString();
            }
        }
        CloseProgramSymbols();
        session.reset();
    }
}

TEST_F(Symbols, EnumeratorsEqualTheDwarfConstants)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    const CSymbol mode = Global(QStringLiteral("g_mode"));
    EXPECT_EQ(mode.GetTypeTag(), I32(DW_TAG_enumeration_type));
    EXPECT_TRUE(mode.TypeDesc().IsEnum());
    const QMap<I64, QString>& names = mode.GetEnumNames();
    // "type = enum mode {MODE_IDLE, MODE_RUN, MODE_STEP, MODE_HALT = 7}"
    const QString list = GdbValue(Gdb(gdbPath, elf, {QStringLiteral("ptype enum mode")}).first());
    QStringList enumerators = list.section(QLatin1Char('{'), 1).section(QLatin1Char('}'), 0, 0).split(QStringLiteral(", "));
    for (QString& e : enumerators)
        e = e.section(QLatin1Char(' '), 0, 0);
    ASSERT_EQ(enumerators.size(), 4);
    ASSERT_EQ(names.size(), enumerators.size());
    QStringList commands;
    for (const QString& e : enumerators)
        commands << QStringLiteral("print/d ") + e;
    const QStringList values = Gdb(gdbPath, elf, commands);
    ASSERT_EQ(values.size(), enumerators.size());
    for (int i = 0; i < enumerators.size(); ++i) {
        const I64 value = GdbValue(values[i]).toLongLong();
        EXPECT_EQ(names.value(value), enumerators[i]) << value;
    }
    EXPECT_EQ(names.value(7), QStringLiteral("MODE_HALT"));
}

// Members (with nested aggregates, arrays and bit-fields) lie where gdb's
// "ptype /o" puts them: the same names, sizes, bit sizes and bit positions,
// counted from the enclosing object's address.
TEST_F(Symbols, MembersMatchPtypeLayout)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    const struct {
        const char* global;
        const char* type;
        I32 tag;
    } cases[] = {{"g_state", "struct state", DW_TAG_structure_type},
                 {"g_flags", "struct flags", DW_TAG_structure_type},
                 {"g_word", "union word", DW_TAG_union_type}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.global);
        const QList<GdbMember> layout = GdbLayout(gdbPath, elf, QLatin1String(c.type));
        ASSERT_FALSE(layout.isEmpty());
        CSymbol s = Global(QLatin1String(c.global));
        EXPECT_EQ(s.GetTypeTag(), c.tag);
        ASSERT_EQ(s.GetChildCount(), U32(layout.size()));
        EXPECT_EQ(s.GetBaseCount(), 0u);
        const U64 base = s.GetAddress();
        ASSERT_NE(base, ~U64(0));
        for (int i = 0; i < layout.size(); ++i) {
            const GdbMember& m = layout[i];
            SCOPED_TRACE(m.name.toStdString());
            const CSymbol& child = s.GetChild(U32(i));
            ASSERT_TRUE(child.IsValid());
            EXPECT_EQ(child.GetName(), m.name);
            EXPECT_EQ(child.GetIndex(), i);
            EXPECT_EQ(child.GetParent(), &s);
            EXPECT_EQ(child.GetBitSize(), m.bitSize);
            if (m.bitSize == 0) {
                EXPECT_EQ(child.GetByteSize(), m.size);
            }
            const U64 address = child.GetAddress();
            ASSERT_NE(address, ~U64(0));
            const U64 position = (address - base) * 8 + (m.bitSize ? child.GetBitOffset() : 0);
            // gdb gives no offsets inside a union: every member is at 0.
            EXPECT_EQ(position, c.tag == DW_TAG_union_type ? 0 : m.bitPosition);
        }
        // Past the members: nothing, and nothing is kept.
        const int built = s.BuiltChildCount();
        EXPECT_FALSE(s.GetChild(U32(layout.size())).IsValid());
        EXPECT_FALSE(s.GetChild(0xFFFFFFFFu).IsValid());
        EXPECT_EQ(s.BuiltChildCount(), built);
    }

    // Nested: the points of g_state.path, and their members.
    CSymbol state = Global(QStringLiteral("g_state"));
    CSymbol& path = state.GetChildByPath(QStringLiteral("path"));
    ASSERT_TRUE(path.IsValid());
    EXPECT_EQ(path.GetTypeTag(), I32(DW_TAG_array_type));
    ASSERT_EQ(path.GetChildCount(), 4u);
    const U64 pathAddress = path.GetAddress();
    for (U32 i = 0; i < 4; ++i) {
        CSymbol& point = path.GetChild(i);
        EXPECT_EQ(point.GetName(), QStringLiteral("[%1]").arg(i));
        EXPECT_EQ(point.GetByteSize(), 4u);
        EXPECT_EQ(point.GetAddress(), pathAddress + 4 * i);
        EXPECT_EQ(point.GetTypeTag(), I32(DW_TAG_structure_type));
        EXPECT_EQ(point.GetChild(1).GetAddress(), pathAddress + 4 * i + 2) << "y";
    }
    EXPECT_FALSE(state.GetChildByPath(QString()).IsValid());
    EXPECT_FALSE(state.GetChildByPath(QStringLiteral("no_such")).IsValid());
}

// A structure of 20,000 members (machine-generated code has them): every
// member as gdb's "ptype /o" lays it out. Building them takes time in
// proportion to their number; were it quadratic this would not end within
// the suite's time-out.
TEST_F(Symbols, TwentyThousandMembersMatchPtypeLayout)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    SYMBOLS_OPEN_OR_SKIP("cm3_wide.elf");
    const QList<GdbMember> layout = GdbLayout(gdbPath, elf, QStringLiteral("struct wide_record"));
    ASSERT_EQ(layout.size(), 20000);
    CSymbol s = Global(QStringLiteral("g_wide_record"));
    ASSERT_EQ(s.GetChildCount(), U32(layout.size()));
    const U64 base = s.GetAddress();
    ASSERT_NE(base, ~U64(0));
    for (int i = 0; i < layout.size(); ++i) {
        const CSymbol& child = s.GetChild(U32(i));
        ASSERT_EQ(child.GetName(), layout[i].name) << i;
        ASSERT_EQ(child.GetIndex(), i);
        ASSERT_EQ(child.GetByteSize(), layout[i].size) << i;
        ASSERT_EQ((child.GetAddress() - base) * 8, layout[i].bitPosition) << i;
    }
    EXPECT_EQ(s.BuiltChildCount(), layout.size());
    // Built once: asked again, the same members.
    EXPECT_EQ(&s.GetChild(19999), &s.GetChild(19999));
}

TEST_F(Symbols, ArrayAndPointerElements)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    CSymbol array = Global(QStringLiteral("g_array"));
    ASSERT_EQ(array.GetChildCount(), 16u);
    EXPECT_EQ(array.GetByteSize(), 64u);
    const U64 base = array.GetAddress();
    for (U32 i : {0u, 5u, 15u}) {
        const CSymbol& e = array.GetChild(i);
        EXPECT_EQ(e.GetName(), QStringLiteral("[%1]").arg(i));
        EXPECT_EQ(e.GetAddress(), base + 4 * i);
        EXPECT_EQ(e.GetByteSize(), 4u);
        EXPECT_EQ(e.TypeDesc().GetFullTypeText(), QStringLiteral("int"));
    }
    EXPECT_FALSE(array.GetChild(16).IsValid());

    // A pointer's elements lie at its value plus whole elements, either
    // way; without a value there is no location.
    CSymbol ptr = Global(QStringLiteral("g_state_ptr"));
    EXPECT_EQ(ptr.GetTypeTag(), I32(DW_TAG_pointer_type));
    EXPECT_EQ(ptr.GetChildCount(), 1u);
    EXPECT_EQ(ptr.GetChild(0).GetLocation().count, 0u) << "the pointer has no value yet";
    const U64 state = Global(QStringLiteral("g_state")).GetAddress();
    const U64 stateSize = Global(QStringLiteral("g_state")).GetByteSize();
    QByteArray value(4, '\0');
    for (int k = 0; k < 4; ++k)
        value[k] = char((state >> (8 * k)) & 0xFF);
    ptr.SetValueBytes(value);
    CSymbol& target = ptr.GetChild(0);
    EXPECT_EQ(target.GetName(), QStringLiteral("[0]"));
    EXPECT_EQ(target.GetTypeTag(), I32(DW_TAG_structure_type));
    EXPECT_EQ(target.GetAddress(), state);
    EXPECT_EQ(ptr.GetChild(7).GetAddress(), state + 7 * stateSize);
    EXPECT_EQ(ptr.GetChild(0xFFFFFFFFu).GetAddress(), state - stateSize);
    EXPECT_EQ(ptr.GetChild(0xFFFFFFFFu).GetName(), QStringLiteral("[4294967295]"));
    EXPECT_EQ(target.GetChildByPath(QStringLiteral("checksum")).GetAddress(), state + stateSize - 4);
    ptr.SetValueBytes(QByteArray(4, '\0'));
    EXPECT_EQ(ptr.GetChild(0).GetLocation().count, 0u) << "an element of a null pointer";

    // Element names of a two-dimensional array.
    const CTypeDesc twoByThree = CTypeDesc::CTypeDescFromText(1, QStringLiteral("int [2][3]"));
    EXPECT_EQ(FormatArrayIndex(twoByThree, 4), QStringLiteral("[1][1]"));
    EXPECT_EQ(FormatArrayIndex(twoByThree, 5), QStringLiteral("[1][2]"));
    EXPECT_EQ(FormatArrayIndex(CTypeDesc::CTypeDescFromText(1, QStringLiteral("int")), 3), QString());
}

TEST_F(Symbols, ExpressionTexts)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    CSymbol state = Global(QStringLiteral("g_state"));
    CSymbol ptr = Global(QStringLiteral("g_state_ptr"));
    CSymbol array = Global(QStringLiteral("g_array"));
    CSymbol& origin = state.GetChildByPath(QStringLiteral("origin"));
    CSymbol& path2 = state.GetChildByPath(QStringLiteral("path")).GetChild(2);
    CSymbol& element = ptr.GetChild(0);
    CSymbol& element2 = ptr.GetChild(2);
    const struct {
        CSymbol* symbol;
        const char* text;
        bool belowPointer;
    } cases[] = {
        {&state, "g_state", false},
        {&origin.GetChild(0), "g_state.origin.x", false},
        {&path2, "g_state.path[2]", false},
        {&path2.GetChild(1), "g_state.path[2].y", false},
        {&array.GetChild(5), "g_array[5]", false},
        {&element, "g_state_ptr[0]", true},
        {&element.GetChildByPath(QStringLiteral("id")), "g_state_ptr->id", true},
        // Rule 1 does not look at the element's index.
        {&element2.GetChildByPath(QStringLiteral("id")), "g_state_ptr->id", true},
        {&element.GetChildByPath(QStringLiteral("origin")).GetChild(1), "g_state_ptr->origin.y", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.symbol->IsValid()) << c.text;
        EXPECT_EQ(c.symbol->GetExpression(), QLatin1String(c.text));
        EXPECT_EQ(c.symbol->IsBelowPointer(), c.belowPointer) << c.text;
        const CSymbol* root = c.symbol->GetRoot();
        EXPECT_TRUE(root == &state || root == &ptr || root == &array) << c.text;
    }
    // Finding nodes of the tree by serial.
    EXPECT_EQ(&state.FindDescendant(path2.GetChild(1).GetSerial(), 0), &path2.GetChild(1));
    EXPECT_FALSE(state.FindDescendant(ptr.GetSerial(), 0).IsValid());
}

// C++: a base-class part follows the members, is transparent in expression
// texts, and its members lie where gdb puts them in the derived object.
TEST_F(Symbols, BaseClassParts)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    SYMBOLS_OPEN_OR_SKIP("cm3_cpp.elf");
    CSymbol rect = Global(QStringLiteral("g_rect"));
    EXPECT_EQ(rect.GetTypeTag(), I32(DW_TAG_class_type));
    ASSERT_EQ(rect.GetBaseCount(), 1u);
    const U32 members = rect.GetChildCount();
    CSymbol& base = rect.GetChild(members);
    ASSERT_TRUE(base.IsValid());
    EXPECT_EQ(base.GetName(), QStringLiteral("<inherited members>"));
    EXPECT_EQ(base.GetTypeTag(), I32(DW_TAG_class_type));
    EXPECT_FALSE(rect.GetChild(members + 1).IsValid());

    const QList<GdbMember> layout = GdbLayout(gdbPath, elf, QStringLiteral("quelt_fw::Rect"));
    QHash<QString, U64> offsets;
    for (const GdbMember& m : layout)
        offsets.insert(m.name, m.bitPosition / 8);
    ASSERT_TRUE(offsets.contains(QStringLiteral("m_height"))) << layout.size();
    CSymbol& height = rect.GetChildByPath(QStringLiteral("m_height"));
    EXPECT_EQ(height.GetAddress() - rect.GetAddress(), offsets.value(QStringLiteral("m_height")));
    EXPECT_EQ(height.GetExpression(), QStringLiteral("g_rect.m_height"));

    // Through the base part: the same node whichever way it is reached.
    CSymbol& side = rect.GetChildByPath(QStringLiteral("m_side"));
    ASSERT_TRUE(side.IsValid());
    EXPECT_EQ(side.GetParent(), &base);
    EXPECT_EQ(side.GetExpression(), QStringLiteral("g_rect.m_side"));
    const QStringList answers = Gdb(gdbPath, elf,
                                    {QStringLiteral("print/d (char*)&g_rect.m_side - (char*)&g_rect"),
                                     QStringLiteral("print sizeof(g_rect.m_side)")});
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(side.GetAddress() - rect.GetAddress(), GdbValue(answers[0]).toULongLong());
    EXPECT_EQ(side.GetByteSize(), GdbValue(answers[1]).toULongLong());
    EXPECT_EQ(side.GetAccessText(), QStringLiteral("protected"));
}

TEST_F(Symbols, CacheCopiesAndSpecialEntries)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    const ELF_SYM_HANDLE h = GlobalHandle(QStringLiteral("g_state"));
    const CSymbol a = CSymbol::CSymbolFromEntry(h, ~U64(0), -1, nullptr);
    const qsizetype cached = SymbolCacheSize();
    const CSymbol b = CSymbol::CSymbolFromEntry(h, ~U64(0), -1, nullptr);
    EXPECT_NE(a.GetSerial(), b.GetSerial());
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetByteSize(), b.GetByteSize());
    EXPECT_EQ(a.GetChildCount(), b.GetChildCount());
    EXPECT_EQ(a.GetStoredLocation(), b.GetStoredLocation());
    EXPECT_EQ(SymbolCacheSize(), cached) << "served from the cache";
    const CSymbol withParent = CSymbol::CSymbolFromEntry(h, ~U64(0), -1, &a);
    EXPECT_EQ(SymbolCacheSize(), cached) << "the entry does not depend on the parent";
    EXPECT_EQ(withParent.GetParent(), &a);

    // A deep copy holds copies of exactly the built children, each
    // pointing back to the copy.
    CSymbol array = Global(QStringLiteral("g_array"));
    for (U32 i : {0u, 5u, 9u})
        array.GetChild(i);
    const CSymbol copy = array;
    EXPECT_EQ(copy.GetSerial(), array.GetSerial());
    EXPECT_EQ(copy.BuiltChildCount(), 3);
    for (U32 i : {0u, 5u, 9u}) {
        ASSERT_TRUE(copy.HasBuiltChild(i));
        const CSymbol& child = const_cast<CSymbol&>(copy).GetChild(i);
        EXPECT_EQ(child.GetParent(), &copy);
        EXPECT_EQ(child.GetAddress(), array.GetChild(i).GetAddress());
    }

    // A move hands the built children over instead of copying them: the
    // same child objects, now pointing back to their new owner, also when
    // a growing list or the cache moves symbols.
    std::map<U32, const CSymbol*> built;
    for (U32 i : {0u, 5u, 9u})
        built[i] = &array.GetChild(i);
    CSymbol moved(std::move(array));
    EXPECT_EQ(moved.GetSerial(), copy.GetSerial());
    EXPECT_EQ(moved.BuiltChildCount(), 3);
    for (const auto& [i, child] : built) {
        EXPECT_EQ(&moved.GetChild(i), child) << i;
        EXPECT_EQ(child->GetParent(), &moved) << i;
    }
    QList<CSymbol> grown;
    grown.append(std::move(moved));
    for (int n = 0; n < 100; ++n)
        grown.append(CSymbol(copy));
    EXPECT_EQ(&grown.first().GetChild(5), built[5]);
    for (const CSymbol& element : grown)
        EXPECT_EQ(const_cast<CSymbol&>(element).GetChild(9).GetParent(), &element);

    // Root flag keeps the other user-data bits.
    CSymbol flagged = a;
    flagged.SetUserData(QVariant(0x3u));
    flagged.MarkAsRoot();
    EXPECT_EQ(flagged.GetUserData().toUInt(), 0x403u);

    // An ELF symbol-table entry is a uint with entry tag 10.
    SymbolHandleList elfHandles;
    for (ELF_SYM_HANDLE e : FindSymbolsByName(QStringLiteral("g_counter"), false, false, false, true, false)) {
        if (IsElfSymHandle(e))
            elfHandles << e;
    }
    ASSERT_FALSE(elfHandles.isEmpty());
    const CSymbol elfSym = CSymbol::CSymbolFromEntry(elfHandles.first(), ~U64(0), -1, nullptr);
    EXPECT_EQ(elfSym.GetEntryTag(), 10u);
    EXPECT_EQ(elfSym.GetTypeTag(), 36);
    EXPECT_EQ(elfSym.TypeDesc().GetFullTypeText(), QStringLiteral("uint"));
    EXPECT_EQ(elfSym.GetName(), QStringLiteral("g_counter"));
    EXPECT_EQ(elfSym.GetByteSize(), 4u);
    EXPECT_EQ(elfSym.GetAddress(), Global(QStringLiteral("g_counter")).GetAddress());

    // A typedef stands for the type it resolves to (op_fn: a pointer).
    const ELF_SYM_HANDLE opFn = FindTypeByName(QStringLiteral("op_fn"));
    ASSERT_NE(opFn, 0u);
    ASSERT_EQ(GetSymbolTag(opFn), U32(DW_TAG_typedef));
    const CSymbol typedefSym = CSymbol::CSymbolFromEntry(opFn, ~U64(0), -1, nullptr);
    EXPECT_NE(typedefSym.GetHandle(), opFn);
    EXPECT_EQ(typedefSym.GetEntryTag(), U32(DW_TAG_pointer_type));
    EXPECT_EQ(typedefSym.GetTypeTag(), I32(DW_TAG_pointer_type));
    EXPECT_EQ(typedefSym.GetByteSize(), 4u);

    // Another program load empties the cache.
    const U64 key = HashSymbolKey(QStringLiteral("x"), CTypeDesc::CTypeDescFromText(1, QStringLiteral("int")), {});
    CSymbol::CSymbolSynthetic(QStringLiteral("x"), CTypeDesc::CTypeDescFromText(1, QStringLiteral("int")), {});
    EXPECT_TRUE(FindCachedSymbol(key).has_value());
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    EXPECT_FALSE(FindCachedSymbol(key).has_value());
    EXPECT_EQ(SymbolCacheSize(), 0);
}

// Watches evaluated again at every step make new parents each time: their
// members and elements must come from the entries the first evaluation
// made, not from new ones (the cache grew by every member a step), with the
// same answers.
TEST_F(Symbols, EvaluatingTheSameWatchesAgainReusesTheCache)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    const QStringList texts = {QStringLiteral("&g_state.origin.x"), QStringLiteral("&g_state.path[2].y"),
                               QStringLiteral("&g_array[5]"),       QStringLiteral("&g_word.u16[1]"),
                               QStringLiteral("&g_state.bytes[3]"), QStringLiteral("&g_state_ptr->checksum")};
    QStringList commands;
    for (const QString& text : texts)
        commands << QStringLiteral("print/x (unsigned)") + text;
    QStringList expected;
    for (const QString& answer : Gdb(gdbPath, elf, commands))
        expected << GdbValue(answer);
    ASSERT_EQ(expected.size(), texts.size());
    // The last one reads the pointer from the target, which this test has
    // not: it must fail the same way every time.
    auto evaluateAll = [&] {
        QStringList answers;
        for (const QString& text : texts) {
            CExpression expression(text);
            answers << (expression.Evaluate(ExpressionContext::Current()) >= 0 ? ResultText(expression.GetResult())
                                                                              : expression.GetErrorText());
        }
        return answers;
    };
    const QStringList first = evaluateAll();
    EXPECT_EQ(first.mid(0, 5), expected.mid(0, 5));
    evaluateAll();
    const qsizetype settled = SymbolCacheSize();
    for (int step = 0; step < 40; ++step)
        ASSERT_EQ(evaluateAll(), first) << "step " << step;
    EXPECT_EQ(SymbolCacheSize(), settled);
}

// However many different symbols a session makes, a program's cache holds
// a bounded number, and still serves the latest.
TEST_F(Symbols, TheCacheIsBounded)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    const qsizetype capacity = ProgramGenerationCache<CSymbol>::kDefaultCapacity;
    const CTypeDesc type = CTypeDesc::CTypeDescFromText(1, QStringLiteral("int"));
    QString name;
    for (qsizetype i = 0; i < capacity + 100; ++i) {
        name = QStringLiteral("v%1").arg(i);
        CSymbol::CSymbolSynthetic(name, type, {});
        ASSERT_LE(SymbolCacheSize(), capacity) << i;
    }
    EXPECT_TRUE(FindCachedSymbol(HashSymbolKey(name, type, {})).has_value());
    const CSymbol counter = Global(QStringLiteral("g_counter"));
    EXPECT_TRUE(counter.IsValid());
    EXPECT_EQ(counter.GetByteSize(), 4u);
}

} // namespace
