// Data locations, symbol addresses, location texts and call-frame rules,
// checked against nm and readelf on the test firmware.
#include "debuginfo/symbollayer/DataLocations.h"

#include "debuginfo/EntryStore.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/symbollayer/FrameRules.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "foundation/RegisterCache.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHash>

#include <cstring>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

constexpr U32 kDataLocationsCortexM3 = 0x0E0300FFu;
// Core register numbers. They serve as keys of the gdb register snapshot, as input to
// Core::GetProbeRegIndex and as columns of the array that GetFrameRegisterRules fills, so all
// three must keep the same numbering.
constexpr U32 kSp = 13;
constexpr U32 kPc = 15;

// Returns false when the library is absent, when the setup fails or when no plug-in is loaded
// afterwards, which the callers turn into a skip or a shortened test. The folder has to be set
// before the setup call, and the file check comes first so that a missing build never reaches
// SetupCorePlugin.
bool DataLocationsLoadArmPlugin()
{
    SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
    SetCorePluginInteractive(false);
    return QFile::exists(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"))
        && SetupCorePlugin(kDataLocationsCortexM3) >= 0 && IsCorePluginLoaded();
}

// The first match in list order wins. 0 means not found, so callers assert on the handle before
// using it.
ELF_SYM_HANDLE FindByName(const SymbolHandleList& list, const QString& name)
{
    for (const ELF_SYM_HANDLE h : list) {
        if (GetSymbolDisplayName(h, 0) == name)
            return h;
    }
    return 0;
}

// The named child entry of a function (parameter or local).
ELF_SYM_HANDLE ChildByName(ELF_SYM_HANDLE function, const QString& name)
{
    // Only the direct children are walked, so a variable declared in a nested block of the
    // function is not found.
    DebugInfoEntry* child = ELF_FirstChild(ELF_GetDie(function));
    while (child) {
        const ELF_SYM_HANDLE h = ELF_MakeDieHandle(Db().ProgramFile, child);
        if (GetSymbolDisplayName(h, 0) == name) {
            // Leaving in the middle of the walk means that this entry is still held, so it is
            // released here. The handle was made beforehand and is what the caller gets.
            ELF_ReleaseEntryCopy(child);
            return h;
        }
        child = ELF_NextSibling(child, 1);
    }
    return 0;
}

QHash<QString, U64> NmAddresses(const QString& path)
{
    // Maps a symbol name to its address. If nm lists a name twice, the later line replaces the
    // earlier one, so the tests look up names that are meant to be unique.
    QHash<QString, U64> result;
    int code = -1;
    const QString out = qtest_support::runTool(QStringLiteral("arm-none-eabi-nm"), {path}, &code);
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A defined symbol prints as address, type and name. An undefined one has no address,
        // gives two fields and is left out.
        if (f.size() == 3)
            result.insert(f.at(2), f.at(0).toULongLong(nullptr, 16));
    }
    return result;
}

class DataLocationsTest : public ::testing::Test {
protected:
    // Everything undone here is global state that would leak into the next test. It runs after a
    // failed assertion or a skip too, so the tests can leave early without closing the program or
    // freeing the register cache themselves.
    void TearDown() override
    {
        SetSelectedFrameSource({});
        CloseProgramSymbols();
        DeinitCorePlugin();
        RegCacheFree();
    }
};

} // namespace

