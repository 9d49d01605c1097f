// The source views over the test firmware: the source files window against
// readelf's file tables, expanded lines against objdump, and the source
// window halted at main.
#include "tests/views/source/SourceViewTestSupport.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileServices.h"
#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"
#include "ui/AppColors.h"
#include "ui/CToolTip.h"
#include "ui/ItemDataRoles.h"
#include "views/source/CSourceFilesWindow.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>

using source_view_test::FirmwareProgram;
using source_view_test::SourceWindowScope;

namespace {

// Compares what the source views show for cm3_O0.elf with what the Arm binutils print about the
// same file. Each test opens the program through FirmwareProgram before it fills a window, and
// skips itself when the firmware or core support is absent. The helpers run objdump and nm and
// parse their text into addresses and encodings, written in the form the editor's rows have once
// their blanks are removed. One test compares sets of file names, one expands source lines into
// instruction rows, and one passes main's address to the source window and follows the PC
// highlight.
struct ObjdumpInstruction {
    U64 address = 0;
    QString encoding; // hexadecimal digits, upper case, no blanks
};

// main.c's instructions per source line, from objdump -d -l.
QMap<U32, QList<ObjdumpInstruction>> ObjdumpLinesOf(const QString& elf, const QString& fileName,
                                                    QHash<U64, QString>* all)
{
    const QString text =
        qtest_support::runTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), QStringLiteral("-l"), elf});
    // The discriminator suffix is optional: both "/x/main.c:13" and "/x/main.c:13 (discriminator
    // 2)" give the path and 13.
    const QRegularExpression header(QStringLiteral("^(\\S+):(\\d+)( \\(discriminator \\d+\\))?$"));
    // The encoding is matched lazily, so the padding before the tab stays out of it; the third
    // group is the mnemonic.
    const QRegularExpression instruction(QStringLiteral("^\\s+([0-9a-f]+):\\t([0-9a-f ]+?)\\s*\\t(\\S+)"));
    const QRegularExpression label(QStringLiteral("^[0-9a-f]+ <(\\S+)>:$"));
    const QRegularExpression function(QStringLiteral("^(\\S+)\\(\\):$"));
    QMap<U32, QList<ObjdumpInstruction>> lines;
    // 0 means that the instructions which follow belong to no wanted line; source lines count from
    // 1.
    U32 current = 0;
    QString symbol;
    bool inlined = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch h = header.match(line);
        if (h.hasMatch()) {
            // Lines of inlined bodies are left out: they expand with their
            // own function's rows.
            current = FileNameOfPath(h.captured(1)) == fileName && !inlined ? h.captured(2).toUInt() : 0;
            continue;
        }
        // A new symbol starts without a line, so code before its first line header is not credited
        // to the last line of the symbol before it.
        if (const QRegularExpressionMatch l = label.match(line); l.hasMatch()) {
            symbol = l.captured(1);
            current = 0;
        }
        // With -l objdump names the function a stretch of code comes from, such as "main():". A
        // name other than the enclosing label means an inlined body. This line precedes the path
        // header, so the flag is up to date when the header is judged.
        if (const QRegularExpressionMatch f = function.match(line); f.hasMatch())
            inlined = f.captured(1) != symbol;
        const QRegularExpressionMatch m = instruction.match(line);
        // A mnemonic with a leading dot, such as .word, is data placed among the code and not an
        // instruction.
        if (!m.hasMatch() || m.captured(3).startsWith(QLatin1Char('.')))
            continue;
        // Filled before the line filter, so it also holds inlined code and other files' code. The
        // caller needs these to check rows that the returned map leaves out. An encoding printed
        // as "f000 f801" is stored as F000F801.
        all->insert(m.captured(1).toULongLong(nullptr, 16), QString(m.captured(2)).remove(QLatin1Char(' ')).toUpper());
        if (current == 0)
            continue;
        lines[current].append({m.captured(1).toULongLong(nullptr, 16), m.captured(2).remove(QLatin1Char(' ')).toUpper()});
    }
    return lines;
}

// Finds a symbol in nm's output, whose lines read address, type, name. Undefined symbols have no
// address and so only two parts, which skips them. Bit 0, the Thumb mark in a function's address,
// is cleared: 0x08000101 becomes 0x08000100. All ones means not found, and callers must test for
// it.
U64 SymbolAddress(const QString& elf, const QString& name)
{
    const QString text = qtest_support::runTool(QStringLiteral("arm-none-eabi-nm"), {elf});
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 3 && parts.at(2) == name)
            return parts.at(0).toULongLong(nullptr, 16) & ~U64(1);
    }
    return ~U64(0);
}

QString MainSourcePath()
{
    return qtest_support::sourceDir() + QStringLiteral("/firmware/src/main.c");
}

} // namespace

