// The call graph of the test firmware built with the core module's
// instruction hooks, checked against the branches objdump shows and the
// call-frame rows readelf prints.
#include "tests/target/CoreModuleTestSupport.h"

#include "debuginfo/ElfCallGraph.h"
#include "target/CallGraphHooks.h"
#include "target/StackUsage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <memory>

using namespace core_test;

namespace {

struct Objdump {
    QMap<U64, QString> functions; // start -> name, as objdump labels them
    QStringList edges;            // "caller->callee@site", callee "?" when indirect
    QSet<U64> selfCalls;          // starts of functions that call themselves
};

QString edgeText(U64 caller, U64 callee, U64 site)
{
    const QString to = callee == ~U64(0) ? QStringLiteral("?") : QString::number(callee, 16);
    return QString::number(caller, 16) + QStringLiteral("->") + to + QLatin1Char('@') + QString::number(site, 16);
}

// Every branch with a target at the start of another function (calls and
// tail calls) and every call through a register, in the functions that
// rows says to look at.
Objdump ReadObjdump(const QString& elf, const QSet<U64>& rows)
{
    Objdump out;
    const QString text = qtest_support::runTool(QStringLiteral("arm-none-eabi-objdump"), {"-d", elf});
    static const QRegularExpression header(QStringLiteral(R"(^([0-9a-f]+) <([^>]+)>:$)"));
    static const QRegularExpression inst(QStringLiteral(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s*(.*)$)"));
    static const QRegularExpression branch(QStringLiteral(
        R"(^(b|bl|b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)|cbz|cbnz)(\.n|\.w)?$)"));
    static const QRegularExpression target(QStringLiteral(R"(([0-9a-f]+) <([^>+]+)>$)"));
    U64 caller = ~U64(0);
    for (const QString& line : text.split('\n')) {
        if (const auto h = header.match(line); h.hasMatch()) {
            caller = h.captured(1).toULongLong(nullptr, 16);
            if (!rows.contains(caller))
                caller = ~U64(0);
            else
                out.functions.insert(caller, h.captured(2));
            continue;
        }
        const auto m = inst.match(line);
        if (caller == ~U64(0) || !m.hasMatch())
            continue;
        const U64 site = m.captured(1).toULongLong(nullptr, 16);
        const QString mnemonic = m.captured(2);
        const QString operands = m.captured(3);
        if (mnemonic == QLatin1String("blx") && !operands.contains('<')) {
            out.edges << edgeText(caller, ~U64(0), site);
            continue;
        }
        if (!branch.match(mnemonic).hasMatch())
            continue;
        const auto t = target.match(operands);
        if (!t.hasMatch())
            continue; // into the middle of a function
        const U64 callee = t.captured(1).toULongLong(nullptr, 16);
        if (callee == caller)
            out.selfCalls.insert(caller);
        else if (rows.contains(callee))
            out.edges << edgeText(caller, callee, site);
    }
    out.edges.sort();
    return out;
}

// Largest absolute CFA offset of each FDE, by its start address.
QMap<U64, I64> ReadCfaOffsets(const QString& elf)
{
    QMap<U64, I64> out;
    const QString text = qtest_support::runTool(QStringLiteral("readelf"), {"--debug-dump=frames-interp", elf});
    static const QRegularExpression fde(QStringLiteral(R"(FDE cie=\S+ pc=([0-9a-f]+)\.\.)"));
    static const QRegularExpression row(QStringLiteral(R"(^[0-9a-f]+ +[a-z0-9]+([+-]\d+) )"));
    I64 current = -1;
    for (const QString& line : text.split('\n')) {
        if (line.contains(QLatin1String(" CIE "))) {
            current = -1;
            continue;
        }
        if (const auto f = fde.match(line); f.hasMatch()) {
            current = static_cast<I64>(f.captured(1).toULongLong(nullptr, 16));
            out.insert(U64(current), 0);
            continue;
        }
        if (const auto r = row.match(line); r.hasMatch() && current >= 0)
            out[U64(current)] = std::max<I64>(out[U64(current)], std::abs(r.captured(1).toLongLong()));
    }
    return out;
}

U32 RowNamed(const FirmwareSession& session, const char* name)
{
    const I64 index = session.SymbolIndex(QString::fromLatin1(name));
    return index < 0 ? ELF_CG_UNKNOWN : ELF_CallGraphRowOfSym(U32(index));
}

QStringList GraphEdges()
{
    QStringList edges;
    for (U32 r = 0; r < ELF_CallGraphGetNumRows(); ++r) {
        const ELF_CALL_GRAPH_FUNC* f = ELF_CallGraphGetRecord(r);
        for (U16 i = 0; i < f->calleeCount; ++i) {
            const U32 row = ELF_CallGraphRowOfSym(f->callees[i]);
            const U64 callee = row == ELF_CG_UNKNOWN ? ~U64(0) : ELF_CallGraphGetRecord(row)->start;
            edges << edgeText(f->start, callee, f->callSites[i]);
        }
    }
    edges.sort();
    return edges;
}

class CallGraphFirmwareTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CallGraphFirmwareTest, EdgesAndStacksMatchTheTools)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    QUELT_REQUIRE_FIRMWARE(elf, GetParam());
    FirmwareSession session(elf, kCortexM3);
    ASSERT_TRUE(session.ok());
    // The session's file has no debug information; the graph's file needs
    // the call-frame tables.
    // It is read with the core module's description, as the program is.
    ElfReaderSettings settings;
    settings.core.instructionAlignment = Core::GetInstAlignment();
    settings.core.spRegisterIndex = Core::GetStaticInfo().SPRegIndex;
    settings.core.pcRegisterIndex = Core::GetStaticInfo().PCRegIndex;
    const std::unique_ptr<ElfFile, void (*)(ElfFile*)> opened(ELF_Open(elf.toUtf8().constData(), true, settings),
                                                              &ELF_Close);
    ElfFile* const file = opened.get();
    ASSERT_NE(file, nullptr);