TEST_F(DataLocationsTest, GlobalAddressesEqualNmAndLocationsAreCached)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const QHash<QString, U64> nmAddr = NmAddresses(path);
    int checked = 0;
    for (const char* name : {"g_counter", "g_state", "g_array", "g_word", "g_op", "g_const_table", "g_result"}) {
        const ELF_SYM_HANDLE h = FindByName(GetGlobalVariableList(), QLatin1String(name));
        ASSERT_NE(h, 0u) << name;
        ASSERT_TRUE(nmAddr.contains(QLatin1String(name))) << name;
        const U64 expected = nmAddr.value(QLatin1String(name));
        EXPECT_EQ(GetSymbolAddress(h, false), expected) << name;
        // The flag decides whether the selected frame is left out. A global has a fixed address,
        // so both values must agree; for a local they differ, as
        // LocalsResolveInTheSelectedFrameOrHaveNoAddress shows.
        EXPECT_EQ(GetSymbolAddress(h, true), expected) << name;
        const ELF_SYM_LOC loc = GetSymbolLocation(h, 0);
        EXPECT_EQ(loc.count, 1u) << name;
        EXPECT_EQ(loc.pieces[0].kind, U32(ELF_LOC_ADDR)) << name;
        EXPECT_EQ(loc.pieces[0].address, expected) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 7);

    // A global's location is read once and then served from the cache; a
    // function's depends on the frame and is read every time.
    const ELF_SYM_HANDLE counter = FindByName(GetGlobalVariableList(), QStringLiteral("g_counter"));
    // The loop above has already read g_counter's location, so the baseline is taken with that
    // entry in the cache.
    const U64 readsBefore = GetProgramWorkCounts().symbolLocationReads;
    // Two different program counters on purpose: a global's entry must be found whichever one is
    // passed.
    EXPECT_EQ(GetSymbolLocation(counter, 0), GetSymbolLocation(counter, 0x100));
    EXPECT_EQ(GetProgramWorkCounts().symbolLocationReads, readsBefore);
    const ELF_SYM_HANDLE fact = FindByName(GetFunctionList(), QStringLiteral("fact"));
    ASSERT_NE(fact, 0u);
    const U64 factPc = nmAddr.value(QStringLiteral("fact")) + 8;
    const ELF_SYM_LOC frameBase = GetSymbolLocation(fact, factPc);
    EXPECT_EQ(GetSymbolLocation(fact, factPc), frameBase);
    // Both calls for fact count as reads although handle and program counter are the same: a
    // baseline of N must become N + 2. A cache that also kept functions would stop at N + 1.
    EXPECT_EQ(GetProgramWorkCounts().symbolLocationReads, readsBefore + 2);
    EXPECT_EQ(GetSymbolAddress(fact, false), nmAddr.value(QStringLiteral("fact")));

    // The cache does not outlive the program.
    CloseProgramSymbols();
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    EXPECT_EQ(GetProgramWorkCounts().symbolLocationReads, 0u);
    // The handle is looked up again because the one from before the close belongs to the closed
    // program.
    const ELF_SYM_HANDLE again = FindByName(GetGlobalVariableList(), QStringLiteral("g_counter"));
    EXPECT_EQ(GetSymbolLocation(again, 0).pieces[0].address, nmAddr.value(QStringLiteral("g_counter")));
    // Exactly one read: the count restarted at 0 with the reopened program, and the first query
    // had to read the location anew.
    EXPECT_EQ(GetProgramWorkCounts().symbolLocationReads, 1u);
}

TEST_F(DataLocationsTest, NoneValues)
{
    // The none address is all ones rather than 0, since 0 is a real address on this target, where
    // the vector table starts.
    EXPECT_EQ(GetSymbolAddress(0, false), U64_ALL_ONES);
    EXPECT_EQ(GetSymbolLocation(0, 0).count, 0u);
    ELF_SYM_LOC rules[4];
    EXPECT_EQ(GetFrameRegisterRules(0x80, 4, rules), 0) << "no program open";
    EXPECT_EQ(rules[0].count, 0u);
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    // With a program open, a request for zero or a negative number of registers must still report
    // no rules.
    EXPECT_EQ(GetFrameRegisterRules(0x80, 0, rules), 0);
    EXPECT_EQ(GetFrameRegisterRules(0x80, -3, rules), 0);
    // A type is neither a variable nor a function: no location.
    ASSERT_FALSE(Db().TypeList.isEmpty());
    EXPECT_EQ(GetSymbolLocation(Db().TypeList.first(), 0).count, 0u);
    EXPECT_EQ(GetSymbolAddress(Db().TypeList.first(), false), U64_ALL_ONES);
}