TEST(SourceFirmwareView, SourceFilesWindowListsTheFilesOfTheLineTables)
{
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    CSourceFilesWindow* window = CSourceFilesWindow::Instance(nullptr);
    // Runs after the program is open, when there are symbols to list.
    window->Init();

    // Both sets hold bare file names, so folders are not compared and equal names in different
    // folders count once.
    QSet<QString> expected;
    const QString dump = qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=line"), program.path});
    // Matches the rows of the file name table: entry, directory, time and size as numbers, then
    // the name.
    const QRegularExpression entry(QStringLiteral("^\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+\\s+(\\S+)$"));
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = entry.match(line);
        // Names in angle brackets, such as <built-in>, stand for no file on disk.
        if (m.hasMatch() && !m.captured(1).startsWith(QLatin1Char('<')))
            expected.insert(FileNameOfPath(m.captured(1)));
    }
    // Without this, two empty sets would compare equal and the test would pass having checked
    // nothing.
    ASSERT_FALSE(expected.isEmpty());
    QSet<QString> listed;
    for (const QString& path : window->GetFilePaths())
        listed.insert(FileNameOfPath(path));
    EXPECT_EQ(listed, expected);

    // Kinds: main.c has code, firmware.h none (a header: included).
    const CSourceFilesDataModel* model = window->GetDataModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const CSrcFile& file = model->GetItem(row);
        const QString status = model->data(model->index(row, CSourceFilesDataModel::COL_STATUS)).toString();
        if (file.fileName == QStringLiteral("main.c")) {
            EXPECT_EQ(status, QStringLiteral("compiled"));
            EXPECT_FALSE(model->data(model->index(row, CSourceFilesDataModel::COL_SIZE)).toString().isEmpty());
            // Looking the file up by its number must lead back to the same entry as the row does.
            EXPECT_EQ(model->FindItem(file.fileNo).path, file.path);
            // The tool tip's size: one "0x" and the digits of the size
            // the table holds, then the same size in decimal.
            (void)model->data(model->index(row, CSourceFilesDataModel::COL_FILE), Qt::ToolTipRole);
            // The tool tip request just above fills this shared object as a side effect, so its
            // result is dropped and the contents are read here. Names and values are parallel
            // lists, joined by index.
            const CToolTip* tip = CToolTip::Instance();
            const qsizetype at = tip->RowNames().indexOf(QStringLiteral("Size"));
            ASSERT_GE(at, 0);
            const QString size = tip->RowValues().at(at);
            const qulonglong bytes =
                model->data(model->index(row, CSourceFilesDataModel::COL_SIZE), ValueRole).toULongLong();
            ASSERT_GT(bytes, 0u);
            EXPECT_EQ(size.count(QStringLiteral("0x")), 1) << size.toStdString();
            // Takes the part before the bracket, drops "0x", then whatever is not a letter or
            // digit. A size written as "0x1 A4 (420)" would leave 1A4, which is 420 again.
            QString digits = size.section(QLatin1Char('('), 0, 0).mid(2);
            digits.removeIf([](QChar ch) { return !ch.isLetterOrNumber(); });
            EXPECT_EQ(digits.toULongLong(nullptr, 16), bytes) << size.toStdString();
            EXPECT_TRUE(size.endsWith(QStringLiteral(" (%1)").arg(bytes))) << size.toStdString();
        }
        if (file.fileName == QStringLiteral("firmware.h")) {
            EXPECT_EQ(status, QStringLiteral("included"));
            EXPECT_TRUE(model->data(model->index(row, CSourceFilesDataModel::COL_SIZE)).toString().isEmpty());
        }
    }
    EXPECT_EQ(window->GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("No source files"));
    // No scope object owns this window, so it is deleted by hand, while the program, closed at the
    // end of the test, is still open.
    delete window;
}

