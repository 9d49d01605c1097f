// Locations of real entries: globals, locals and members of the test
// firmware checked against readelf, a member offset in four bytes, and a
// hand-made unit for the cases the compiler does not produce (three
// register pieces, a location list that needs the unit's base address) or
// produces in forms the firmware does not all show (an offset added to an
// address, a place marked as not yet initialised).
#include "TestElfBuilder.h"

#include "debuginfo/ComputedLocation.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/SymbolLocation.h"

#include "tests/support/TestSupport.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<I32> g_symbolLocationCodes;

void symbolLocationCollect(const ELF_ERROR_REPORT* report)
{
    g_symbolLocationCodes.push_back(report->code);
}

struct LocationSinkScope {
    LocationSinkScope()
    {
        g_symbolLocationCodes.clear();
        ELF_SetErrorSink(symbolLocationCollect);
    }
    ~LocationSinkScope() { ELF_SetErrorSink(nullptr); }
};

using FilePtr = std::unique_ptr<ElfFile, void (*)(ElfFile*)>;

FilePtr open(const QString& path)
{
    return FilePtr(ELF_Open(path.toUtf8().constData(), true), &ELF_Close);
}

// One entry of readelf's .debug_info dump.
struct Die {
    U64 offset = 0;
    int depth = 0;
    QString tag;
    QString parentTag;
    QMap<QString, QString> attrs;
};

std::vector<Die> ReadDies(const QString& elf)
{
    std::vector<Die> dies;
    const QString text = qtest_support::runTool(QStringLiteral("readelf"), {"--debug-dump=info", elf});
    static const QRegularExpression header(QStringLiteral(R"(^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\))"));
    static const QRegularExpression attr(QStringLiteral(R"(^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$)"));
    QStringList tags; // by depth
    for (const QString& line : text.split('\n')) {
        if (const auto h = header.match(line); h.hasMatch()) {
            Die d;
            d.depth = h.captured(1).toInt();
            d.offset = h.captured(2).toULongLong(nullptr, 16);
            d.tag = h.captured(3);
            while (tags.size() > d.depth)
                tags.removeLast();
            d.parentTag = tags.isEmpty() ? QString() : tags.last();
            tags.append(d.tag);
            dies.push_back(d);
        } else if (const auto a = attr.match(line); a.hasMatch() && !dies.empty()) {
            dies.back().attrs.insert(a.captured(1), a.captured(2).trimmed());
        }
    }
    return dies;
}

// Values of the object symbols of readelf's symbol table, by name.
QMap<QString, U64> ReadObjectSymbols(const QString& elf)
{
    QMap<QString, U64> out;
    const QString text = qtest_support::runTool(QStringLiteral("readelf"), {"-sW", elf});
    static const QRegularExpression row(QStringLiteral(R"(^\s*\d+:\s+([0-9a-f]+)\s+\d+\s+OBJECT\s+\w+\s+\w+\s+\S+\s+(\S+)$)"));
    for (const QString& line : text.split('\n')) {
        if (const auto m = row.match(line); m.hasMatch())
            out.insert(m.captured(2), m.captured(1).toULongLong(nullptr, 16));
    }
    return out;
}

ELF_SYM_LOC LocOf(ElfFile* file, U64 offset, U64 pc)
{
    DebugInfoEntry* entry = ELF_ReadEntryAt(file, offset, 1, true, nullptr);
    if (!entry)
        return {};
    const ELF_SYM_LOC loc = ELF_GetEntryLocs(entry, pc);
    ELF_ReleaseEntryCopy(entry);
    return loc;
}

QString Name(const Die& d)
{
    const QString name = d.attrs.value(QStringLiteral("DW_AT_name"));
    const int colon = name.lastIndexOf(QLatin1String("): "));
    return colon >= 0 ? name.mid(colon + 3) : name;
}

} // namespace