    // Own stacks from the call-frame information alone.
    ELF_CALL_GRAPH_HOOKS noStack = CallGraphCoreHooks();
    noStack.stackUsage = nullptr;
    ASSERT_EQ(ELF_CallGraphInit(file, &noStack), 0);
    const QMap<U64, I64> cfa = ReadCfaOffsets(elf);
    ASSERT_GT(cfa.size(), 10);
    QSet<U64> starts;
    int withFrame = 0;
    for (U32 r = 0; r < ELF_CallGraphGetNumRows(); ++r) {
        const ELF_CALL_GRAPH_FUNC* f = ELF_CallGraphGetRecord(r);
        starts.insert(f->start);
        const char* name = ELF_GetSymNameByIndex(session.file, f->symbolIndex);
        EXPECT_EQ(f->ownStack, cfa.value(f->start, -1)) << name;
        withFrame += cfa.contains(f->start);
    }
    EXPECT_GT(withFrame, 10);

    // Edges with the full hooks: the host's estimate raises only functions
    // without call-frame information.
    ASSERT_EQ(CallGraphBuildForCore(file), 0);
    for (U32 r = 0; r < ELF_CallGraphGetNumRows(); ++r) {
        const ELF_CALL_GRAPH_FUNC* f = ELF_CallGraphGetRecord(r);
        const I64 fromFrames = cfa.value(f->start, -1);
        EXPECT_EQ(f->ownStack, std::max<I64>(fromFrames, FunctionStackUsage(f->symbolIndex)));
    }
    const Objdump dump = ReadObjdump(elf, starts);
    ASSERT_GT(dump.edges.size(), 10);
    EXPECT_EQ(GraphEdges(), dump.edges);
    EXPECT_EQ(ELF_CallGraphGetNumEdges(), U64(dump.edges.size()));

    const U32 main = RowNamed(session, "main");
    const U32 fact = RowNamed(session, "fact");
    const U32 level1 = RowNamed(session, "level1");
    const U32 level2 = RowNamed(session, "level2");
    const U32 level3 = RowNamed(session, "level3");
    const U32 reset = RowNamed(session, "Reset_Handler");
    ASSERT_NE(main, ELF_CG_UNKNOWN);
    ASSERT_NE(fact, ELF_CG_UNKNOWN);
    ASSERT_TRUE(dump.selfCalls.contains(ELF_CallGraphGetRecord(fact)->start));
    EXPECT_TRUE(ELF_CallGraphGetRecord(reset)->root);
    EXPECT_FALSE(ELF_CallGraphGetRecord(main)->root);

    // The recursion of fact shows in its own computation and in main's,
    // the call through g_op in main's.
    ASSERT_EQ(ELF_CallGraphComputeStack(fact), 0);
    EXPECT_EQ(ELF_CallGraphGetRecord(fact)->flags & ELF_CG_RECURSION, ELF_CG_RECURSION);
    ASSERT_EQ(ELF_CallGraphComputeStack(main), 0);
    const ELF_CALL_GRAPH_FUNC* m = ELF_CallGraphGetRecord(main);
    EXPECT_EQ(m->flags & (ELF_CG_RECURSION | ELF_CG_UNKNOWN_CALLEE), ELF_CG_RECURSION | ELF_CG_UNKNOWN_CALLEE);
    EXPECT_EQ(m->depth, 3u); // main -> level1 -> level2 -> level3
    EXPECT_EQ(ELF_CallGraphComputeStack(main), -1);

