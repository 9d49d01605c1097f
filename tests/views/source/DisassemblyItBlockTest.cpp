// Instructions inside IT blocks, as the debugger shows them: the CSV export
// of a whole soft-float program (libgcc's helpers and IT blocks in awkward
// places) names every instruction as objdump does, condition and width
// suffixes included, and a disassembly window opened in the middle of a
// block shows its members with their conditions.
#include "tests/views/source/DisassemblyTestSupport.h"
#include "views/source/CDisassemblyWindow.h"

#include <QtTest/qtestsystem.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace dasm_test;

namespace {

// objdump's mnemonic of a listed line; empty for data (".word", ...).
QString ItBlockObjdumpMnemonic(const dasm_test::ObjdumpLine& row)
{
    const QString mnemonic = row.text.section(QLatin1Char('\t'), 0, 0).trimmed();
    return mnemonic.startsWith(QLatin1Char('.')) ? QString() : mnemonic.toLower();
}

class DisassemblyItBlockTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QString::fromLatin1(GetParam()));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware " << GetParam() << " not built (no cross compiler)";
        const bool m4 = QString::fromLatin1(GetParam()).startsWith(QLatin1String("cm4"));
        program = std::make_unique<DisassemblyProgram>(elf, m4 ? core_test::kCortexM4 : core_test::kCortexM3);
        ASSERT_TRUE(program->ok());
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        delete window;
        SetLastRequestedAddress(~U64(0));
        program.reset();
    }

    QString elf;
    std::unique_ptr<DisassemblyProgram> program;
    QTemporaryDir dir;
    CDisassemblyWindow* window = nullptr;
};

TEST_P(DisassemblyItBlockTest, WholeProgramCsvOpcodesEqualObjdump)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    const QString path = dir.filePath(QStringLiteral("all.csv"));
    ASSERT_EQ(ExportWholeProgramCsv(path), DasmExportResult::Written);
    QHash<U64, QString> opcodes;
    for (const QList<DasmCsvRow>& range : ReadDasmCsv(path)) {
        for (const DasmCsvRow& row : range)
            opcodes.insert(row.address, row.opcode.toLower());
    }

    const QList<dasm_test::ObjdumpLine> rows = dasm_test::ObjdumpListing(objdump, elf);
    int compared = 0;
    int blocks = 0;
    int mismatches = 0;
    for (const dasm_test::ObjdumpLine& row : rows) {
        const QString theirs = ItBlockObjdumpMnemonic(row);
        if (theirs.isEmpty() || !opcodes.contains(row.address))
            continue;
        ++compared;
        if (theirs.contains(QRegularExpression(QStringLiteral("^it[te]{0,3}$"))))
            ++blocks;
        if (opcodes.value(row.address) != theirs && ++mismatches <= 20)
            ADD_FAILURE() << std::hex << row.address << ": objdump \"" << row.text.toStdString() << "\", ours \""
                          << opcodes.value(row.address).toStdString() << "\"";
    }
    EXPECT_EQ(mismatches, 0) << "of " << compared;
    // Every function of the program, libgcc's among them, was compared.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(blocks, 100);
}

TEST_P(DisassemblyItBlockTest, WindowOpenedInsideABlockShowsTheConditions)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    const QList<dasm_test::ObjdumpLine> rows = dasm_test::ObjdumpListing(objdump, elf);
    // The third member of the block of four in it_edges ("movle.w"), the
    // member behind two calls ("addeq") and the one behind a literal word
    // ("moveq" in it_edges_after_data): each the first line of a fresh window.
    const char* const starts[] = {"movle.w", "addeq", "moveq"};
    for (const char* wanted : starts) {
        SCOPED_TRACE(wanted);
        qsizetype at = -1;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The hand-written blocks lie behind the C code and libgcc.
            if (ItBlockObjdumpMnemonic(rows[i]) == QLatin1String(wanted))
                at = i;
        }
        ASSERT_GE(at, 0);
        ClearInstructionCaches();
        delete window;
        window = new CDisassemblyWindow(nullptr);
        window->resize(700, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->OnProgramFileOpened(elf);
        ASSERT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 10000));
        window->ArrangeAt(rows[at].address, false);
        ASSERT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 10000));
        EXPECT_EQ(window->RowAddress(window->GetTopLine()), rows[at].address);
        // The line and the two after it, as the window shows them.
        int checked = 0;
        for (qsizetype i = at; i < rows.size() && i < at + 3; ++i) {
            const QString shown = window->InstructionLineText(rows[i].address);
            EXPECT_TRUE(shown.toLower().simplified().split(QLatin1Char(' ')).contains(ItBlockObjdumpMnemonic(rows[i])))
                << "objdump \"" << rows[i].text.toStdString() << "\", shown \"" << shown.toStdString() << "\"";
            ++checked;
        }
        EXPECT_EQ(checked, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, DisassemblyItBlockTest, ::testing::Values("cm3_softfloat.elf", "cm4_softfloat.elf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromLatin1(info.param);
                             name.chop(4);
                             return name.toStdString();
                         });

} // namespace