TEST(SymbolLocation, EntriesOfTheFirmware)
{
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    LocationSinkScope sink;
    const FilePtr file = open(elf);
    ASSERT_NE(file.get(), nullptr);
    const std::vector<Die> dies = ReadDies(elf);
    const QMap<QString, U64> symbols = ReadObjectSymbols(elf);
    g_symbolLocationCodes.clear(); // what opening reported
    static const QRegularExpression addr(QStringLiteral(R"(^\d+ byte block: 3 .*\(DW_OP_addr: ([0-9a-f]+)\)$)"));
    static const QRegularExpression fbreg(QStringLiteral(R"(^\d+ byte block: 91 .*\(DW_OP_fbreg: (-?\d+)\)$)"));
    // Definitions at file level name their declaration instead of a name.
    QMap<U64, QString> names;
    for (const Die& d : dies)
        names.insert(d.offset, Name(d));
    auto nameOf = [&](const Die& d) {
        const QString spec = d.attrs.value(QStringLiteral("DW_AT_specification"));
        return spec.isEmpty() ? Name(d) : names.value(spec.mid(3, spec.size() - 4).toULongLong(nullptr, 16));
    };
    int globals = 0;
    int locals = 0;
    int members = 0;
    int unionMembers = 0;
    for (const Die& d : dies) {
        const QString where = QStringLiteral("<%1> %2").arg(d.offset, 0, 16).arg(Name(d));
        const QString location = d.attrs.value(QStringLiteral("DW_AT_location"));
        if (d.tag == QLatin1String("DW_TAG_variable") || d.tag == QLatin1String("DW_TAG_formal_parameter")) {
            if (const auto a = addr.match(location); a.hasMatch()) {
                const ELF_SYM_LOC loc = LocOf(file.get(), d.offset, 0);
                const U64 address = a.captured(1).toULongLong(nullptr, 16);
                ASSERT_EQ(loc.count, 1u) << qPrintable(where);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_ADDR) << qPrintable(where);
                EXPECT_EQ(loc.pieces[0].address, address) << qPrintable(where);
                if (d.depth == 1 && symbols.contains(nameOf(d))) {
                    EXPECT_EQ(loc.pieces[0].address, symbols.value(nameOf(d))) << qPrintable(where);
                    ++globals;
                }
                // One expression applies at every program counter.
                EXPECT_EQ(LocOf(file.get(), d.offset, 0x10), loc) << qPrintable(where);
            } else if (const auto f = fbreg.match(location); f.hasMatch()) {
                const ELF_SYM_LOC loc = LocOf(file.get(), d.offset, 0);
                ASSERT_EQ(loc.count, 1u) << qPrintable(where);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_FB_MEM) << qPrintable(where);
                EXPECT_EQ(loc.pieces[0].offset, f.captured(1).toLongLong()) << qPrintable(where);
                ++locals;
            }
        } else if (d.tag == QLatin1String("DW_TAG_member")) {
            const ELF_SYM_LOC loc = LocOf(file.get(), d.offset, 0);
            const QString offset = d.attrs.value(QStringLiteral("DW_AT_data_member_location"));
            ASSERT_EQ(loc.count, 1u) << qPrintable(where);
            EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_PARENT_OFFSET) << qPrintable(where);
            if (!offset.isEmpty()) {
                EXPECT_EQ(loc.pieces[0].offset, offset.toLongLong()) << qPrintable(where);
                ++members;
            } else if (d.parentTag == QLatin1String("DW_TAG_union_type")) {
                EXPECT_EQ(loc.pieces[0].offset, 0) << qPrintable(where);
                ++unionMembers;
            }
        }
    }
    EXPECT_GT(globals, 10);
    EXPECT_GT(locals, 5);
    EXPECT_GT(members, 5);
    EXPECT_GE(unionMembers, 4); // union word: u32, u16, u8, f
    EXPECT_EQ(g_symbolLocationCodes, std::vector<I32>{});
}

