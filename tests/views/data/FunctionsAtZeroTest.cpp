// The functions window's rows at address 0 are the functions the symbol
// table has there (readelf): a reset entry at 0 is listed; the functions
// whose code the linker dropped, whose debug information it left at 0,
// are not, also where code lies at 0.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "views/data/CFunctionsDataModel.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

struct FunctionsAtZeroCase {
    const char* elf;
    U32 core;
    const char* readelf;
};

void PrintTo(const FunctionsAtZeroCase& c, std::ostream* os)
{
    *os << c.elf;
}

class FunctionsAtZero : public ::testing::TestWithParam<FunctionsAtZeroCase> {};

TEST_P(FunctionsAtZero, RowsAtZeroAreTheSymbolTablesFunctionsThere)
{
    const FunctionsAtZeroCase& c = GetParam();
    QUELT_REQUIRE_FIRMWARE(elf, c.elf);
    QUELT_REQUIRE_TOOL(readelf, c.readelf);
    // Sized function symbols at 0 in a section (not UND or ABS).
    static const QRegularExpression row(
        QStringLiteral(R"(^\s*\d+:\s+0+\s+([1-9]\d*)\s+FUNC\s+\w+\s+\w+\s+(\d+)\s+(\S+)$)"));
    QSet<QString> expected;
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("-sW"), elf}).split(QLatin1Char('\n'))) {
        if (const auto m = row.match(line); m.hasMatch())
            expected.insert(m.captured(3));
    }
    core_test::FirmwareSession session(elf, c.core);
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    CFunctionsDataModel model(nullptr);
    model.BuildRows();
    ASSERT_GT(model.TopLevelCount(), 3);
    QSet<QString> listed;
    for (int r = 0; r < model.TopLevelCount(); ++r) {
        const FUNCTION_ROW* f = model.TopLevelRow(r);
        if (f->start == 0 && f->size != 0)
            listed.insert(f->name);
    }
    EXPECT_EQ(listed, expected);
    CloseProgramSymbols();
}

const FunctionsAtZeroCase kFunctionsAtZero[] = {
    // _start at 0, a C function; a dropped function at 0 too.
    {"rv32_start0.elf", core_test::kRv32, "riscv64-unknown-elf-readelf"},
    // A bare label at 0 heads hand-written start-up code with line rows;
    // the dropped function's debug information is at 0 too.
    {"rv32_start0_asm.elf", core_test::kRv32, "riscv64-unknown-elf-readelf"},
    // picolibc's start-up code at 0.
    {"rv32_semihost.elf", core_test::kRv32, "riscv64-unknown-elf-readelf"},
    // Dropped functions at 0 with their lengths, under the vector table in
    // a data section and in the code section.
    {"cm3_operands_gc.elf", core_test::kCortexM3, "arm-none-eabi-readelf"},
    {"cm3_edges_gc.elf", core_test::kCortexM3, "arm-none-eabi-readelf"},
};
INSTANTIATE_TEST_SUITE_P(Firmware, FunctionsAtZero, ::testing::ValuesIn(kFunctionsAtZero), [](const auto& info) {
    return QString::fromLatin1(info.param.elf).section(QLatin1Char('.'), 0, 0).toStdString();
});

} // namespace
