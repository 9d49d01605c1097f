// The symbol database on optimised programs built by the stock compilers: at
// every address of their code the function chain equals addr2line's inline
// chain and the line equals gdb's "info line"; the globals' type texts and
// sizes equal gdb's.
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/symbollayer/AddrRangeTree.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A global whose type text and size are checked against gdb's whatis and
// sizeof. Where the forms differ by design the database's text is given:
// typedefs are resolved, aggregates are named by keyword and plain name
// (gdb: "opt::Point"), and a member function's hidden "this" parameter is
// left out of its parameter list.
struct GlobalType {
    const char* name;
    const char* text = nullptr; // null: gdb's text
};

struct ProgramCase {
    const char* elf;
    const char* prefix; // of the cross tools
    ElfReaderSettings settings;
    QList<GlobalType> globals;
};

const ProgramCase CppCase{"cm3_cpp_O2.elf",
                          "arm-none-eabi-",
                          ThumbCore,
                          {{"g_member_ptr", "short int opt::Point::*"},
                           {"g_method_ptr", "int(opt::Counter::*)(int)"},
                           {"g_names"},
                           {"g_loose_names"},
                           {"g_point", "struct opt::Point"},
                           {"g_count", "class opt::Counter"},
                           {"g_shapes", "class opt::Shape* volatile[2]"},
                           {"g_values", "long unsigned int[6]"}}};
// RV32: instructions on halfwords (compressed), sp x2.
const ProgramCase RvCase{"rv32_inline_O2.elf",
                         "riscv64-unknown-elf-",
                         {{2, 2, 0}},
                         {{"g_labels"},
                          {"g_sample"},
                          {"g_inputs", "long unsigned int[5]"},
                          {"g_levels", "long int[4]"},
                          {"g_hash", "volatile long unsigned int"}}};

// The last name of a demangled or plain function name, without parameters,
// qualifiers or scope: "opt::Ring<int, 4u>::push(int)" -> "push". Lambdas
// keep their "operator()". Template arguments are dropped too, since the
// demangler spells them differently ("4u" against "4").
QString lastName(QString name)
{
    if (name.endsWith(QLatin1String(" const")))
        name.chop(6);
    // The parameter list: the parenthesis matching the closing one.
    if (name.endsWith(QLatin1Char(')'))) {
        int depth = 0;
        for (qsizetype i = name.size() - 1; i >= 0; --i) {
            if (name[i] == QLatin1Char(')'))
                ++depth;
            else if (name[i] == QLatin1Char('(') && --depth == 0) {
                name.truncate(i);
                break;
            }
        }
    }
    int depth = 0;
    qsizetype cut = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('<') || c == QLatin1Char('(') || c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('>') || c == QLatin1Char(')') || c == QLatin1Char('}'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && i + 1 < name.size() && name[i + 1] == QLatin1Char(':'))
            cut = i + 2;
    }
    name = name.mid(cut);
    if (name == QLatin1String("operator"))
        return QStringLiteral("operator()"); // the call operator without parameters
    if (name.startsWith(QLatin1String("operator")))
        return name;
    const qsizetype angle = name.indexOf(QLatin1Char('<'));
    return angle > 0 ? name.left(angle) : name;
}

struct CodeRange {
    QString name;
    U64 start;
    U64 size;
};

// Function symbols with a size, from readelf (Thumb bit cleared).
QList<CodeRange> functionSymbols(const QString& readelf, const QString& elf)
{
    QList<CodeRange> ranges;
    const QRegularExpression row(QStringLiteral("^\\s*\\d+:\\s+([0-9a-f]+)\\s+(\\d+)\\s+FUNC\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\S+)"));
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("-sW"), elf}).split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch() && m.captured(2).toULongLong() > 0)
            ranges.append({m.captured(3), m.captured(1).toULongLong(nullptr, 16) & ~U64(1), m.captured(2).toULongLong()});
    }
    return ranges;
}

// The database's chain at the address, innermost first.
QStringList databaseChain(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    QStringList names;
    for (const ELF_SYM_HANDLE h : FindFunctionsAtAddr(address)) {
        if (h != 0)
            names.prepend(lastName(GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN)));
    }
    return names;
}