// A member at 0x11190 has its offset in DW_FORM_data4, in a version-4 unit
// a constant: the member's offset, with nothing looked up in .debug_loc
// (nothing reported), at -O0 (no .debug_loc at all) and at -O2.
TEST(SymbolLocation, FourByteMemberOffsetsAreConstants)
{
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    for (const char* name : {"cm3_valueforms_O0.elf", "cm3_valueforms_O2.elf"}) {
        SCOPED_TRACE(name);
        QUELT_REQUIRE_FIRMWARE(elf, name);
        LocationSinkScope sink;
        const FilePtr file = open(elf);
        ASSERT_NE(file.get(), nullptr);
        g_symbolLocationCodes.clear();
        int far = 0;
        for (const Die& d : ReadDies(elf)) {
            if (d.tag != QLatin1String("DW_TAG_member") || Name(d) != QLatin1String("tail")
                || d.attrs.value(QStringLiteral("DW_AT_data_member_location")) != QLatin1String("0x11190"))
                continue;
            for (const U64 pc : {U64(0), U64(0x30), ~U64(0)}) {
                const ELF_SYM_LOC loc = LocOf(file.get(), d.offset, pc);
                ASSERT_EQ(loc.count, 1u);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_PARENT_OFFSET);
                EXPECT_EQ(loc.pieces[0].offset, 0x11190);
            }
            ++far;
        }
        EXPECT_GE(far, 1);
        EXPECT_EQ(g_symbolLocationCodes, std::vector<I32>{});
    }
}

namespace {
// A unit with base address 0x8000 holding "three" (three register pieces),
// "listed" (a location list [0x100, 0x200) of DW_OP_reg5), and places at an
// offset as a closure's captures have them: "plus" (DW_OP_breg4 0;
// DW_OP_plus_uconst 8), "lit" (DW_OP_breg4 0; DW_OP_lit8; DW_OP_plus),
// "fb" (DW_OP_fbreg -12; DW_OP_const1u 8; DW_OP_plus), and "mark"
// (DW_OP_reg0; DW_OP_GNU_uninit).
QString WriteHandMadeUnit()
{
    const QByteArray abbrev("\x01\x11\x01\x11\x01\x03\x08\x00\x00"
                            "\x02\x34\x00\x03\x08\x02\x18\x00\x00"
                            "\x03\x34\x00\x03\x08\x02\x17\x00\x00"
                            "\x00",
                            28);
    QByteArray info;
    info.append(QByteArray("\x55\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11)); // header
    info.append(QByteArray("\x01\x00\x80\x00\x00" "cu\0", 8));                  // <0x0b>
    info.append(QByteArray("\x02" "three\0" "\x09\x50\x93\x04\x51\x93\x04\x52\x93\x04", 17)); // <0x13>
    info.append(QByteArray("\x03" "listed\0" "\x00\x00\x00\x00", 12));          // <0x24>
    info.append(QByteArray("\x02" "plus\0" "\x04\x74\x00\x23\x08", 11));      // <0x30>
    info.append(QByteArray("\x02" "lit\0" "\x04\x74\x00\x38\x22", 10));       // <0x3b>
    info.append(QByteArray("\x02" "fb\0" "\x05\x91\x74\x08\x08\x22", 10));  // <0x45>
    info.append(QByteArray("\x02" "mark\0" "\x02\x50\xf0", 9));                // <0x4f>
    info.append('\0');
    const QByteArray loc("\x00\x01\x00\x00\x00\x02\x00\x00\x01\x00\x55"
                         "\x00\x00\x00\x00\x00\x00\x00\x00",
                         19);
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x8000, QByteArray(0x400, '\0')});
    b.sections.append({".debug_abbrev", 1, 0, 0, abbrev});
    b.sections.append({".debug_info", 1, 0, 0, info});
    b.sections.append({".debug_loc", 1, 0, 0, loc});
    return TestElfBuilder::write(b.build(), QStringLiteral("locations.elf"));
}
} // namespace