// Follows one parameter through the ways its address can be found: no registers, registers in the
// cache, and a call stack's hooks. The order matters, because each stage adds state that the stage
// before it must not see.
TEST_F(DataLocationsTest, LocalsResolveInTheSelectedFrameOrHaveNoAddress)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    if (!DataLocationsLoadArmPlugin())
        GTEST_SKIP() << "Arm core plug-in not built";
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const ELF_SYM_HANDLE fact = FindByName(GetFunctionList(), QStringLiteral("fact"));
    const ELF_SYM_HANDLE n = ChildByName(fact, QStringLiteral("n"));
    ASSERT_NE(n, 0u);
    EXPECT_TRUE(IsLocalSym(n));
    const U64 bodyPc = GetSymAddrRange(fact).start + 8; // after the prologue: CFA = r7 + 24
    const ELF_SYM_LOC loc = GetSymbolLocation(n, bodyPc);
    ASSERT_EQ(loc.count, 1u);
    // The location is only an offset from the frame base. It becomes an address once the frame
    // rules for the program counter and the value of R7 are known.
    ASSERT_EQ(loc.pieces[0].kind, U32(ELF_LOC_FB_MEM));
    EXPECT_TRUE(GetSymbolLocationText(loc).startsWith(QStringLiteral("[BP - ")));

    // No registers known: no address, with or without a frame.
    EXPECT_EQ(GetSymbolAddress(n, false), U64_ALL_ONES);
    EXPECT_EQ(GetSymbolAddress(n, true), U64_ALL_ONES);

    // Frame 0 with R7 and the PC in the register cache: the frame base is
    // the CFA, r7 + 24 there (readelf), so n lies at r7 + 24 + offset.
    const U32 regCount = Core::GetStaticInfo().MaxProbeRegIndex + 1;
    ASSERT_EQ(RegCacheInit(regCount), 0);
    // The cache is addressed by probe index, not by core register number, so each number is
    // translated first. A negative index means the register is unknown and must not be cast to the
    // unsigned id below.
    const int r7 = Core::GetProbeRegIndex(7);
    const int pcIndex = Core::GetProbeRegIndex(kPc);
    ASSERT_GE(r7, 0);
    ASSERT_GE(pcIndex, 0);
    const U64 r7Value = 0x2000FF00;
    const U32 r7Id = U32(r7), pcId = U32(pcIndex);
    RegCacheSet(&r7Id, &r7Value);
    RegCacheSet(&pcId, &bodyPc);
    EXPECT_EQ(GetSelectedCallFrame(), bodyPc);
    // The offset is signed, and the cast to U64 lets a negative one wrap so that the sum
    // subtracts. With an offset of -20, 0x2000FF00 + 24 - 20 gives 0x2000FF04.
    EXPECT_EQ(GetSymbolAddress(n, false), r7Value + 24 + U64(loc.pieces[0].offset));
    ELF_SYM_LOC resolved;
    ASSERT_TRUE(ResolveLocationInSelectedFrame(loc, &resolved));
    EXPECT_EQ(resolved.pieces[0].kind, U32(ELF_LOC_ADDR));
    // Without a frame the location is not resolved.
    EXPECT_EQ(GetSymbolAddress(n, true), U64_ALL_ONES);

    // A call stack's own answers take over.
    SelectedFrameSource hooks;
    hooks.programCounter = [] { return U64(0x1234); };
    hooks.resolveLocation = [](const ELF_SYM_LOC& in, ELF_SYM_LOC* out) {
        *out = in;
        out->pieces[0].kind = ELF_LOC_ADDR;
        out->pieces[0].address = 0x20000100;
        return true;
    };
    SetSelectedFrameSource(hooks);
    EXPECT_EQ(GetSelectedCallFrame(), 0x1234u);
    EXPECT_EQ(GetSymbolAddress(n, false), 0x20000100u);
}