QString gdbBatch(const QString& gdb, const QString& elf, const QStringList& commands)
{
    QStringList args{QStringLiteral("-batch"), QStringLiteral("-nx")};
    for (const QString& c : commands)
        args << QStringLiteral("-ex") << c;
    return qtest_support::runTool(gdb, args << elf);
}

class OptimisedProgram : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override
    {
        m_path = qtest_support::firmwarePath(QString::fromLatin1(GetParam().elf));
        if (m_path.isEmpty())
            GTEST_SKIP() << "test firmware " << GetParam().elf << " not built";
        m_prefix = QString::fromLatin1(GetParam().prefix);
        ASSERT_EQ(OpenProgramSymbols(m_path, GetParam().settings), 0);
    }
    void TearDown() override { CloseProgramSymbols(); }

    QList<U64> codeAddresses() const
    {
        QList<U64> addresses;
        for (const CodeRange& r : functionSymbols(m_prefix + QStringLiteral("readelf"), m_path)) {
            for (U64 a = r.start; a < r.start + r.size; a += 2)
                addresses.append(a);
        }
        return addresses;
    }

    QString m_path;
    QString m_prefix;
};

} // namespace

// Innermost and outermost function and the whole inline chain between them
// at every code address, against "addr2line -f -i". The names are compared
// by their last component: the demangler and the debug information spell
// template arguments and scopes differently.
TEST_P(OptimisedProgram, FunctionChainAtEveryAddressMatchesAddr2line)
{
    const QByteArray tool = (m_prefix + QStringLiteral("addr2line")).toLatin1();
    QUELT_REQUIRE_TOOL(addr2line, tool.constData());
    const QList<U64> addresses = codeAddresses();
    ASSERT_GT(addresses.size(), 100);
    QStringList args{QStringLiteral("-C"), QStringLiteral("-f"), QStringLiteral("-i"), QStringLiteral("-a"),
                     QStringLiteral("-e"), m_path};
    for (const U64 a : addresses)
        args.append(QStringLiteral("0x%1").arg(a, 0, 16));
    const QStringList out = qtest_support::runTool(addr2line, args).split('\n', Qt::SkipEmptyParts);

    int inlined = 0;
    for (qsizetype k = 0; k < out.size();) {
        const U64 address = out.at(k++).toULongLong(nullptr, 16);
        QStringList expected;
        while (k + 1 < out.size() && !out.at(k).startsWith(QStringLiteral("0x"))) {
            expected.append(lastName(out.at(k)));
            k += 2;
        }
        if (expected == QStringList{QStringLiteral("??")})
            continue;
        inlined += expected.size() > 1;
        const QStringList chain = databaseChain(address);
        // addr2line names an inlined lambda after the function that defines
        // it (the lambda's class has no name for it to use); gdb and the
        // debug information call it operator().
        for (qsizetype i = 0; i < expected.size() && i < chain.size(); ++i) {
            if (chain.at(i) == QLatin1String("operator()") && expected.at(i) == expected.last())
                expected[i] = chain.at(i);
        }
        EXPECT_EQ(chain.join(QStringLiteral(" < ")).toStdString(), expected.join(QStringLiteral(" < ")).toStdString())
            << "at 0x" << std::hex << address;
        // The single-function queries agree with the chain.
        if (!chain.isEmpty()) {
            EXPECT_EQ(lastName(GetSymbolDisplayName(GetFunctionAtAddr(address, false), SYMBOL_NAME_PLAIN)), chain.first());
            EXPECT_EQ(lastName(GetSymbolDisplayName(GetFunctionAtAddr(address, true), SYMBOL_NAME_PLAIN)), chain.last());
        }
    }
    EXPECT_GT(inlined, 20);
}

