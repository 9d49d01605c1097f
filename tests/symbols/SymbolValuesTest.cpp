// Numeric readings of value bytes, stored values and texts, memory images,
// and values read from the simulated target at a halt, checked against gdb
// on the same firmware run to the same point in QEMU.
#include "debuginfo/symbollayer/CodePieces.h"
#include "foundation/StartupOptions.h"
#include "symbols/LocRegisterNames.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceJobRing.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSymbolLayerServices.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/TargetSession.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>


#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <thread>

using namespace symbols_test;

namespace {

// The values are ints so that a list can hold numbers above 127, such as 0xFF, without a narrowing
// error; the cast keeps the low eight bits of each.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// Builds a location of exactly one constant piece, eight bytes wide, so the value comes from the
// location itself and no target memory is involved. The piece count must agree with the pieces
// filled in.
ELF_SYM_LOC ConstLocation(U64 value)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_CONST;
    loc.pieces[0].size = 8;
    ELF_SetPieceValue(loc.pieces[0], value);
    return loc;
}

class Values : public ProgramFixture {
protected:
    // Makes a symbol named v from a type text alone, with no debug-information entry behind it and
    // an empty location, so its value is whatever a test stores with SetValueBytes. Call it after
    // the program is open, because the sizes of base types come from the core support plug-in.
    static CSymbol Synthetic(const char* type)
    {
        return CSymbol::CSymbolSynthetic(QStringLiteral("v"), CTypeDesc::CTypeDescFromText(1, QLatin1String(type)),
                                         ELF_SYM_LOC{});
    }
};