TEST(SymbolLocation, PiecesAndListsOfAHandMadeUnit)
{
    LocationSinkScope sink;
    const FilePtr file = open(WriteHandMadeUnit());
    ASSERT_NE(file.get(), nullptr);
    ASSERT_NE(file->dwarf, nullptr);
    g_symbolLocationCodes.clear();

    // More pieces than a location holds: a composite whose every part is
    // its own piece, none of them lost.
    const ELF_SYM_LOC three = LocOf(file.get(), 0x13, 0);
    ASSERT_EQ(three.count, 1u);
    const ComputedExpression* composite = ELF_PieceComputed(three.pieces[0]);
    ASSERT_NE(composite, nullptr);
    ASSERT_EQ(composite->parts.size(), 3u);
    for (U64 reg = 0; reg < 3; ++reg) {
        const ELF_SYM_LOC part = ELF_CompositePart(*composite, 4 * reg, 4);
        ASSERT_EQ(part.count, 1u) << reg;
        const ComputedExpression* expression = ELF_PieceComputed(part.pieces[0]);
        ASSERT_NE(expression, nullptr);
        EXPECT_EQ(ELF_ComputedSingleRegister(*expression), int(reg));
    }
    // A part across two pieces has no one place.
    EXPECT_EQ(ELF_CompositePart(*composite, 2, 4).count, 0u);
    EXPECT_EQ(g_symbolLocationCodes, std::vector<I32>{});

    struct Case {
        U64 pc;
        bool found;
    };
    const Case cases[] = {
        {0, true}, // no program counter: the first description
        {0x100, false}, {0x80FF, false}, {0x8100, true}, {0x81FF, true}, {0x8200, false}, {~U64(0), true},
    };
    for (const Case& c : cases) {
        const ELF_SYM_LOC loc = LocOf(file.get(), 0x24, c.pc);
        ASSERT_EQ(loc.count, c.found ? 1u : 0u) << std::hex << c.pc;
        if (c.found) {
            EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_REG);
            EXPECT_EQ(loc.pieces[0].reg, 5u);
        }
    }
}

namespace {
// Reads of a frame whose r4 holds 0x20001000 and whose frame base is
// 0x20002000.
class SymbolLocationFrameReads final : public ComputedLocationReads {
public:
    bool Register(U32 reg, U64* value) override
    {
        *value = 0x20001000;
        return reg == 4;
    }
    bool Memory(U64, U32, U64*) override { return false; }
    bool FrameBase(U64* value) override
    {
        *value = 0x20002000;
        return true;
    }
    bool Cfa(U64*) override { return false; }
    bool EntryValue(const ComputedExpression&, U64*) override { return false; }
};
} // namespace

// An offset added to a register's or the frame base's address moves the
// address, in every form gcc writes it; DW_OP_GNU_uninit leaves the place
// as it is.
TEST(SymbolLocation, OffsetsFromAnAddressMoveIt)
{
    LocationSinkScope sink;
    const FilePtr file = open(WriteHandMadeUnit());
    ASSERT_NE(file.get(), nullptr);
    g_symbolLocationCodes.clear();

    // Two operations a location holds itself: memory at r4 + 0 + 8.
    const ELF_SYM_LOC plus = LocOf(file.get(), 0x30, 0);
    ASSERT_EQ(plus.count, 1u);
    EXPECT_EQ(plus.pieces[0].kind, ELF_LOC_REG_DEREF);
    EXPECT_EQ(plus.pieces[0].innerKind, ELF_LOC_REG_OFFSET);
    EXPECT_EQ(plus.pieces[0].innerReg, 4u);
    EXPECT_EQ(plus.pieces[0].innerOffset, 8);
    EXPECT_EQ(plus.pieces[0].offset, 0);

    // Three, run against the frame.
    const struct {
        U64 offset;
        U64 address;
    } computed[] = {{0x3b, 0x20001008}, {0x45, 0x20001FFC}};
    for (const auto& c : computed) {
        const ELF_SYM_LOC loc = LocOf(file.get(), c.offset, 0);
        ASSERT_EQ(loc.count, 1u) << std::hex << c.offset;
        const ComputedExpression* expression = ELF_PieceComputed(loc.pieces[0]);
        ASSERT_NE(expression, nullptr) << std::hex << c.offset;
        SymbolLocationFrameReads reads;
        U64 address = 0;
        EXPECT_EQ(ELF_RunComputed(*expression, reads, &address), ComputedResult::Address);
        EXPECT_EQ(address, c.address) << std::hex << c.offset;
    }

    const ELF_SYM_LOC mark = LocOf(file.get(), 0x4f, 0);
    ASSERT_EQ(mark.count, 1u);
    EXPECT_EQ(mark.pieces[0].kind, ELF_LOC_REG);
    EXPECT_EQ(mark.pieces[0].reg, 0u);
    EXPECT_EQ(g_symbolLocationCodes, std::vector<I32>{});
}