// The line at every code address against gdb's "info line *ADDR": the row
// of the innermost code, an inlined body's own line included.
TEST_P(OptimisedProgram, LineAtEveryAddressMatchesGdb)
{
    QUELT_REQUIRE_TOOL(gdb, "gdb-multiarch");
    const QList<U64> addresses = codeAddresses();
    ASSERT_GT(addresses.size(), 100);
    QStringList commands;
    for (const U64 a : addresses)
        commands.append(QStringLiteral("info line *0x%1").arg(a, 0, 16));
    const QStringList out = gdbBatch(gdb, m_path, commands).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), addresses.size());
    const QRegularExpression lineOf(QStringLiteral("^Line (\\d+) of \"([^\"]+)\""));
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const U64 address = addresses.at(i);
        const CSrcLoc loc = GetSourceLocAtAddr(address);
        const QRegularExpressionMatch m = lineOf.match(out.at(i));
        if (!m.hasMatch()) {
            EXPECT_FALSE(loc.IsValid()) << out.at(i).toStdString();
            continue;
        }
        EXPECT_EQ(loc.line, m.captured(1).toUInt()) << "at 0x" << std::hex << address << ": " << out.at(i).toStdString();
        EXPECT_EQ(QFileInfo(GetSourceFilePath(loc.fileId)).fileName().toStdString(),
                  QFileInfo(m.captured(2)).fileName().toStdString())
            << "at 0x" << std::hex << address;
    }
}

// Type texts and sizes of the globals against gdb's whatis and sizeof.
TEST_P(OptimisedProgram, GlobalTypesMatchGdb)
{
    QUELT_REQUIRE_TOOL(gdb, "gdb-multiarch");
    const QList<GlobalType> globals = GetParam().globals;
    QStringList commands;
    for (const GlobalType& g : globals)
        commands << QStringLiteral("whatis %1").arg(QLatin1String(g.name))
                 << QStringLiteral("print sizeof(%1)").arg(QLatin1String(g.name));
    const QStringList out = gdbBatch(gdb, m_path, commands).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), commands.size());
    for (qsizetype i = 0; i < globals.size(); ++i) {
        const GlobalType& g = globals.at(i);
        SCOPED_TRACE(g.name);
        QString text = out.at(2 * i).section(QStringLiteral(" = "), 1);
        // gdb writes "char *" and "int [3]", the database "char*" and "int[3]".
        text.replace(QStringLiteral(" *"), QStringLiteral("*")).replace(QStringLiteral(" ["), QStringLiteral("["));
        text.replace(QStringLiteral(" ("), QStringLiteral("("));
        const U64 size = out.at(2 * i + 1).section(QStringLiteral(" = "), 1).toULongLong();
        QMutexLocker lock(&SymbolLayerMutex);
        ELF_SYM_HANDLE handle = 0;
        for (const ELF_SYM_HANDLE h : std::as_const(Db().GlobalVariableList)) {
            if (GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == QLatin1String(g.name))
                handle = h;
        }
        ASSERT_NE(handle, 0u);
        const char* typeName = ELF_GetTypeName(ELF_GetDie(handle));
        EXPECT_EQ(std::string(typeName ? typeName : ""), g.text ? std::string(g.text) : text.toStdString());
        EXPECT_EQ(GetSymbolSize(handle), size);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OptimisedProgram, ::testing::Values(CppCase, RvCase),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             return info.index == 0 ? std::string("CppArm") : std::string("CRiscV");
                         });

// A function inlined in several units or under one name (templates,
// lambdas) is kept once per origin entry, and every piece of a split
// expansion finds the expansion.
TEST(OptimisedCpp, InlinedOriginsAndEveryPieceAreInTheRangeTree)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_cpp_O2.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    {
        QMutexLocker lock(&SymbolLayerMutex);
        QHash<QString, int> originsByName;
        for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList)) {
            if (!Db().InlineExpansionsByOrigin.values(h).isEmpty())
                ++originsByName[lastName(GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN))];
        }
        EXPECT_GE(originsByName.value(QStringLiteral("square")), 3) << "square<T> of both units";
        EXPECT_GE(originsByName.value(QStringLiteral("operator()")), 3) << "every lambda";
        EXPECT_GE(originsByName.value(QStringLiteral("mix_step")), 2) << "one per unit";

        int split = 0;
        for (const ELF_SYM_HANDLE e : std::as_const(Db().InlineExpansionsByOrigin)) {
            const QAddrRanges pieces = ComputeSymAddrPieces(e);
            if (pieces.size() < 2)
                continue;
            ++split;
            for (const CAddrRange& piece : pieces) {
                EXPECT_TRUE(FindFunctionsAtAddr(piece.start).contains(e)) << "piece at 0x" << std::hex << piece.start;
                EXPECT_TRUE(FindFunctionsAtAddr(piece.End() - 2).contains(e)) << "piece end 0x" << std::hex << piece.End();
            }
        }
        EXPECT_GE(split, 5);
    }
    CloseProgramSymbols();
}
