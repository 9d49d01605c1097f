// The disassembly export: the CSV rows of a function equal the disassembly
// window's lines for its range, the operands cell, ranges and their
// separation, the dialog's parameters and format switch, and the assembler
// source written whole with CR LF line ends.
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "tests/support/Screenshot.h"
#include "tests/views/source/DisassemblyTestSupport.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/DisassemblyExport.h"
#include "views/source/DisassemblyExportDialog.h"

#include <QtTest/qtestsystem.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace dasm_test;

namespace {

// Runs the disassembly export against a real firmware image, straight through the export functions
// and through the export dialog, and checks what comes back. Written files go to a temporary
// folder and are read again, as parsed CSV rows or as raw bytes. The fixture loads the program and
// clears the stored settings before a test body runs, because both the export and the dialog
// depend on that shared state. Only the row comparison opens a disassembly window, as the second
// source its CSV rows must agree with. The opcode and operands cells are checked on plain strings,
// without the fixture.
class DisassemblyExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm4_asmx.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm4_asmx.elf not built (no cross compiler)";
        program = std::make_unique<DisassemblyProgram>(elf, core_test::kCortexM4);
        ASSERT_TRUE(program->ok());
        ASSERT_TRUE(dir.isValid());
        // The dialog remembers its last format in the settings, so a choice left by an earlier
        // test would break the check for the default format.
        ClearAppSettings();
    }
    // Runs after a skipped or failed SetUp too, when window and program may still be null; delete
    // and reset both accept that. The window goes before the program it shows, and the last
    // requested address is put back by hand because it outlives the fixture.
    void TearDown() override
    {
        delete window;
        SetLastRequestedAddress(~U64(0));
        program.reset();
    }

    // Resolves the name through the expression evaluator; callers compare the result with ~0 to
    // detect a name that did not resolve.
    U64 FunctionStart(const char* name)
    {
        return GetAddrOfExpression(QString::fromLatin1(name));
    }

    QString elf;
    std::unique_ptr<DisassemblyProgram> program;
    QTemporaryDir dir;
    // Owned by the fixture and null until a test creates it; TearDown deletes it.
    CDisassemblyWindow* window = nullptr;
};

// The opcode is the first word after any leading blanks, and the operands are the rest without the
// padding between them. Only that first occurrence may go: removing each "B" from "B
// 0xB00" would leave "0x00" instead of "0xB00". A lone "NOP" gives empty operands, and an empty
// text gives two empty cells.
TEST(DisassemblyExportCellsTest, OpcodeRemovedOnceFromTheStart)
{
    struct Case {
        const char* text;
        const char* opcode;
        const char* operands;
    };
    const Case cases[] = {
        {"B         0xB00", "B", "0xB00"},
        {"LDR.W     r0, [pc, #8]     ; [0x00000100] = 0x20000000", "LDR.W", "r0, [pc, #8]     ; [0x00000100] = 0x20000000"},
        {"  ADDS      r0, #0xADD", "ADDS", "r0, #0xADD"},
        {"NOP", "NOP", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DasmExportOpcode(QString::fromLatin1(c.text)), QString::fromLatin1(c.opcode));
        EXPECT_EQ(DasmExportOperands(QString::fromLatin1(c.text)), QString::fromLatin1(c.operands));
    }
}

TEST_F(DisassemblyExportTest, FunctionRowsEqualTheWindowLines)
{
    const U64 start = FunctionStart("asmx_dispatch_byte");
    ASSERT_NE(start, ~U64(0));
    const QString path = dir.filePath(QStringLiteral("byte.csv"));
    DasmExportParams params;
    params.entityText = QStringLiteral("asmx_dispatch_byte");
    params.filePath = path;
    params.options = DASM_EXPORT_CSV;
    ASSERT_EQ(RunDisassemblyExport(params), DasmExportResult::Written);
    const QList<QList<DasmCsvRow>> ranges = ReadDasmCsv(path);
    ASSERT_EQ(ranges.size(), 1);
    const QList<DasmCsvRow>& rows = ranges.first();
    // Guards the comparison below against passing on a nearly empty export.
    ASSERT_GT(rows.size(), 10);
    EXPECT_EQ(rows.first().address, start);
    EXPECT_EQ(rows.first().label, QStringLiteral("asmx_dispatch_byte"));
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].number, i + 1);

    window = new CDisassemblyWindow(nullptr);
    // The window is made very tall because its line table has to reach the function's last row; a
    // table ending earlier would make the two lists differ.
    window->resize(700, 2000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->OnProgramFileOpened(elf);
    EXPECT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 10000));
    window->ArrangeAt(start, false);
    EXPECT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 10000));
    // One past the last row's address, not past its bytes. With a last row at 0x10A the end is
    // 0x10B, which keeps that line and drops the next instruction.
    const U64 end = rows.last().address + 1;
    QList<U64> windowAddresses;
    QStringList windowTexts;
    const DisassemblyLineTable& table = window->GetLineTable();
    for (int line = 0; line < table.lines.size(); ++line) {
        const U64 a = table.lines[line].address;
        // Label and source lines carry the address of the instruction they precede, so counting
        // them would repeat addresses the CSV lists once.
        if (window->IsExtraLine(line) || a < start || a >= end)
            continue;
        windowAddresses.append(a);
        windowTexts.append(GetInstructionText(a).simplified());
    }
    QList<U64> csvAddresses;
    QStringList csvTexts;
    for (const DasmCsvRow& r : rows) {
        csvAddresses.append(r.address);
        // Both sides are simplified, so column padding does not matter. For an instruction without
        // operands this also strips the blank left by the join.
        csvTexts.append((r.opcode + QLatin1Char(' ') + r.operands).simplified());
    }
    EXPECT_EQ(csvAddresses, windowAddresses);
    EXPECT_EQ(csvTexts, windowTexts);
}