TEST_F(Values, NumericReadings)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    // g_flags.mode is a 3-bit field at bit 1 of a 4-byte unit.
    CSymbol flags = Global(QStringLiteral("g_flags"));
    CSymbol& mode = flags.GetChildByPath(QStringLiteral("mode"));
    ASSERT_EQ(mode.GetBitSize(), 3u);
    ASSERT_EQ(mode.GetBitOffset(), 1u);
    // 0x0E is binary 1110. Shifted right by the bit offset of 1 and cut to 3 bits it gives 7, the
    // expected field value.
    mode.SetValueBytes(Bytes({0x0E, 0, 0, 0}));
    bool ok = false;
    EXPECT_EQ(mode.GetUnsignedValue(&ok, true), 7u);
    EXPECT_TRUE(ok);
    // With false as the second argument the bit-field is not extracted, so the whole unit reads as
    // 14.
    EXPECT_EQ(mode.GetUnsignedValue(&ok, false), 14u);

    struct Case {
        const char* type;
        QByteArray bytes;
        U64 unsignedValue;
        I64 signedValue;
        // Expected success flag of both the unsigned and the signed reading.
        bool ok;
    };
    // Bytes are listed lowest first, as the target stores them: 00 80 is 0x8000, which is 32768 as
    // ushort and -32768 as short. GetSignedValue extends the sign only for signed types, so uint
    // FE FF FF FF stays 4294967294 while int gives -2. A bool reads as 1 for a nonzero byte, here
    // 5.
    const Case cases[] = {
        {"char", Bytes({0xFF}), 0xFF, 255, true},           // plain char is unsigned on Arm
        {"signed char", Bytes({0xFF}), 0xFF, -1, true},
        {"uchar", Bytes({0xFF}), 0xFF, 255, true},
        {"ushort", Bytes({0x00, 0x80}), 0x8000, 32768, true},
        {"short", Bytes({0x00, 0x80}), 0x8000, -32768, true},
        {"int", Bytes({0xFE, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFEu, -2, true},
        {"uint", Bytes({0xFE, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFEu, 0xFFFFFFFEll, true},
        {"long long", Bytes({1, 2, 3, 4, 5, 6, 7, 0x88}), 0x8807060504030201ull, I64(0x8807060504030201ull), true},
        {"bool", Bytes({0x05}), 1, 1, true},
        {"int", Bytes({}), 0, 0, false},                     // no bytes
    };
    for (const Case& c : cases) {
        CSymbol s = Synthetic(c.type);
        s.SetValueBytes(c.bytes);
        // Each reading has its own flag, so the outcome of one cannot hide what the other reports.
        bool uok = false;
        bool sok = false;
        EXPECT_EQ(s.GetUnsignedValue(&uok, true), c.unsignedValue) << c.type;
        EXPECT_EQ(s.GetSignedValue(&sok), c.signedValue) << c.type;
        EXPECT_EQ(uok, c.ok) << c.type;
        EXPECT_EQ(sok, c.ok) << c.type;
    }
    EXPECT_FALSE(CTypeDesc::CTypeDescFromText(1, QStringLiteral("char")).IsSigned()) << "Arm: char is unsigned";

    CSymbol f = Synthetic("float");
    const float one5 = 1.5f;
    // The host's own bytes of the float stand in for target bytes, which needs a little-endian
    // host with the same floating-point format.
    f.SetValueBytes(QByteArray(reinterpret_cast<const char*>(&one5), 4));
    EXPECT_DOUBLE_EQ(f.GetFloatValue(&ok), 1.5);
    EXPECT_TRUE(ok);
    CSymbol d = Synthetic("double");
    const double minus = -2.25;
    d.SetValueBytes(QByteArray(reinterpret_cast<const char*>(&minus), 8));
    EXPECT_DOUBLE_EQ(d.GetFloatValue(&ok), -2.25);
    CSymbol c = Synthetic("char");
    c.SetValueBytes(Bytes({1}));
    // The returned number is ignored; only the flag tells that one byte cannot hold a float.
    c.GetFloatValue(&ok);
    EXPECT_FALSE(ok) << "too small for a floating-point reading";

    // A constant location gives the constant bytes.
    const CSymbol constant = CSymbol::CSymbolSynthetic(QStringLiteral("k"), CTypeDesc::CTypeDescFromText(1, QStringLiteral("int")),
                                                       ConstLocation(0x1234));
    // No SetValueBytes call came before this: the constant location alone makes the value
    // available.
    EXPECT_TRUE(constant.HasValueBytes());
    // The constant piece is eight bytes wide but an int has four, so just the first four are
    // compared. 0x1234 stored lowest byte first is 34 12 00 00.
    EXPECT_EQ(constant.ReadValue().left(4), Bytes({0x34, 0x12, 0, 0}));
    EXPECT_EQ(constant.GetUnsignedValue(&ok, false), 0x1234u);
}

TEST_F(Values, StoredValuesAndTexts)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    CSymbol i = Synthetic("int");
    // SetValueBytes returns true when the stored value changed. The two bytes given are filled up
    // with zeros to the four of an int.
    EXPECT_TRUE(i.SetValueBytes(Bytes({1, 2})));
    EXPECT_EQ(i.GetValueBytes(), Bytes({1, 2, 0, 0})) << "padded to the byte size";
    // The same four bytes are already stored, so the call reports no change.
    EXPECT_FALSE(i.SetValueBytes(Bytes({1, 2, 0, 0}))) << "unchanged";
    // Nine bytes for a four-byte int are refused and the old value stays, whereas the six bytes
    // further down are accepted and cut to four.
    EXPECT_FALSE(i.SetValueBytes(QByteArray(9, 'x')));
    EXPECT_EQ(i.GetValueBytes(), Bytes({1, 2, 0, 0}));
    EXPECT_TRUE(i.SetValueBytes(Bytes({1, 2, 3, 4, 5, 6})));
    EXPECT_EQ(i.GetValueBytes(), Bytes({1, 2, 3, 4})) << "cut to the byte size";

    CSymbol text = Synthetic("char *");
    // The three bytes hold no terminating zero, so the text is marked as incomplete with three
    // dots. The line feed becomes a backslash and an n.
    text.SetTextValue(QByteArray("A\nB", 3));
    EXPECT_EQ(text.GetTextBytes(), QByteArray("A\\nB..."));
    // The text ends at the zero byte: what follows is dropped, and no dots are added because the
    // end was found.
    text.SetTextValue(QByteArray("x\r\0junk", 7));
    EXPECT_EQ(text.GetTextBytes(), QByteArray("x\\r"));
    // A lone terminator is kept as one zero byte, which tells an empty string in the target apart
    // from having no text, the case checked next.
    text.SetTextValue(QByteArray("\0", 1));
    EXPECT_EQ(text.GetTextBytes(), QByteArray(1, '\0'));
    text.SetTextValue({});
    EXPECT_TRUE(text.GetTextBytes().isEmpty());
    // A new value drops the text of the old one.
    text.SetTextValue(QByteArray("abc", 4));
    // These four bytes, lowest first, form the pointer value 0x20000000 that GetReferencedAddress
    // returns below.
    text.SetValueBytes(Bytes({0, 0, 0, 0x20}));
    EXPECT_TRUE(text.GetTextBytes().isEmpty());
    EXPECT_EQ(text.GetReferencedAddress(), 0x20000000u);

    // Arrays and aggregates keep any length; ClearValues walks the children.
    CSymbol state = Global(QStringLiteral("g_state"));
    // The halt test below finds g_state to be 32 bytes long, yet all 40 bytes are accepted here,
    // unlike the oversized int above.
    EXPECT_TRUE(state.SetValueBytes(QByteArray(40, 'z')));
    // This is a reference into state, not a copy, so the check after ClearValues sees whether the
    // child itself was emptied.
    CSymbol& id = state.GetChildByPath(QStringLiteral("id"));
    id.SetValueBytes(Bytes({0x51, 0, 0, 0}));
    state.ClearValues();
    EXPECT_TRUE(state.GetValueBytes().isEmpty());
    EXPECT_TRUE(id.GetValueBytes().isEmpty());
}

TEST_F(Values, MemoryImageReads)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    ExprMemoryImage image;
    // Each block is an address and a length, and their bytes lie back to back in the buffer. Every
    // byte below is set to its own buffer offset, so a result shows where it was read from.
    image.blocks = {{0x1000, 16}, {0x2000, 16}};
    for (int k = 0; k < 32; ++k)
        image.buffer.append(char(k));
    const CSymbol s = Synthetic("int");
    // 0x2004 is 4 bytes into the second block, which starts at buffer offset 16, so the read
    // begins at offset 20.
    EXPECT_EQ(s.ReadTargetValue(0x2004, 4, image), Bytes({20, 21, 22, 23}));
    EXPECT_EQ(s.ReadTargetValue(0x1000, 4, image), Bytes({0, 1, 2, 3}));
    // The first block ends before 0x1010, and this read would need bytes up to 0x1011. The buffer
    // does go on at that point, but with bytes of address 0x2000, so nothing is returned rather
    // than a mix.
    EXPECT_EQ(s.ReadTargetValue(0x100E, 4, image), QByteArray()) << "runs past its block";
    EXPECT_EQ(s.ReadTargetValue(0x3000, 4, image), QByteArray());
    // The limit shortens a read instead of failing it: two of the four bytes come back.
    image.readLimit = 2;
    EXPECT_EQ(s.ReadTargetValue(0x2004, 4, image), Bytes({20, 21}));
    // Blocks that claim more than the buffer holds are not read past it.
    image.readLimit = 8;
    // The limit is raised first so that it cannot be the cause of the empty result. With 18 bytes
    // left, offset 20 lies beyond the buffer although the block list still covers the address.
    image.buffer.truncate(18);
    EXPECT_EQ(s.ReadTargetValue(0x2004, 4, image), QByteArray());
    image.buffer.clear();
    EXPECT_EQ(s.ReadTargetValue(0x1000, 4, image), QByteArray());
}

// ---------------------------------------------------------------- target

// The firmware in QEMU, halted by gdb at the hits-th arrival at address;
// gdb's "print" of every expression (with its format), in order. Empty when QEMU or gdb
// could not be run.
QStringList PrintInQemu(const QString& gdbPath, const QString& elf, U64 address, int hits,
                        const QStringList& expressions)
{
    qtest_support::QemuGdbServer qemu;
    QString why;
    const bool listening = qemu.Start(elf, why);
    const int port = qemu.port();
    QStringList values;
    if (listening) {
        QStringList commands{QStringLiteral("set pagination off"),
                             QStringLiteral("target remote 127.0.0.1:%1").arg(port),
                             QStringLiteral("break *0x%1").arg(address, 0, 16)};
        // Each continue runs to the next arrival at the breakpoint, so hits = 2 leaves the program
        // halted at the second one.
        for (int i = 0; i < hits; ++i)
            commands << QStringLiteral("continue");
        // No space is added here: an expression brings its format along, so "/u g_counter" becomes
        // "print/u g_counter".
        for (const QString& e : expressions)
            commands << QStringLiteral("print") + e;
        commands << QStringLiteral("kill");
        // Keeps just gdb's numbered value lines and passes over its other output. An expression
        // that gdb cannot print yields no such line, so the list comes out shorter and the caller
        // has to compare sizes before pairing values with expressions.
        static const QRegularExpression result(QStringLiteral(R"(^\$(\d+) = (.*)$)"));
        for (const QString& line : Gdb(gdbPath, elf, commands)) {
            if (const QRegularExpressionMatch m = result.match(line.trimmed()); m.hasMatch())
                values << m.captured(2).trimmed();
        }
    }
    return values;
}

// What one symbol reads as a number: signed types sign-extended, others
// with bit-field extraction.
QString Reading(CSymbol& s)
{
    // Fetches the value through the symbol's location and stores it, since the numeric readers
    // work on the stored bytes. The symbol passed in is changed by this.
    s.SetValueBytes(s.ReadValue());
    bool ok = false;
    if (s.TypeDesc().IsSigned()) {
        const I64 v = s.GetSignedValue(&ok);
        return ok ? QString::number(v) : QStringLiteral("<unread>");
    }
    const U64 v = s.GetUnsignedValue(&ok, true);
    return ok ? QString::number(v) : QStringLiteral("<unread>");
}

// Globals, a static local, bit-fields, array elements, union members and a
// pointer's target read from the simulated target at the second arrival at
// bump_static equal gdb's "print" of the firmware halted at the same point
// in QEMU.
TEST_F(TargetValues, ValuesAtAHaltMatchGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    QUELT_REQUIRE_TOOL(qemuPath, "qemu-system-arm");
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    if (!StartTarget())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const I64 index = session->SymbolIndex(QStringLiteral("bump_static"));
    ASSERT_GE(index, 0);
    // In an Arm ELF file bit 0 of a function symbol's address marks Thumb code and is not part of
    // the instruction address, so it is cleared before the address serves as a breakpoint.
    const U64 bump = ELF_GetSymAddrByIndex(session->file, U32(index)) & ~U64(1);
    // Two runs stop at the second arrival, before that call's body executes. This must match the
    // hit count of 2 given to PrintInQemu, or the two sides compare different moments.
    RunTo(bump);
    RunTo(bump);

    CSymbol ptr = Global(QStringLiteral("g_state_ptr"));
    // The pointee's address is the pointer's value, so the pointer is read and stored before its
    // child is taken.
    ptr.SetValueBytes(ptr.ReadValue());
    CSymbol& pointee = ptr.GetChild(0);
    CSymbol state = Global(QStringLiteral("g_state"));
    CSymbol flags = Global(QStringLiteral("g_flags"));
    CSymbol array = Global(QStringLiteral("g_array"));
    CSymbol word = Global(QStringLiteral("g_word"));
    CSymbol table = Global(QStringLiteral("g_const_table"));
    CSymbol staticLocal;
    // Entries of the same name that are not variables are passed over; if several variables match,
    // the last one is used. No match leaves the symbol invalid, which the assertion below catches.
    for (ELF_SYM_HANDLE h : FindSymbolsByName(QStringLiteral("s_calls"), true, true, false, false, true)) {
        if (GetSymbolTag(h) == DW_TAG_variable)
            staticLocal = CSymbol::CSymbolFromEntry(h, ~U64(0), -1, nullptr);
    }
    ASSERT_TRUE(staticLocal.IsValid());
    staticLocal.MarkAsRoot();
    EXPECT_TRUE(staticLocal.IsLocal());
    EXPECT_EQ(staticLocal.GetFrameIndex(), 0) << "halted in its function";

    // gdb's format says how the C types read the bits: "/u" for the
    // unsigned ones, "/d" for the signed ones.
    struct Item {
        QString gdb;
        // Not owned: it points at the symbols declared above or into globals, which therefore must
        // outlive the list.
        CSymbol* symbol;
        // Both the signedness expected of our type and the choice of gdb's format.
        bool isSigned = false;
    };
    std::deque<CSymbol> globals; // stable addresses while items point into it
    const QStringList plain{"g_counter", "g_work_sum", "g_chain_result", "g_result", "g_fact_last",
                            "g_switch_result", "g_nonzero_count", "g_scb_base", "g_mode", "g_itm_enabled"};
    QList<Item> items;
    for (const QString& name : plain) {
        globals.push_back(Global(name));
        // g_mode's enumeration has an unsigned underlying type (its
        // encoding says so), as gdb reads it.
        items.append({name, &globals.back()});
    }
    // This must stay the first item after the plain names, because the check for one call finds it
    // at index plain.size().
    items.append({QStringLiteral("s_calls"), &staticLocal});
    items.append({QStringLiteral("g_flags.ready"), &flags.GetChildByPath(QStringLiteral("ready"))});
    items.append({QStringLiteral("g_flags.mode"), &flags.GetChildByPath(QStringLiteral("mode"))});
    items.append({QStringLiteral("g_flags.count"), &flags.GetChildByPath(QStringLiteral("count"))});
    items.append({QStringLiteral("g_array[2]"), &array.GetChild(2), true});
    items.append({QStringLiteral("g_array[15]"), &array.GetChild(15), true});
    // Children count from 0: GetChild(3) is the fourth array element, and GetChild(1) is its
    // second member, y.
    items.append({QStringLiteral("g_state.path[3].y"), &state.GetChildByPath(QStringLiteral("path")).GetChild(3).GetChild(1), true});
    items.append({QStringLiteral("g_state.origin.x"), &state.GetChildByPath(QStringLiteral("origin")).GetChild(0), true});
    items.append({QStringLiteral("g_word.u32"), &word.GetChildByPath(QStringLiteral("u32"))});
    items.append({QStringLiteral("g_word.u16[1]"), &word.GetChildByPath(QStringLiteral("u16")).GetChild(1)});
    items.append({QStringLiteral("g_const_table[4]"), &table.GetChild(4)});
    items.append({QStringLiteral("g_state_ptr"), &ptr});
    items.append({QStringLiteral("g_state_ptr->id"), &pointee.GetChildByPath(QStringLiteral("id"))});
    items.append({QStringLiteral("g_state_ptr->origin.y"),
                  &pointee.GetChildByPath(QStringLiteral("origin")).GetChild(1), true});
    items.append({QStringLiteral("g_state_ptr->bytes[6]"), &pointee.GetChildByPath(QStringLiteral("bytes")).GetChild(6)});

    QStringList ours;
    QStringList expressions;
    QStringList formatted;
    for (const Item& item : items) {
        ASSERT_TRUE(item.symbol->IsValid()) << item.gdb.toStdString();
        // The pointer is taken as unsigned without asking its type description; for every other
        // item the type must agree with the flag set above.
        EXPECT_EQ(item.symbol == &ptr ? false : item.symbol->TypeDesc().IsSigned(), item.isSigned) << item.gdb.toStdString();
        expressions << item.gdb;
        formatted << (item.isSigned ? QStringLiteral("/d ") : QStringLiteral("/u ")) + item.gdb;
        // The pointer's bytes were stored earlier, so its value is taken directly and without
        // bit-field extraction; the others are read from the target now. The lists grow together,
        // so one index fits all three.
        ours << (item.symbol == &ptr ? QString::number(ptr.GetUnsignedValue(nullptr, false)) : Reading(*item.symbol));
    }
    // Not all zero: the run really happened.
    EXPECT_EQ(ours[plain.size()], QStringLiteral("1")) << "s_calls after one call";

    const QStringList gdbValues = PrintInQemu(gdbPath, elf, bump, 2, formatted);
    // An assertion rather than an expectation, since the loop below indexes both lists and must
    // not run past a shorter one.
    ASSERT_EQ(gdbValues.size(), expressions.size()) << "QEMU/gdb run failed: " << gdbValues.join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < expressions.size(); ++i)
        EXPECT_EQ(ours[i].toStdString(), gdbValues[i].toStdString()) << expressions[i].toStdString();

    // The bytes a pointer refers to: g_state as laid out in the target.
    const QByteArray pointed = ptr.ReadPointedBytes();
    ASSERT_EQ(pointed.size(), 32);
    const int idItem = int(expressions.indexOf(QStringLiteral("g_state_ptr->id")));
    // Compares the first byte with the whole id, which holds as long as id is below 256. U8
    // prevents a byte of 0x80 or more from turning negative where the host's char is signed.
    EXPECT_EQ(QString::number(U8(pointed[0])), ours[idItem]) << "g_state.id";
    EXPECT_EQ(pointed.mid(8, 8), QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8)) << "g_state.bytes";
}

} // namespace