// The unit walk asks ELF_MayHaveFixedAddress before it evaluates a local's
// location: a "no" must never hide a variable the evaluation finds at a
// fixed address, on any of the test programs (lists at -O2, C++, RISC-V).
TEST(SymbolLocation, QuickLookNeverHidesAFixedAddress)
{
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    int skipped = 0;
    int fixed = 0;
    for (const char* name : {"cm3_O0.elf", "cm3_O2.elf", "cm3_cpp_O2.elf", "cm3_g3.elf", "cm3_frames_O2.elf",
                             "cm4_O2.elf", "rv32_O2.elf", "rv32_inline_O2.elf"}) {
        QUELT_REQUIRE_FIRMWARE(elf, name);
        LocationSinkScope sink;
        const FilePtr file = open(elf);
        ASSERT_NE(file.get(), nullptr) << name;
        for (const Die& d : ReadDies(elf)) {
            if (d.tag != QLatin1String("DW_TAG_variable") && d.tag != QLatin1String("DW_TAG_formal_parameter"))
                continue;
            // Units the reader does not take (DWARF 5) have no entries.
            DebugInfoEntry* entry = ELF_ReadEntryAt(file.get(), d.offset, 1, true, nullptr);
            if (!entry)
                continue;
            const bool may = ELF_MayHaveFixedAddress(entry);
            const bool has = ELF_HasFixedAddress(entry);
            ELF_ReleaseEntryCopy(entry);
            EXPECT_TRUE(may || !has) << name << std::hex << " <" << d.offset << ">";
            skipped += may ? 0 : 1;
            fixed += has ? 1 : 0;
        }
    }
    EXPECT_GT(fixed, 20);
    EXPECT_GT(skipped, 100);
}

namespace {
// Location lists the quick look reads itself: "regs" (a base selection, then
// registers only), "late" (an address operation in its second range only)
// and "cut" (an expression running past the section's end).
QString WriteQuickLookUnit()
{
    const QByteArray abbrev("\x01\x11\x01\x11\x01\x03\x08\x00\x00"
                            "\x02\x34\x00\x03\x08\x02\x17\x00\x00"
                            "\x00",
                            19);
    QByteArray info;
    info.append(QByteArray("\x2d\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11)); // header
    info.append(QByteArray("\x01\x00\x80\x00\x00" "cu\0", 8));                  // <0x0b>
    info.append(QByteArray("\x02" "regs\0" "\x00\x00\x00\x00", 10));            // <0x13>
    info.append(QByteArray("\x02" "late\0" "\x1b\x00\x00\x00", 10));            // <0x1d>
    info.append(QByteArray("\x02" "cut\0" "\x3d\x00\x00\x00", 9));              // <0x27>
    info.append('\0');
    QByteArray loc;
    loc.append(QByteArray("\xff\xff\xff\xff\x00\x90\x00\x00", 8));             // base 0x9000
    loc.append(QByteArray("\x00\x00\x00\x00\x10\x00\x00\x00\x01\x00\x55", 11)); // reg5
    loc.append(QByteArray(8, '\0'));                                             // end (0x1b)
    loc.append(QByteArray("\x00\x00\x00\x00\x10\x00\x00\x00\x01\x00\x50", 11)); // reg0
    loc.append(QByteArray("\x10\x00\x00\x00\x20\x00\x00\x00\x05\x00\x03\x00\x00\x00\x20", 15));
    loc.append(QByteArray(8, '\0'));                                             // end (0x3d)
    loc.append(QByteArray("\x00\x00\x00\x00\x10\x00\x00\x00\x09\x00\x50", 11)); // 9 bytes claimed, 1 there
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x8000, QByteArray(0x400, '\0')});
    b.sections.append({".debug_abbrev", 1, 0, 0, abbrev});
    b.sections.append({".debug_info", 1, 0, 0, info});
    b.sections.append({".debug_loc", 1, 0, 0, loc});
    return TestElfBuilder::write(b.build(), QStringLiteral("quick_look.elf"));
}
} // namespace

