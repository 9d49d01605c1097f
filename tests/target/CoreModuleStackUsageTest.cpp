/*
 * Compares FunctionStackUsage with the byte counts the compiler wrote beside each test image.
 * StaticStackUsage turns the .su files into a map from function name to bytes, and the
 * parameterised test looks up those names in a FirmwareSession and compares the two figures. A
 * second test covers symbol indexes with nothing to walk and a function without a frame.
 */
#include "tests/target/CoreModuleTestSupport.h"

#include "target/StackUsage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace core_test;

namespace {

// "file:line:column:function<TAB>bytes<TAB>static" rows of the compiler's
// stack usage files beside an image.
QMap<QString, int> StaticStackUsage(const QString& elf)
{
    QMap<QString, int> usage;
    const QFileInfo info(elf);
    const QDir dir = info.dir();
    const QStringList files =
        dir.entryList({info.completeBaseName() + QStringLiteral("_*.su")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // The trim drops a trailing line end, so "static\r" still matches. Rows with another
            // qualifier are left out, and so is the empty piece after the last newline, which has
            // a single field.
            if (fields.size() != 3 || fields[2].trimmed() != "static")
                continue;
            const QString function = QString::fromLatin1(fields[0].mid(fields[0].lastIndexOf(':') + 1));
            usage.insert(function, fields[1].toInt());
        }
    }
    return usage;
}

struct Case {
    const char* elf;
    U32 coreId;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.elf;
}

class StackUsageTest : public ::testing::TestWithParam<Case> {};

TEST_P(StackUsageTest, EqualsTheCompilersStaticFigures)
{
    QUELT_REQUIRE_FIRMWARE(elf, GetParam().elf);
    const QMap<QString, int> expected = StaticStackUsage(elf);
    // An empty map would let the loop below pass without comparing anything.
    ASSERT_GT(expected.size(), 10) << "no stack usage files beside " << GetParam().elf;
    FirmwareSession session(elf, GetParam().coreId);
    ASSERT_TRUE(session.ok());
    int compared = 0;
    int nonZero = 0;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const I64 index = session.SymbolIndex(it.key());
        if (index < 0)
            continue; // inlined away or dropped by the linker
        EXPECT_EQ(FunctionStackUsage(U32(index)), U32(it.value())) << GetParam().elf << " " << qPrintable(it.key());
        ++compared;
        // Counted so that an estimate of 0 for every function cannot pass.
        nonZero += it.value() != 0;
    }
    EXPECT_GT(compared, 10);
    EXPECT_GT(nonZero, 3);
}

const Case kCases[] = {
    {"cm3_O0.elf", kCortexM3},
    {"cm3_O2.elf", kCortexM3},
    {"cm4_O2.elf", kCortexM4},
    {"rv32_O0.elf", kRv32},
    {"rv32_O2.elf", kRv32},
};
// googletest allows only letters, digits and underscores in these names, so "cm3_O0.elf" becomes
// "cm3_O0".
INSTANTIATE_TEST_SUITE_P(Firmware, StackUsageTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    return QString::fromLatin1(info.param.elf).section(QLatin1Char('.'), 0, 0).toStdString();
});

TEST(StackUsageEdgeTest, SymbolsWithoutAddressWalkNothing)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    FirmwareSession session(elf, kCortexM3);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(FunctionStackUsage(0), 0u);         // the null symbol
    EXPECT_EQ(FunctionStackUsage(0x7FFFFFFF), 0u); // no such symbol
    // A leaf without a frame.
    const I64 opAdd = session.SymbolIndex(QStringLiteral("op_add"));
    ASSERT_GE(opAdd, 0);
    EXPECT_EQ(FunctionStackUsage(U32(opAdd)), 0u);
}

} // namespace