namespace {

// Location texts name a location's register as the probe names it once the
// program entry's source is installed, and fall back to "R" and the number.
TEST_F(TargetValues, LocationTextsNameRegistersAsTheProbeDoes)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    if (!StartTarget())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    // Checked before any services are installed, so this is the fallback text.
    EXPECT_EQ(QString::fromLatin1(GetLocRegisterText(13)), QStringLiteral("R13"));
    TestSymbolLayerServices services;
    services.registerNames = &ProbeRegisterNames;
    // The layer is handed the address of a local object, so the reset at the end of the test is
    // needed before that object goes away.
    SetSymbolLayerServices(&services);
    EXPECT_EQ(QString::fromLatin1(GetLocRegisterText(13)), QStringLiteral("SP"));
    EXPECT_EQ(QString::fromLatin1(GetLocRegisterText(14)), QStringLiteral("LR"));
    EXPECT_EQ(QString::fromLatin1(GetLocRegisterText(4)), QStringLiteral("R4"));
    // Not every number stands for a register to be named: this one yields a fixed text even with
    // the probe's names installed.
    EXPECT_EQ(QString::fromLatin1(GetLocRegisterText(1035)), QStringLiteral("same as caller"));
    // Numbers below or beyond the probe's registers give an empty name.
    EXPECT_TRUE(ProbeRegisterNames(-1).isEmpty());
    EXPECT_TRUE(ProbeRegisterNames(100000).isEmpty());
    SetSymbolLayerServices(nullptr);
}

} // namespace