namespace {

// gdb's view of a halt in QEMU: the core registers, the memory from the
// stack pointer up, and its "print" answers.
struct GdbHalt {
    // Keyed by core register number: 0 to 12, then 13 for sp, 14 for lr and 15 for pc. The stack
    // holds bytes in target memory order from stackStart up, and prints has one answer per
    // requested name, in the order asked.
    QHash<U32, U64> registers;
    U64 stackStart = 0;
    QByteArray stack;
    QStringList prints;
};

// Global because ReadGdbStack is handed over as a plain function and has no other way to reach the
// snapshot.
GdbHalt g_gdbHalt;

// Serves target memory reads from the snapshot: all of the requested bytes or -1, never a part.
// The lower bound is tested first so that the subtraction cannot wrap. With 512 bytes from
// 0x20000F00, a word at 0x200010FC still fits (0x1FC + 4 = 0x200), while one at 0x200010FD fails.
int ReadGdbStack(U64 address, const char*, U32 length, U8* destination)
{
    const U64 size = U64(g_gdbHalt.stack.size());
    if (address < g_gdbHalt.stackStart || address - g_gdbHalt.stackStart + length > size)
        return -1;
    std::memcpy(destination, g_gdbHalt.stack.constData() + (address - g_gdbHalt.stackStart), length);
    return int(length);
}

// Starts the firmware in QEMU, lets gdb run it to the breakpoint in one batch and picks registers,
// stack words and printed values out of the text. The lines are told apart by shape alone. On
// failure, why holds the reason, and halt may be partly filled.
bool GdbHaltAt(const QString& gdbPath, const QString& elf, const QString& where, const QStringList& names,
               GdbHalt& halt, QString& why)
{
    qtest_support::QemuGdbServer qemu;
    if (!qemu.Start(elf, why))
        return false;
    QStringList args{QStringLiteral("-batch"), QStringLiteral("-ex"), QStringLiteral("set pagination off"),
                     QStringLiteral("-ex"), QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                     QStringLiteral("-ex"), QStringLiteral("break ") + where, QStringLiteral("-ex"),
                     QStringLiteral("continue"), QStringLiteral("-ex"), QStringLiteral("info registers"),
                     QStringLiteral("-ex"), QStringLiteral("x/128xw $sp")};
    for (const QString& name : names)
        args << QStringLiteral("-ex") << QStringLiteral("print ") + name;
    // The ELF file comes last as gdb's program argument; the breakpoint and the prints need its
    // symbols.
    args << QStringLiteral("-ex") << QStringLiteral("kill") << elf;
    const QString out = qtest_support::runTool(gdbPath, args);
    static const QRegularExpression reg(QStringLiteral(R"(^(r\d+|sp|lr|pc)\s+0x([0-9a-f]+))"));
    static const QRegularExpression words(QStringLiteral(R"(^0x([0-9a-f]+)(?: <[^>]*>)?:\s+(.*)$)"));
    static const QRegularExpression print(QStringLiteral(R"(^\$\d+ = (.*)$)"));
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (const auto m = reg.match(text); m.hasMatch()) {
            const QString name = m.captured(1);
            const U32 index = name == QLatin1String("sp") ? kSp
                : name == QLatin1String("lr")             ? 14
                : name == QLatin1String("pc")             ? kPc
                                                          : name.mid(1).toUInt();
            halt.registers.insert(index, m.captured(2).toULongLong(nullptr, 16));
        } else if (const auto w = words.match(text); w.hasMatch()) {
            // Only the first row sets the start. The rows that follow are contiguous, so their
            // words are simply appended.
            if (halt.stack.isEmpty())
                halt.stackStart = w.captured(1).toULongLong(nullptr, 16);
            for (const QString& word : w.captured(2).split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
                const U32 v = U32(word.trimmed().toULongLong(nullptr, 16));
                // gdb prints each word as a number, and the target is little-endian, so the lowest
                // byte goes first: 0x11223344 is stored as 44 33 22 11.
                for (int b = 0; b < 4; ++b)
                    halt.stack.append(char((v >> (8 * b)) & 0xFF));
            }
        } else if (const auto p = print.match(text); p.hasMatch()) {
            halt.prints << p.captured(1);
        }
    }
    // The caller pairs prints[i] with names[i]. If one print is missing, every later pair would be
    // shifted, so a wrong count is a failure and not a partial result.
    if (!halt.registers.contains(kPc) || halt.prints.size() != names.size()) {
        why = QStringLiteral("gdb did not halt there: ") + out;
        return false;
    }
    return true;
}

} // namespace