    // Worst case of the chain: the three frames stacked.
    const I32 chain = ELF_CallGraphGetRecord(level1)->ownStack + ELF_CallGraphGetRecord(level2)->ownStack
        + ELF_CallGraphGetRecord(level3)->ownStack;
    EXPECT_EQ(ELF_CallGraphGetRecord(level1)->totalStack, chain);
    EXPECT_EQ(ELF_CallGraphGetRecord(level1)->depth, 2u);
    // main's total: its own frame plus its heaviest callee.
    I32 heaviest = 0;
    for (U16 i = 0; i < m->calleeCount; ++i) {
        const U32 c = ELF_CallGraphRowOfSym(m->callees[i]);
        if (c != ELF_CG_UNKNOWN)
            heaviest = std::max(heaviest, ELF_CallGraphGetRecord(c)->totalStack);
    }
    EXPECT_EQ(m->totalStack, m->ownStack + heaviest);
    EXPECT_GE(m->totalStack, m->ownStack + chain);

    // Heaviest path from main follows the largest totals level by level.
    U32 path[ELF_CG_MAX_PATH];
    const int length = ELF_CallGraphGetRow(main, path);
    ASSERT_GE(length, 2);
    EXPECT_EQ(path[0], main);
    for (int i = 1; i < length; ++i) {
        const ELF_CALL_GRAPH_FUNC* from = ELF_CallGraphGetRecord(path[i - 1]);
        I32 best = -1;
        for (U16 k = 0; k < from->calleeCount; ++k) {
            const U32 c = ELF_CallGraphRowOfSym(from->callees[k]);
            if (c != ELF_CG_UNKNOWN && std::find(path, path + i, c) == path + i)
                best = std::max(best, ELF_CallGraphGetRecord(c)->totalStack);
        }
        EXPECT_EQ(ELF_CallGraphGetRecord(path[i])->totalStack, best) << "step " << i;
    }

    // A call path from the reset handler down the chain, in call-site order.
    U64 count = 0;
    ASSERT_EQ(ELF_CallGraphFindPath(reset, level3, 0, &count, ELF_CG_MAX_PATH, path), 5);
    EXPECT_EQ(std::vector<U32>(path, path + 5), (std::vector<U32>{reset, main, level1, level2, level3}));
    count = 0;
    EXPECT_EQ(ELF_CallGraphFindPath(level3, main, 0, &count, ELF_CG_MAX_PATH, path), 0);
    ELF_CallGraphReset();
}