TEST_F(DisassemblyExportTest, WholeProgramRangesRestartTheirNumbers)
{
    const QString path = dir.filePath(QStringLiteral("all.csv"));
    ASSERT_EQ(ExportWholeProgramCsv(path), DasmExportResult::Written);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n")));
    const QList<QList<DasmCsvRow>> ranges = ReadDasmCsv(path);
    // One range per function, each numbered from 1 again.
    EXPECT_EQ(ranges.size(), GetFunctionList().size());
    U64 previous = 0;
    for (const QList<DasmCsvRow>& r : ranges) {
        ASSERT_FALSE(r.isEmpty());
        EXPECT_EQ(r.first().number, 1);
        EXPECT_GE(r.first().address, previous); // by start address
        previous = r.first().address;
    }
}

// Entity 0 is the whole program, 1 a function and 2 an address range. A comma separates start and
// length, so "0x100,0x20" ends at 0x100 + 0x20 = 0x120; a dash separates start and end, and digits
// without a prefix are read as hex. One dialog serves all cases, so each call must also replace
// what the previous case left behind.
TEST_F(DisassemblyExportTest, EntityTextsAndOptions)
{
    CDisassemblyExportDialog dialog;
    struct Case {
        const char* entity;
        U64 options;
        int wantEntity;
        U64 start;
        U64 end;
    };
    const Case cases[] = {
        {"0x100,0x20", DASM_EXPORT_CSV, 2, 0x100, 0x120},
        {"100-120", DASM_EXPORT_CSV, 2, 0x100, 0x120},
        {"main", DASM_EXPORT_CSV, 1, 0, 0},
        {"whole program", DASM_EXPORT_CSV, 0, 0, 0},
        {"", DASM_EXPORT_CSV, 0, 0, 0},
        {"100-120", 0, 0, 0, 0}, // assembler source: always the whole program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        DasmExportParams in;
        in.entityText = QString::fromLatin1(c.entity);
        in.options = c.options;
        in.filePath = dir.filePath(QStringLiteral("x.csv"));
        dialog.SetExportParams(in);
        const DasmExportParams out = dialog.GetExportParams();
        EXPECT_EQ(out.entity, c.wantEntity);
        if (c.wantEntity == 2) {
            EXPECT_EQ(out.startAddr, c.start);
            EXPECT_EQ(out.endAddr, c.end);
            // Both spellings come back in the same normalized form.
            EXPECT_EQ(out.entityText, QStringLiteral("0x00000100-0x00000120"));
            EXPECT_EQ(dialog.GetExportRanges().size(), 1);
        }
        if (c.wantEntity == 1) {
            EXPECT_EQ(out.functionText, QStringLiteral("main"));
        }
    }
    // An empty range: OK disabled and nothing to export.
    DasmExportParams empty;
    empty.entityText = QStringLiteral("200-100");
    empty.options = DASM_EXPORT_CSV;
    empty.filePath = dir.filePath(QStringLiteral("x.csv"));
    dialog.SetExportParams(empty);
    EXPECT_FALSE(dialog.IsInputValid());
    EXPECT_TRUE(dialog.GetExportRanges().isEmpty());
}

TEST_F(DisassemblyExportTest, FormatSwitchAndStoredFormat)
{
    {
        // No stored format: assembly code.
        CDisassemblyExportDialog dialog;
        EXPECT_TRUE(dialog.radioButtonText->isChecked());
        EXPECT_FALSE(dialog.groupBoxEntity->isEnabled());
        dialog.editBoxFile->setText(QStringLiteral("exports/csvdata.csv"));
        // This button is already checked, so the click emits clicked but not toggled; the default
        // CSV name must still change to the assembler one, with its folder kept.
        dialog.radioButtonText->click();
        EXPECT_EQ(dialog.editBoxFile->text(), QStringLiteral("exports/asmdata.asm"));
        dialog.radioButtonCSV->click();
        EXPECT_EQ(dialog.editBoxFile->text(), QStringLiteral("exports/csvdata.csv"));
        EXPECT_TRUE(dialog.groupBoxEntity->isEnabled());
        dialog.editBoxFile->setText(dir.filePath(QStringLiteral("kept.csv")));
        // Accepting stores the format and the path; the next dialog starts with CSV, and its
        // default output path lies in this file's folder.
        dialog.accept();
    }
    CDisassemblyExportDialog again;
    EXPECT_TRUE(again.radioButtonCSV->isChecked());
    again.radioButtonFunction->setChecked(true);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_FALSE(qtest_support::saveScreenshot(&again, QStringLiteral("DisassemblyExport"), QStringLiteral("dialog_csv_function")).isEmpty());
    again.hide();
    EXPECT_TRUE(again.DefaultOutputPath().startsWith(dir.path() + QStringLiteral("/Quelt_Disassembly_")));
    EXPECT_TRUE(again.DefaultOutputPath().endsWith(QStringLiteral(".csv")));
}

TEST_F(DisassemblyExportTest, AssemblerSourceWrittenWholeWithCrLf)
{
    const QString path = dir.filePath(QStringLiteral("program.asm"));
    DasmExportParams params;
    params.filePath = path;
    params.options = 0;
    ASSERT_EQ(RunDisassemblyExport(params), DasmExportResult::Written);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("    .syntax unified\r\n"));
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nmain:\r\n"));
    // An unwritable path writes nothing and says so.
    params.filePath = dir.filePath(QStringLiteral("missing/folder/program.asm"));
    EXPECT_EQ(RunDisassemblyExport(params), DasmExportResult::NotWritten);
    EXPECT_FALSE(QFile::exists(params.filePath));
}

} // namespace