// Without a call stack the symbol database resolves what the compiler
// computes in frame 0 itself: values derived from registers, what a
// parameter held on entry (from the call site in the caller, found by one
// step of the call-frame rules), and nothing where gdb says "<optimized
// out>". Registers and stack are gdb's at the same halt in QEMU.
TEST_F(DataLocationsTest, ComputedLocationsResolveWithoutACallStackAsGdbReadsThem)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_locations_O2.elf");
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    if (!DataLocationsLoadArmPlugin())
        GTEST_SKIP() << "Arm core plug-in not built";
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    // Resolving a value held on entry may need words from the caller's frame, and this lets the
    // symbol layer read them from gdb's stack snapshot.
    SetCoreDeviceAccess({nullptr, nullptr, &ReadGdbStack, nullptr});
    const struct {
        const char* where;
        const char* function;
        QStringList names;
    } halts[] = {
        {"locations_main.cpp:41", "tenth", {QStringLiteral("part"), QStringLiteral("twice"), QStringLiteral("x")}},
        {"locations_main.cpp:49", "entry", {QStringLiteral("b"), QStringLiteral("a")}},
    };
    const U32 regCount = Core::GetStaticInfo().MaxProbeRegIndex + 1;
    for (const auto& halt : halts) {
        SCOPED_TRACE(halt.where);
        // GdbHaltAt appends to the snapshot. Without a fresh one, the second halt would hold 3 + 2
        // = 5 prints for 2 names and be rejected.
        g_gdbHalt = GdbHalt{};
        QString why;
        ASSERT_TRUE(GdbHaltAt(gdbPath, path, QLatin1String(halt.where), halt.names, g_gdbHalt, why))
            << why.toStdString();
        // Drops the registers of the previous halt, so that a register gdb did not report cannot
        // keep a stale value.
        RegCacheFree();
        ASSERT_EQ(RegCacheInit(regCount), 0);
        for (auto it = g_gdbHalt.registers.constBegin(); it != g_gdbHalt.registers.constEnd(); ++it) {
            const int index = Core::GetProbeRegIndex(it.key());
            ASSERT_GE(index, 0) << it.key();
            const U32 id = U32(index);
            const U64 value = it.value();
            RegCacheSet(&id, &value);
        }
        const U64 pc = g_gdbHalt.registers.value(kPc);
        ASSERT_EQ(GetSelectedCallFrame(), pc);
        const ELF_SYM_HANDLE function = FindByName(GetFunctionList(), QLatin1String(halt.function));
        for (int i = 0; i < halt.names.size(); ++i) {
            const QString& name = halt.names[i];
            const QString& gdb = g_gdbHalt.prints[i];
            const ELF_SYM_HANDLE h = ChildByName(function, name);
            ASSERT_NE(h, 0u) << name.toStdString();
            ELF_SYM_LOC resolved;
            const bool ok = ResolveLocationInSelectedFrame(GetSymbolLocation(h, pc), &resolved);
            if (gdb == QLatin1String("<optimized out>")) {
                // A location that cannot be computed must fail and leave an empty result, not a
                // leftover piece that a caller could take for a value.
                EXPECT_FALSE(ok) << name.toStdString();
                EXPECT_EQ(resolved.count, 0u) << name.toStdString();
                continue;
            }
            ASSERT_TRUE(ok) << name.toStdString();
            ASSERT_EQ(resolved.count, 1u) << name.toStdString();
            const ELF_SYM_LOC_PIECE& piece = resolved.pieces[0];
            U64 value = 0;
            // A resolved piece can be the value itself, a register that still holds it or a memory
            // address. Each is brought to a plain number, so one comparison with gdb serves all
            // three.
            if (piece.kind == ELF_LOC_CONST) {
                value = ELF_PieceValue(piece);
            } else if (piece.kind == ELF_LOC_REG) {
                value = g_gdbHalt.registers.value(piece.reg);
            } else {
                ASSERT_EQ(piece.kind, U32(ELF_LOC_ADDR)) << name.toStdString();
                U8 bytes[4] = {};
                ASSERT_EQ(ReadGdbStack(piece.address, nullptr, 4, bytes), 4) << name.toStdString();
                value = U64(bytes[0]) | U64(bytes[1]) << 8 | U64(bytes[2]) << 16 | U64(bytes[3]) << 24;
            }
            // gdb prints these variables as signed decimals, so the low 32 bits are reinterpreted:
            // 0xFFFFFFFE becomes -2.
            EXPECT_EQ(QString::number(I32(U32(value))).toStdString(), gdb.toStdString()) << name.toStdString();
        }
    }
    SetCoreDeviceAccess({});
}