// RISC-V calls and branches to the start of another function as objdump
// shows them, with the target it resolves for an auipc/jalr pair after the
// "#"; a jalr through any other register is a call to an unknown callee.
QStringList ReadRiscvObjdumpEdges(const QString& elf, const QSet<U64>& rows)
{
    QStringList edges;
    const QString text = qtest_support::runTool(QStringLiteral("riscv64-unknown-elf-objdump"), {"-d", elf});
    static const QRegularExpression header(QStringLiteral(R"(^([0-9a-f]+) <([^>]+)>:$)"));
    static const QRegularExpression inst(QStringLiteral(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s*(.*)$)"));
    static const QRegularExpression branch(
        QStringLiteral(R"(^(j|jal|jr|jalr|beqz?|bnez?|bltu?|bgeu?|bgtu?|bleu?|blez|bgez|bltz|bgtz)$)"));
    static const QRegularExpression target(QStringLiteral(R"(([0-9a-f]+) <([^>+]+)>$)"));
    U64 caller = ~U64(0);
    for (const QString& line : text.split('\n')) {
        if (const auto h = header.match(line); h.hasMatch()) {
            caller = h.captured(1).toULongLong(nullptr, 16);
            if (!rows.contains(caller))
                caller = ~U64(0);
            continue;
        }
        const auto m = inst.match(line);
        if (caller == ~U64(0) || !m.hasMatch() || !branch.match(m.captured(2)).hasMatch())
            continue;
        const U64 site = m.captured(1).toULongLong(nullptr, 16);
        const QString mnemonic = m.captured(2);
        const auto t = target.match(m.captured(3));
        if (t.hasMatch()) {
            const U64 callee = t.captured(1).toULongLong(nullptr, 16);
            if (callee != caller && rows.contains(callee))
                edges << edgeText(caller, callee, site);
        } else if (mnemonic == QLatin1String("jalr") && !m.captured(3).startsWith(QLatin1String("zero"))) {
            edges << edgeText(caller, ~U64(0), site);
        }
    }
    edges.sort();
    return edges;
}

// Stack bytes per function name from the compiler's .su files beside the
// image (<image>_<unit>.su).
QMap<QString, I64> ReadStackUsageFiles(const QString& elf)
{
    QMap<QString, I64> out;
    const QFileInfo image(elf);
    const QDir dir = image.dir();
    for (const QString& name : dir.entryList({image.completeBaseName() + QStringLiteral("_*.su")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            if (fields.size() >= 2)
                out.insert(fields[0].section(QLatin1Char(':'), -1), fields[1].toLongLong());
        }
    }
    return out;
}

// Without relaxation every call of the program is an auipc/jalr pair: each
// resolves to its callee as objdump resolves it, and the stack totals add
// up the frames the compiler reported.
TEST(CallGraphRiscv, CallsLinkedWithoutRelaxationMatchObjdumpAndStackUsage)
{
    QUELT_REQUIRE_TOOL(objdump, "riscv64-unknown-elf-objdump");
    QUELT_REQUIRE_FIRMWARE(elf, "rv32_norelax.elf");
    FirmwareSession session(elf, kRv32);
    ASSERT_TRUE(session.ok());
    ElfReaderSettings settings;
    settings.core.instructionAlignment = Core::GetInstAlignment();
    settings.core.spRegisterIndex = Core::GetStaticInfo().SPRegIndex;
    settings.core.pcRegisterIndex = Core::GetStaticInfo().PCRegIndex;
    const std::unique_ptr<ElfFile, void (*)(ElfFile*)> opened(ELF_Open(elf.toUtf8().constData(), true, settings),
                                                              &ELF_Close);
    ASSERT_NE(opened.get(), nullptr);
    ASSERT_EQ(CallGraphBuildForCore(opened.get()), 0);

    QSet<U64> starts;
    QMap<U64, QString> names;
    for (U32 r = 0; r < ELF_CallGraphGetNumRows(); ++r) {
        const ELF_CALL_GRAPH_FUNC* f = ELF_CallGraphGetRecord(r);
        starts.insert(f->start);
        names.insert(f->start, QString::fromLatin1(ELF_GetSymNameByIndex(session.file, f->symbolIndex)));
    }
    const QStringList expected = ReadRiscvObjdumpEdges(elf, starts);
    ASSERT_GT(expected.size(), 10);
    EXPECT_EQ(GraphEdges(), expected);

    // Own frames are the compiler's; a total is the own frame plus the
    // heaviest callee's total, recursion and unknown callees adding nothing.
    const QMap<QString, I64> su = ReadStackUsageFiles(elf);
    ASSERT_TRUE(su.contains(QStringLiteral("main")));
    QMap<U64, QList<U64>> callees;
    for (const QString& edge : expected) {
        const U64 caller = edge.section(QStringLiteral("->"), 0, 0).toULongLong(nullptr, 16);
        const QString to = edge.section(QStringLiteral("->"), 1).section(QLatin1Char('@'), 0, 0);
        if (to != QLatin1String("?"))
            callees[caller].append(to.toULongLong(nullptr, 16));
    }
    QList<U64> path;
    std::function<I64(U64)> total = [&](U64 f) -> I64 {
        if (path.contains(f))
            return -1;
        path.append(f);
        I64 heaviest = 0;
        for (const U64 c : callees.value(f))
            heaviest = std::max(heaviest, total(c));
        path.removeLast();
        return std::max<I64>(su.value(names.value(f), 0), 0) + heaviest;
    };
    int compared = 0;
    for (U32 r = 0; r < ELF_CallGraphGetNumRows(); ++r) {
        const ELF_CALL_GRAPH_FUNC* f = ELF_CallGraphGetRecord(r);
        const QString name = names.value(f->start);
        if (!su.contains(name))
            continue;
        EXPECT_EQ(f->ownStack, su.value(name)) << name.toStdString();
        ASSERT_EQ(ELF_CallGraphComputeStack(r), 0) << name.toStdString();
        EXPECT_EQ(ELF_CallGraphGetRecord(r)->totalStack, total(f->start)) << name.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 10);
    const U32 main = RowNamed(session, "main");
    ASSERT_NE(main, ELF_CG_UNKNOWN);
    EXPECT_FALSE(ELF_CallGraphGetRecord(main)->root);
    ELF_CallGraphReset();
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallGraphFirmwareTest, ::testing::Values("cm3_O0.elf", "cm3_O2.elf"),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param).section(QLatin1Char('.'), 0, 0).toStdString();
                         });

} // namespace