TEST(SymbolLocation, QuickLookReadsLocationLists)
{
    LocationSinkScope sink;
    const FilePtr file = open(WriteQuickLookUnit());
    ASSERT_NE(file.get(), nullptr);
    ASSERT_NE(file->dwarf, nullptr);
    g_symbolLocationCodes.clear();
    struct Case {
        U64 offset;
        bool may;
    };
    for (const Case c : {Case{0x13, false}, Case{0x1d, true}, Case{0x27, true}}) {
        DebugInfoEntry* entry = ELF_ReadEntryAt(file.get(), c.offset, 1, true, nullptr);
        ASSERT_NE(entry, nullptr) << std::hex << c.offset;
        EXPECT_EQ(ELF_MayHaveFixedAddress(entry), c.may) << std::hex << c.offset;
        // Without a program counter the first range applies: a register.
        EXPECT_FALSE(ELF_HasFixedAddress(entry)) << std::hex << c.offset;
        ELF_ReleaseEntryCopy(entry);
    }
}

namespace {
// Each constant operation with the number it pushes.
struct SymbolLocationConstCase {
    const char* name;
    QByteArray operation;
    U64 value;
};

const SymbolLocationConstCase kSymbolLocationConsts[] = {
    {"const1u", QByteArray("\x08\xc8", 2), 200},
    {"const1s", QByteArray("\x09\xff", 2), ~U64(0)},
    {"const2u", QByteArray("\x0a\xf4\x01", 3), 500},
    {"const2s", QByteArray("\x0b\xd4\xfe", 3), U64(-300)},
    {"const4u", QByteArray("\x0c\xff\xff\xff\x7f", 5), 2147483647},
    {"const4s", QByteArray("\x0d\x01\x00\x00\x80", 5), U64(-2147483647)},
    {"const8u", QByteArray("\x0e\x89\x67\x45\x23\x01\x00\x00\x00", 9), 0x123456789u},
    {"const8s", QByteArray("\x0f\x00\x0e\xfa\xd5\xfe\xff\xff\xff", 9), U64(-5000000000LL)},
    {"constu", QByteArray("\x10\xa0\x8d\x06", 4), 100000},
    {"consts", QByteArray("\x11\xe0\xf2\x79", 4), U64(-100000)},
};

// A unit with, for each constant operation, three variables: the constant
// alone as the value ("<name>"), as the value of the first of two pieces
// ("<name>_piece", the second in r5), and without DW_OP_stack_value
// ("<name>_at", the object's address); their entries' offsets in order.
QString WriteConstantsUnit(std::vector<U64>* offsets)
{
    // 1: the unit (children, a name); 2: a variable (a name, an
    // expression).
    const QByteArray abbrev("\x01\x11\x01\x03\x08\x00\x00"
                            "\x02\x34\x00\x03\x08\x02\x18\x00\x00"
                            "\x00",
                            18);
    QByteArray dies("\x01" "cu\0", 4);
    const auto variable = [&](const QByteArray& name, const QByteArray& expression) {
        offsets->push_back(U64(11 + dies.size()));
        dies.append('\x02');
        dies.append(name);
        dies.append('\0');
        dies.append(char(expression.size()));
        dies.append(expression);
    };
    for (const SymbolLocationConstCase& c : kSymbolLocationConsts) {
        variable(c.name, c.operation + QByteArray("\x9f", 1));
        variable(QByteArray(c.name) + "_piece", c.operation + QByteArray("\x9f\x93\x04\x55\x93\x04", 6));
        variable(QByteArray(c.name) + "_at", c.operation);
    }
    dies.append('\0');
    QByteArray info;
    const U32 length = U32(7 + dies.size());
    info.append(reinterpret_cast<const char*>(&length), 4);
    info.append(QByteArray("\x04\x00\x00\x00\x00\x00\x04", 7));
    info.append(dies);
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x8000, QByteArray(0x100, '\0')});
    b.sections.append({".debug_abbrev", 1, 0, 0, abbrev});
    b.sections.append({".debug_info", 1, 0, 0, info});
    return TestElfBuilder::write(b.build(), QStringLiteral("constants.elf"));
}