TEST_F(DataLocationsTest, LocationTexts)
{
    const char16_t separator = HexBlockSeparator.load();
    // The separator is a global setting that would split the hex digits into groups. It is
    // switched off for the fixed texts below and put back at the end.
    HexBlockSeparator = 0;
    // Kind 0 gives a location with no pieces, which must read as N/A just like an unknown kind.
    auto piece = [](U32 kind, I64 offset, U32 reg = 0, U64 address = 0) {
        ELF_SYM_LOC loc;
        loc.count = kind ? 1 : 0;
        loc.pieces[0].kind = kind;
        loc.pieces[0].offset = offset;
        loc.pieces[0].reg = reg;
        loc.pieces[0].address = address;
        return loc;
    };
    // A zero offset is left out, and a negative one is written as a minus sign and its magnitude.
    // The INT64_MIN row guards that step: its magnitude does not fit a signed 64-bit number, so
    // plain negation would overflow.
    const struct {
        ELF_SYM_LOC loc;
        const char* text;
    } cases[] = {
        {piece(ELF_LOC_CONST, 5), "const"},
        {piece(ELF_LOC_REG, 4, 7), "R7"},
        {piece(ELF_LOC_REG, 0, 1035), "same as caller"},
        {piece(ELF_LOC_REG, 0, 1034), "<undefined>"},
        {piece(ELF_LOC_REG_OFFSET, 0, 7), "R7"},
        {piece(ELF_LOC_REG_OFFSET, 4, 7), "R7 + 4"},
        {piece(ELF_LOC_REG_OFFSET, -4, 7), "R7 - 4"},
        {piece(ELF_LOC_REG_DEREF, 0, 3), "[R3]"},
        {piece(ELF_LOC_REG_DEREF, 8, 3), "[R3] + 8"},
        {piece(ELF_LOC_SP_OFFSET, 0), "SP"},
        {piece(ELF_LOC_FB_OFFSET, -8), "BP - 8"},
        {piece(ELF_LOC_CFA_OFFSET, 16), "CFA + 16"},
        {piece(ELF_LOC_SP_MEM, 4), "[SP + 4]"},
        {piece(ELF_LOC_FB_MEM, -12), "[BP - 12]"},
        {piece(ELF_LOC_FB_MEM, 0), "[BP]"},
        {piece(ELF_LOC_CFA_MEM, 0), "[CFA]"},
        {piece(ELF_LOC_CFA_MEM, -4), "[CFA - 4]"},
        {piece(ELF_LOC_PARENT_VALUE, 0), "Parent value"},
        {piece(ELF_LOC_PARENT_OFFSET, 12), "Parent loc + 12"},
        {piece(ELF_LOC_ENTRY_VALUE, 3), "? (on entry)"},
        {piece(ELF_LOC_STACK_VALUE, 0), "N/A"},
        {piece(17, 0), "N/A"},
        {piece(0, 0), "N/A"},
        {piece(ELF_LOC_REG_OFFSET, INT64_MIN, 2), "R2 - 9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSymbolLocationText(c.loc), QLatin1String(c.text)) << c.text;

    // The evaluator keeps the register and offset of a kind 6 piece in its
    // base location.
    ELF_SYM_LOC deref = piece(ELF_LOC_REG_DEREF, 0);
    // The outer register stays 0, so a text built from the outer fields would read [R0] instead.
    deref.pieces[0].innerKind = ELF_LOC_REG_OFFSET;
    deref.pieces[0].innerReg = 11;
    deref.pieces[0].innerOffset = -20;
    EXPECT_EQ(GetSymbolLocationText(deref), QStringLiteral("[R11] - 20"));

    // Addresses: twice the target address size in digits once a core is in
    // force, as many as needed without one.
    EXPECT_EQ(GetSymbolLocationText(piece(ELF_LOC_ADDR, 0, 0, 0x20000080)), QStringLiteral("[20000080]"));
    // Loaded this late because a core changes the width: 0xFF0 is padded to eight digits, for a
    // four-byte address. The check above uses an address that already has eight digits.
    if (DataLocationsLoadArmPlugin()) {
        EXPECT_EQ(GetSymbolLocationText(piece(ELF_LOC_ADDR_OFFSET, 8, 0, 0xFF0)), QStringLiteral("[00000FF0]+8"));
        EXPECT_EQ(GetSymbolLocationText(piece(ELF_LOC_ADDR_OFFSET, -8, 0, 0xFF0)), QStringLiteral("[00000FF0]-8"));
        EXPECT_EQ(GetSymbolLocationText(piece(ELF_LOC_ADDR, 0, 0, 0xFF0)), QStringLiteral("[00000FF0]"));
    }
    HexBlockSeparator = separator;
}

// Every row that readelf --debug-dump=frames-interp prints for the FDEs of
// a few functions: the CFA rule sits at the SP column, a register saved at
// CFA - n is memory at CFA - n, and the return address's rule is the PC's.
TEST_F(DataLocationsTest, FrameRulesEqualReadelf)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const QHash<QString, U64> nmAddr = NmAddresses(path);
    QList<U64> wanted;
    for (const char* name : {"main", "work_item", "fact", "level1", "dispatch"})
        wanted.append(nmAddr.value(QLatin1String(name)));

    int code = -1;
    const QString dump = qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=frames-interp"), path}, &code);
    ASSERT_EQ(code, 0);
    const QRegularExpression fdeLine(QStringLiteral("FDE cie=\\w+ pc=([0-9a-f]+)\\.\\.([0-9a-f]+)"));
    const QRegularExpression cfaText(QStringLiteral("^r(\\d+)\\+(\\d+)$"));
    const QRegularExpression savedText(QStringLiteral("^c([+-]\\d+)$"));
    QStringList columns;
    bool inWanted = false;
    int rows = 0, fdes = 0;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const auto fde = fdeLine.match(line);
        if (fde.hasMatch()) {
            inWanted = wanted.contains(fde.captured(1).toULongLong(nullptr, 16));
            fdes += inWanted ? 1 : 0;
            // Each FDE prints its own header with only the registers it saves, so the columns of
            // the previous one must not be applied to its rows.
            columns.clear();
            continue;
        }
        if (line.contains(QLatin1String(" CIE"))) {
            inWanted = false;
            continue;
        }
        if (!inWanted)
            continue;
        // value(0) gives an empty string for a blank line, where at(0) would be out of range.
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.value(0) == QLatin1String("LOC")) {
            columns = f;
            continue;
        }
        // Skips blank lines and anything before the header. The equal sizes also keep every
        // f.at(c) below in range.
        if (f.size() != columns.size() || columns.isEmpty())
            continue;
        const U64 pc = f.at(0).toULongLong(nullptr, 16);
        ELF_SYM_LOC rules[16];
        ASSERT_EQ(GetFrameRegisterRules(pc, 16, rules), 16) << line.toStdString();
        // Column 0 is the row's address. For the header "LOC CFA r7 ra" and the row "r7+24 c-8
        // c-4" after the address, rules[13] must be R7 + 24, rules[7] memory at CFA - 8 and
        // rules[15] memory at CFA - 4.
        for (int c = 1; c < columns.size(); ++c) {
            const QString column = columns.at(c);
            const QString rule = f.at(c);
            const U32 index = column == QLatin1String("CFA") ? kSp
                : column == QLatin1String("ra")              ? kPc
                                                              : column.mid(1).toUInt();
            const ELF_SYM_LOC_PIECE& got = rules[index].pieces[0];
            const std::string where = QStringLiteral("pc %1 column %2 rule %3").arg(pc, 0, 16).arg(column, rule).toStdString();
            ASSERT_EQ(rules[index].count, 1u) << where;
            if (column == QLatin1String("CFA")) {
                const auto m = cfaText.match(rule);
                ASSERT_TRUE(m.hasMatch()) << where;
                EXPECT_EQ(got.kind, U32(ELF_LOC_REG_OFFSET)) << where;
                EXPECT_EQ(got.reg, m.captured(1).toUInt()) << where;
                EXPECT_EQ(got.offset, m.captured(2).toLongLong()) << where;
            } else if (const auto m = savedText.match(rule); m.hasMatch()) {
                EXPECT_EQ(got.kind, U32(ELF_LOC_CFA_MEM)) << where;
                EXPECT_EQ(got.offset, m.captured(1).toLongLong()) << where;
            } else {
                // Not saved yet: the register keeps the caller's value (or,
                // for the return address, is not known).
                ASSERT_EQ(rule, QStringLiteral("u")) << where;
                EXPECT_EQ(got.kind, U32(ELF_LOC_REG)) << where;
                EXPECT_FALSE(ELF_IsLocInMemory(got)) << where;
            }
        }
        ++rows;
    }
    // Guards against an empty pass: if readelf's format no longer matched the expressions, the
    // loop would check nothing and report no error.
    EXPECT_EQ(fdes, 5);
    EXPECT_GE(rows, 20);
    // No FDE covers the vector table.
    ELF_SYM_LOC rules[16];
    EXPECT_EQ(GetFrameRegisterRules(0x4, 16, rules), 0);
}