TEST(SourceFirmwareView, ExpandedLinesMatchObjdump)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    // Puts the encoding into the instruction rows, where it is read as the second field below;
    // switched off again at the end.
    SysVarSetValue(SysVarAt(PREF_SHOW_ENCODINGS_SRC), 1, false);
    SourceWindowScope scope;
    scope.window->Open(MainSourcePath());
    CSourceEditor* editor = scope.Editor();
    ASSERT_GT(editor->GetRowCount(), 20);

    QHash<U64, QString> all;
    const QMap<U32, QList<ObjdumpInstruction>> expected = ObjdumpLinesOf(program.path, QStringLiteral("main.c"), &all);
    ASSERT_FALSE(expected.isEmpty());
    int compared = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int row = editor->GetRowOfSourceLine(int(it.key()));
        ASSERT_GE(row, 0);
        // Skipped lines are not counted, and the minimum of 5 after the loop keeps the test from
        // passing on skips alone.
        if (!editor->IsLineExpandable(row))
            continue;
        SCOPED_TRACE(it.key());
        editor->RequestLineExpansion(CSrcLoc{editor->GetDocumentNumber(), it.key(), 0, 0});
        const SourceLine& line = editor->GetLine(row);
        ASSERT_TRUE(line.isExpanded);
        QList<ObjdumpInstruction> shown;
        // Instruction rows follow their source row directly, at row + 1 up to row + subLineCount.
        for (int i = 1; i <= line.subLineCount; ++i) {
            // Three blanks separate the fields; single blanks may occur inside an address or
            // encoding and are removed before comparing.
            const QStringList fields = editor->GetRawLineText(row + i).split(QStringLiteral("   "), Qt::SkipEmptyParts);
            ASSERT_GE(fields.size(), 3);
            QString address = fields.at(0);
            shown.append({address.remove(QLatin1Char(' ')).toULongLong(nullptr, 16),
                          QString(fields.at(1)).remove(QLatin1Char(' '))});
            EXPECT_EQ(editor->GetLine(row + i).address, shown.last().address);
        }
        // Every instruction objdump gives the line is a row, in address
        // order, with objdump's encoding; rows of code inlined at the line
        // (objdump names the inlined body's line) come in between.
        int next = 0;
        // The index only moves forward, which also checks the order. With rows 0x10, 0x12, 0x14
        // and 0x10, 0x14 wanted, it stops at 0, passes 0x12 and stops at 2. A row out of order
        // would let it run off the end.
        for (const ObjdumpInstruction& want : *it) {
            while (next < shown.size() && shown.at(next).address != want.address)
                ++next;
            // Must stop the test here, since the next line reads the row at this index.
            ASSERT_LT(next, shown.size()) << std::hex << want.address;
            EXPECT_EQ(shown.at(next).encoding, want.encoding) << std::hex << want.address;
        }
        // The opposite direction: each row shown, inlined ones included, must be an instruction
        // objdump knows, with the same encoding.
        for (const ObjdumpInstruction& row : shown) {
            ASSERT_TRUE(all.contains(row.address)) << std::hex << row.address;
            EXPECT_EQ(row.encoding, all.value(row.address)) << std::hex << row.address;
        }
        ++compared;
        // Removes the instruction rows again, so the row below is the next source line, as the
        // check on row + 1 expects.
        editor->CollapseLineAt(row);
        EXPECT_FALSE(editor->GetLine(row).isExpanded);
        EXPECT_EQ(editor->GetLine(row + 1).lineNumber, int(it.key()) + 1);
    }
    EXPECT_GE(compared, 5);
    SysVarSetValue(SysVarAt(PREF_SHOW_ENCODINGS_SRC), 0, false);
}

TEST(SourceFirmwareView, HaltAtMainHighlightsThePcLine)
{
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    const U64 main = SymbolAddress(program.path, QStringLiteral("main"));
    ASSERT_NE(main, ~U64(0));
    SourceWindowScope scope;
    scope.window->resize(760, 520);
    scope.window->show();
    // No file was opened before this call, so the address alone has to bring up main.c.
    scope.window->Update(main, 0);

    const CSrcLoc pc = scope.window->GetPcLocation();
    ASSERT_TRUE(pc.IsValid());
    EXPECT_EQ(pc.fileId, GetSourceLocAtAddr(main).fileId);
    EXPECT_EQ(pc.line, GetSourceLocAtAddr(main).line);
    EXPECT_EQ(FileNameOfPath(scope.window->GetActiveFile().path), QStringLiteral("main.c"));
    CSourceEditor* editor = scope.Editor();
    const int row = editor->GetRowOfSourceLine(int(pc.line));
    // Highlights are looked up by source line number, backgrounds by row index. The two part ways
    // once a line is expanded.
    EXPECT_EQ(editor->GetLineHighlight(int(pc.line)), GetApplicationColor(COLOR_PC_ACTIVE).rgba());
    // Caret elsewhere: the PC row is drawn in the PC colour.
    editor->SetCursorTextPos(QPoint(0, row + 3));
    EXPECT_EQ(editor->GetRowBackground(row), GetApplicationColor(COLOR_PC_ACTIVE));
    EXPECT_GE(row, editor->GetFirstVisibleRow());
    // The visible range excludes its end: with first row 5 and 20 visible rows, rows 5 to 24
    // qualify.
    EXPECT_LT(row, editor->GetFirstVisibleRow() + editor->GetVisibleRows());

    // The PC line expanded: its first instruction carries the PC.
    editor->RequestLineExpansion(CSrcLoc{pc.fileId, pc.line, 0, 0});
    // Comes between the expansion and the checks, so that they see the window's state with the
    // instruction rows present.
    scope.window->Repaint();
    EXPECT_EQ(editor->GetRowBackground(row + 1), GetApplicationColor(COLOR_PC_ACTIVE));
    EXPECT_EQ(editor->GetRowBackground(row), GetApplicationColor(COLOR_PC_ACTIVE));
    // The PC position moves from the source row to the instruction row below it, although both
    // keep the PC colour.
    EXPECT_EQ(scope.window->GetPcTextPos(), QPoint(0, row + 1));
    EXPECT_FALSE(qtest_support::saveScreenshot(scope.window, QStringLiteral("source_view"),
                                               QStringLiteral("source_window_halted_at_main"))
                     .isEmpty());

    // An address without line information clears the PC line.
    scope.window->Update(0xFFFFFF00u, 0);
    EXPECT_FALSE(scope.window->GetPcLocation().IsValid());
    // pc is a copy taken at the first halt, so it still names the line whose highlight must be
    // gone.
    EXPECT_FALSE(editor->HasLineHighlight(int(pc.line)));
    scope.window->hide();
}