// A frame that can read nothing: a constant needs none of it.
class SymbolLocationNoReads final : public ComputedLocationReads {
public:
    bool Register(U32, U64*) override { return false; }
    bool Memory(U64, U32, U64*) override { return false; }
    bool FrameBase(U64*) override { return false; }
    bool Cfa(U64*) override { return false; }
    bool EntryValue(const ComputedExpression&, U64*) override { return false; }
};
} // namespace

// Every constant operation pushes its number as DWARF 4 defines it (the
// signed forms sign-extended from their size): alone as the value, as a
// piece's value, and without DW_OP_stack_value as the object's address.
TEST(SymbolLocation, ConstantOperationsPushTheirNumbers)
{
    LocationSinkScope sink;
    std::vector<U64> offsets;
    const FilePtr file = open(WriteConstantsUnit(&offsets));
    ASSERT_NE(file.get(), nullptr);
    ASSERT_EQ(offsets.size(), 3 * std::size(kSymbolLocationConsts));
    for (size_t i = 0; i < std::size(kSymbolLocationConsts); ++i) {
        const SymbolLocationConstCase& c = kSymbolLocationConsts[i];
        SCOPED_TRACE(c.name);
        const ELF_SYM_LOC alone = LocOf(file.get(), offsets[3 * i], 0);
        ASSERT_EQ(alone.count, 1u);
        EXPECT_EQ(alone.pieces[0].kind, ELF_LOC_CONST);
        EXPECT_EQ(ELF_PieceValue(alone.pieces[0]), c.value);

        const ELF_SYM_LOC pieces = LocOf(file.get(), offsets[3 * i + 1], 0);
        ASSERT_EQ(pieces.count, 1u);
        const ComputedExpression* composite = ELF_PieceComputed(pieces.pieces[0]);
        ASSERT_NE(composite, nullptr);
        const ELF_SYM_LOC part = ELF_CompositePart(*composite, 0, 4);
        ASSERT_EQ(part.count, 1u);
        const ComputedExpression* first = ELF_PieceComputed(part.pieces[0]);
        ASSERT_NE(first, nullptr);
        SymbolLocationNoReads reads;
        U64 value = 0;
        // The stack holds numbers of the address's size (4 bytes here).
        ASSERT_EQ(ELF_RunComputed(*first, reads, &value), ComputedResult::Value);
        EXPECT_EQ(value, c.value & 0xFFFFFFFFu);

        const ELF_SYM_LOC at = LocOf(file.get(), offsets[3 * i + 2], 0);
        ASSERT_EQ(at.count, 1u);
        EXPECT_EQ(at.pieces[0].kind, ELF_LOC_ADDR);
        EXPECT_EQ(at.pieces[0].address, c.value);
    }
}
