// The code profile window on the counts of a real run: the model's
// structure, the filter commands and their rules, the exports (CSV read
// back with Python's csv module, the text report's layout), the export
// dialog and the filter dialog.
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/views/trace/profile/CodeProfileTestSupport.h"
#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"
#include "ui/CDialog.h"
#include "ui/CodeProfileQueries.h"
#include "ui/CTreeView.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CCodeProfileExportDialog.h"
#include "views/trace/profile/CCodeProfileFilterDialog.h"
#include "views/trace/profile/CCodeProfileWindow.h"
#include "views/source/CSourceWindow.h"
#include "views/trace/profile/CodeProfileCoverage.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QScopeGuard>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#if defined(QUELT_CODEPROFILE_SIM)

namespace {

// The node of that name at the top level or inside a file node.
const CCodeProfileNode* ProfileChild(const CCodeProfileNode& parent, const QString& name)
{
    // Children are searched in order and the first match wins. The result points into the tree
    // itself, so it is good only until the nodes are rebuilt.
    for (const CCodeProfileNode& child : parent.Children) {
        if (child.Name == name)
            return &child;
        // Only file nodes are entered, so a function is found whether or not the tree is grouped
        // by source file, and the lines and instructions below a function are never matched by
        // name.
        if (child.Kind == CP_NODE_FILE) {
            if (const CCodeProfileNode* inner = ProfileChild(child, name))
                return inner;
        }
    }
    // Null also ends the search of one file node, after which the caller's loop goes on with the
    // next sibling.
    return nullptr;
}

// Each test works on a window filled from the same finished run, so the exact counts expected
// below, such as 1000 runs of prof_leaf, depend on the firmware and not on timing.
class CodeProfileWindowTest : public codeprofile_test::ProfiledRun {
protected:
    void SetUp() override
    {
        ProfiledRun::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only. Without this
        // check the window would be made with no program or statistics behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        window = CCodeProfileWindow::Instance(nullptr);
        window->resize(900, 500);
        window->show();
        model = window->GetDataModel();
        // The tests count filters, history entries and filtered totals exactly, so they have to
        // begin with nothing excluded.
        model->RemoveAllFilters();
        if (model->rowCount() == 0)
            window->Init();
        // A new window starts from zero counts: the run's statistics again.
        codeprofile_test::ApplyProbeStatistics(model->CodeRanges());
        // The statistics just applied go to the execution counters. The nodes show them only after
        // this call, so it must come after ApplyProbeStatistics.
        model->UpdateStatistics();
    }
    // Runs after a skipped SetUp too, where window is still null and the delete does nothing. The
    // answer hook is cleared so that no later test has its dialogs answered by it, and the window
    // goes before the base fixture takes down the program it shows.
    void TearDown() override
    {
        SetDialogAnswerHook({});
        delete window;
        ProfiledRun::TearDown();
    }
    // Looks the function up anew on each call. A missing one gives the shared empty node, so a
    // test fails on its expectation instead of dereferencing null. Call it again after anything
    // that may rebuild the tree, rather than keeping the reference.
    const CCodeProfileNode& Function(const char* name)
    {
        const CCodeProfileNode* node = ProfileChild(model->Root(), QLatin1String(name));
        return node ? *node : CCodeProfileNode::Empty();
    }
    // Python's csv reader: the rows' field counts, one a line.
    QStringList CsvFieldCounts(const QString& path)
    {
        const QString python = qtest_support::toolPath(QStringLiteral("python3"));
        // An empty list stands for a missing interpreter, and callers then skip or leave out the
        // content checks.
        if (python.isEmpty())
            return {};
        // Each output line is the field count, a space and the fields joined by bars, for example
        // "7 prof_leaf|...|1000|...". newline='' leaves line endings to the csv module, as its
        // reader requires.
        const QString script = QStringLiteral(
            "import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='')): print(len(r), '|'.join(r))");
        return qtest_support::runTool(python, {QStringLiteral("-c"), script, path}).split(QLatin1Char('\n'),
                                                                                          Qt::SkipEmptyParts);
    }

    // Deleted in TearDown. A test that deletes it earlier must set it to null, or it would be
    // deleted twice.
    CCodeProfileWindow* window = nullptr;
    // Obtained from the window and not deleted by the fixture.
    CCodeProfileDataModel* model = nullptr;
};

// Goes from the lazily built tree through the column texts to the queries other windows use. Nodes
// are looked up by name again after each step that can change the tree.
TEST_F(CodeProfileWindowTest, ModelIsAConsistentTreeAlsoAfterExpanding)
{
    // The tester stays connected to the model, so the expansion and the rebuild below are checked
    // as well. In Fatal mode an inconsistency ends the process instead of failing one expectation.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const CCodeProfileNode& leaf = Function("prof_leaf");
    ASSERT_TRUE(leaf.IsDisplayable());
    // Built lazily: one placeholder until the function is expanded.
    ASSERT_EQ(leaf.Children.size(), 1u);
    // The placeholder counts as a child, which lets a view offer to expand the row, but it is not
    // displayable.
    EXPECT_FALSE(leaf.HasDisplayableChildren());
    const QModelIndex index = model->IndexOf(leaf);
    EXPECT_TRUE(model->ExpandNode(index, true));
    EXPECT_TRUE(Function("prof_leaf").HasDisplayableChildren());
    // A second expansion reports false because the children already exist.
    EXPECT_FALSE(model->ExpandNode(model->IndexOf(Function("prof_leaf")), true));
    const CCodeProfileNode& line = Function("prof_leaf").Children.front();
    EXPECT_EQ(model->parent(model->IndexOf(line)), model->IndexOf(Function("prof_leaf")));
    // The columns of a function that ran 1000 times.
    const QModelIndex row = model->IndexOf(Function("prof_leaf"));
    // The thousands are grouped with U+2008, a punctuation space, so the expected text is written
    // with a plain space and converted.
    EXPECT_EQ(row.siblingAtColumn(3).data().toString(), QStringLiteral("1 000").replace(QLatin1Char(' '), QChar(0x2008)))
        << row.siblingAtColumn(3).data().toString().toStdString();
    EXPECT_TRUE(row.siblingAtColumn(2).data().toString().startsWith(QLatin1String("100.0% (")));
    // The percentage is padded to the width of "100.0%": two spaces and "0.0%" make the same six
    // characters, and a space follows.
    EXPECT_EQ(model->IndexOf(Function("prof_never")).siblingAtColumn(2).data().toString().left(7),
              QStringLiteral("  0.0% "));
    model->Rebuild(true, false);

    // The side bars of the source and disassembly windows read coverage
    // colours and counts through the window's queries while it is shown.
    CodeProfileQueries* shown = ShownCodeProfileQueries();
    ASSERT_NE(shown, nullptr);
    CodeProfileQueries& queries = *shown;
    const CCodeProfileNode& covered = Function("prof_leaf");
    const CCodeProfileNode& never = Function("prof_never");
    // The range runs from the function's first address to the one just past its last byte. All of
    // prof_leaf was executed, so the whole range gets the good colour.
    EXPECT_EQ(queries.GetCoverageColor(U32(covered.Address), U32(covered.Address + covered.Size)),
              GetApplicationColor(COLOR_EXEC_PROFILE_GOOD_INSTR).rgba());
    // Opaque black, as alpha comes first in the value: code that was never executed has its own
    // colour and is not left transparent.
    EXPECT_EQ(queries.GetCoverageColor(U32(never.Address), U32(never.Address + never.Size)), 0xFF000000u);
    // Asked for the function's first address, whose count equals the number of calls.
    EXPECT_EQ(queries.GetExecutedCount(U32(covered.Address)), 1000u);
    // Without the window the side bars have no profile to read.
    delete window;
    // Keeps TearDown from deleting the window a second time.
    window = nullptr;
    EXPECT_EQ(ShownCodeProfileQueries(), nullptr);
}

TEST_F(CodeProfileWindowTest, FilterPatternsMatchByTheirRules)
{
    struct Case {
        const char* pattern;
        QStringList excluded;
    };
    // A star matches any run of characters at the front, the end or both. Without one the whole
    // name must match, and case matters: PROF_LEAF excludes nothing.
    const Case cases[] = {
        {"*_leaf", {"prof_leaf"}},
        {"prof_t*", {"prof_twice"}},
        {"*of_n*", {"prof_never"}},
        {"PROF_LEAF", {}},
        {"prof_loop", {"prof_loop"}},
    };
    const QStringList names = {"prof_leaf", "prof_twice", "prof_never", "prof_loop", "main"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Exclusions add up from command to command, so each pattern needs an empty set to be
        // judged alone.
        model->RemoveAllFilters();
        // Success means that the command ran, not that something matched: PROF_LEAF also returns
        // 0.
        ASSERT_EQ(ExecuteCommand(CommandId::ProfileExclude, QLatin1String(c.pattern)), 0);
        for (const QString& name : names)
            EXPECT_EQ(model->IsExcluded(Function(name.toLatin1().constData()), CP_FILTER_LOAD),
                      c.excluded.contains(name))
                << name.toStdString();
    }
    // An instruction's address marks that instruction only, and the walk
    // enters only its function.
    model->RemoveAllFilters();
    // Starts again from a fresh tree, so that the children found under prof_leaf below, and their
    // absence under prof_loop, show what the address command expanded.
    model->Rebuild(true, false);
    const U64 address = Function("prof_leaf").Address;
    const QString hex = QStringLiteral("0x") + QString::number(address, 16);
    ASSERT_EQ(ExecuteCommand(CommandId::CoverageExclude, hex), 0);
    const CCodeProfileNode& leaf = Function("prof_leaf");
    ASSERT_TRUE(leaf.HasDisplayableChildren());
    EXPECT_FALSE(model->IsExcluded(leaf, CP_FILTER_COVERAGE));
    EXPECT_FALSE(Function("prof_loop").HasDisplayableChildren());
    // Two levels down: the first child of the function is a source line, and that line's first
    // child is an instruction, here the one at the function's entry.
    const CCodeProfileNode& first = leaf.Children.front().Children.front();
    EXPECT_EQ(first.Address, address);
    EXPECT_TRUE(model->IsExcluded(first, CP_FILTER_COVERAGE));
    // 1 is Qt's partially checked state: something below the function is excluded, but not the
    // function itself.
    EXPECT_EQ(model->GetFilterCheckState(leaf, CP_FILTER_COVERAGE), 1);
    // Exclusion takes the one instruction out of the filtered counters only. The counters over all
    // code keep it.
    EXPECT_EQ(leaf.Counters[CP_FILTERED].InstCount + 1, leaf.Counters[CP_ALL].InstCount);
    // Five patterns and one address. The command without a match is recorded too, while
    // RemoveAllFilters, called on the model directly, neither adds to the history nor clears it.
    EXPECT_EQ(window->FilterHistory().size(), 6);
}

TEST_F(CodeProfileWindowTest, ExcludingAllAndIncludingOneFunction)
{
    // Grouped by files: including a function takes its file back, not the
    // root.
    window->actionCPGroupBySrcFile->setChecked(true);
    // setChecked does not emit triggered, so the handler is called by hand, here and for the other
    // actions below.
    window->OnActionGroupBySrcFileTriggered();
    ASSERT_EQ(ExecuteCommand(CommandId::ProfileExclude, QStringLiteral("*")), 0);
    ASSERT_EQ(ExecuteCommand(CommandId::ProfileInclude, QStringLiteral("prof_leaf")), 0);
    const CCodeProfileNode& root = model->Root();
    EXPECT_TRUE(model->IsExcluded(root, CP_FILTER_LOAD));
    // An excluded root contributes nothing, even though one function below it has been taken back
    // in.
    EXPECT_EQ(root.Counters[CP_FILTERED].FetchCount, 0u);
    const CCodeProfileNode& leaf = Function("prof_leaf");
    EXPECT_FALSE(model->IsExcluded(leaf, CP_FILTER_LOAD));
    EXPECT_GT(leaf.Counters[CP_FILTERED].FetchCount, 0u);
    // The function has fetches, but its share is taken of a program total that is 0 after
    // filtering. The result has to be 0 and not a division by zero.
    EXPECT_FLOAT_EQ(leaf.Counters[CP_FILTERED].LoadPercent, 0.0f);
    EXPECT_TRUE(model->IsExcluded(Function("prof_loop"), CP_FILTER_LOAD));
    const CCodeProfileNode* file = Function("prof_leaf").Parent;
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Kind, int(CP_NODE_FILE));
    EXPECT_FALSE(model->IsExcluded(*file, CP_FILTER_LOAD));
    // With parent-relative load the function's share is of its file's
    // fetches.
    window->actionCPParentRelativeLoad->setChecked(true);
    window->OnActionParentRelativeLoadTriggered();
    // Fetched again after the option changed, since the handler may have renewed the nodes.
    const CCodeProfileNode& relative = Function("prof_leaf");
    EXPECT_FLOAT_EQ(relative.Counters[CP_FILTERED].LoadPercent,
                    float(relative.Counters[CP_FILTERED].FetchCount) * 100.0f
                        / float(relative.Parent->Counters[CP_FILTERED].FetchCount));
    window->actionCPParentRelativeLoad->setChecked(false);
    window->OnActionParentRelativeLoadTriggered();

    // The tree of excluded items lists the top-most ones, and "*" again
    // followed by its inclusion leaves nothing excluded.
    const CCodeProfileNode excluded = model->CollectExcludedNodes(CP_FILTER_LOAD);
    EXPECT_TRUE(excluded.Children.empty()); // the root itself is excluded
    ASSERT_EQ(ExecuteCommand(CommandId::ProfileInclude, QStringLiteral("*")), 0);
    EXPECT_TRUE(model->FilterSet(CP_FILTER_LOAD).Excluded.isEmpty());
    // Three commands have run, yet one filter remains: the final "*" covers everything before it,
    // so the earlier entries are dropped.
    EXPECT_EQ(model->FilterSet(CP_FILTER_LOAD).Filters.size(), 1);

    ASSERT_EQ(ExecuteCommand(CommandId::ProfileExclude, QStringLiteral("prof_t*")), 0);
    const CCodeProfileNode list = model->CollectExcludedNodes(CP_FILTER_LOAD);
    // Grouping by file is still on, but the list holds the function directly and not below its
    // file, because the file itself is not excluded.
    ASSERT_EQ(list.Children.size(), 1u);
    EXPECT_EQ(list.Children.front().Name, QStringLiteral("prof_twice"));
    window->actionCPGroupBySrcFile->setChecked(false);
    window->OnActionGroupBySrcFileTriggered();
}

TEST_F(CodeProfileWindowTest, WindowWithAFilterApplied)
{
    ASSERT_EQ(ExecuteCommand(CommandId::ProfileExclude, QStringLiteral("main")), 0);
    ASSERT_EQ(ExecuteCommand(CommandId::CoverageExclude, QStringLiteral("prof_never")), 0);
    auto* view = window->GetView();
    ASSERT_NE(view, nullptr);
    // The view shows the model through a proxy, so an index of the model must be mapped before the
    // view can use it.
    const QModelIndex leaf = window->MapFromSource(model->IndexOf(Function("prof_leaf")));
    view->expand(leaf);
    view->setCurrentIndex(leaf);
    for (int column = 0; column < 6; ++column)
        view->resizeColumnToContents(column);
    const QString shot = qtest_support::saveScreenshot(window, QStringLiteral("codeprofile"),
                                                       QStringLiteral("window_filtered"));
    EXPECT_FALSE(shot.isEmpty());
    // An excluded item shows an empty cell, not zero: main has no load in column 5 and prof_never
    // no coverage in column 2, where it would otherwise read 0.0%.
    EXPECT_TRUE(model->IndexOf(Function("main")).siblingAtColumn(5).data().toString().isEmpty());
    EXPECT_TRUE(model->IndexOf(Function("prof_never")).siblingAtColumn(2).data().toString().isEmpty());
    EXPECT_TRUE(window->GetStatusText().startsWith(QLatin1String("Code Profile Instruction Count: ")));
    // Profile.Reset resets without a question; the tree keeps its rows.
    ASSERT_EQ(ExecuteCommand(CommandId::ProfileReset), 0);
    EXPECT_EQ(GetTotalFetchCount(), 0u);
    EXPECT_EQ(Function("prof_leaf").Counters[CP_ALL].RunCount, 0u);
    // With no time elapsed the rate is given as 0 and not computed by a division.
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Code Profile Instruction Count: 0 in 0s (0/s)"));
}

TEST_F(CodeProfileWindowTest, CsvExportsReadBackWithAConstantColumnCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* variant;
        int columns;
        const char* mustHave;
    };
    // The expected texts are matched against the joined rows, so the bar after a name marks the
    // end of that field. For instructions any row with two fields will do.
    const Case cases[] = {{"CSV_FUNCS", 7, "prof_leaf|"}, {"CSV_LINES", 8, "profile_main.c|"}, {"CSV_INSTS", 6, "|"}};
    // The export takes the window's filters.
    ASSERT_EQ(ExecuteCommand(CommandId::CoverageExclude, QStringLiteral("prof_never")), 0);
    SrcLocTextHooks hooks;
    hooks.filePath = [](const CSrcLoc& location) { return GetSourceFilePath(location.fileId); };
    hooks.fileText = &CSourceWindow::HeldDocumentText;
    hooks.textOffset = &CSourceWindow::DocumentTextOffset;
    SetSrcLocTextHooks(hooks);
    // The hooks are global. The guard takes them out on every way out of the test, including a
    // failed assertion or the skip below, both of which return early.
    const auto unhook = qScopeGuard([] { SetSrcLocTextHooks({}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const QString path = dir.filePath(QLatin1String(c.variant) + QStringLiteral(".csv"));
        ASSERT_EQ(ExecuteCommand(CommandId::ProfileExportCSV, path, QLatin1String(c.variant), QStringLiteral("0")), 0)
            << GetCommandErrorText(CommandId::ProfileExportCSV).toStdString();
        const QStringList rows = CsvFieldCounts(path);
        if (rows.isEmpty())
            GTEST_SKIP() << "python3 not installed";
        ASSERT_GT(rows.size(), 3);
        bool found = false;
        for (const QString& row : rows) {
            // The text before the first space is the field count, and the heading row is held to
            // it too. A field broken over two lines would give a row without a leading number,
            // read as 0, and fail.
            EXPECT_EQ(row.section(QLatin1Char(' '), 0, 0).toInt(), c.columns) << row.toStdString();
            found = found || row.contains(QLatin1String(c.mustHave));
        }
        EXPECT_TRUE(found);
        if (QLatin1String(c.variant) == QLatin1String("CSV_LINES")) {
            // The Content column holds the line's text as the source file
            // has it (the texts come from the source window's documents,
            // as the program's services give them).
            QFile source(qtest_support::sourceDir() + QStringLiteral("/firmware/src/profile_main.c"));
            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
            // Carriage returns are dropped so that the comparison also holds for a checkout with
            // Windows line endings.
            const QStringList sourceLines = QString::fromUtf8(source.readAll()).remove(QLatin1Char('\r')).split('\n');
            int compared = 0;
            // The leading space is the one after the field count, so only rows whose first field
            // is exactly this file name are taken.
            for (const QString& row : rows.filter(QStringLiteral(" profile_main.c|"))) {
                const int line = row.section(QLatin1Char('|'), 1, 1).toInt();
                ASSERT_GE(line, 1) << row.toStdString();
                // Line numbers start at 1 and the list at 0. A number beyond the end yields an
                // empty text instead of an access out of range.
                const QString expected = sourceLines.value(line - 1);
                // A bar in the source text would be taken for a field separator when the joined
                // row is split, so such lines are left out.
                if (expected.contains(QLatin1Char('|')))
                    continue;
                EXPECT_EQ(row.section(QLatin1Char('|'), 2, 2), expected) << row.toStdString();
                // Blank lines are compared but not counted, so the check after the loop proves
                // that real text was matched.
                compared += expected.trimmed().isEmpty() ? 0 : 1;
            }
            EXPECT_GT(compared, 3);
        }
        if (QLatin1String(c.variant) == QLatin1String("CSV_FUNCS")) {
            const QString never = rows.filter(QStringLiteral("prof_never|")).value(0);
            // An excluded function keeps its row, with all six values at 0.
            EXPECT_TRUE(never.startsWith(QLatin1String("7 prof_never|0|0|0|0|0|0"))) << never.toStdString();
            const QString leaf = rows.filter(QStringLiteral(" prof_leaf|")).value(0);
            // Section 5, counted from 0, is the sixth field: the number of runs.
            EXPECT_EQ(leaf.section(QLatin1Char('|'), 5, 5), QStringLiteral("1000")) << leaf.toStdString();
        }
    }
    // A file that cannot be written is a failure, with nothing left behind.
    const QString bad = dir.filePath(QStringLiteral("missing/dir/out.csv"));
    // The export does not create missing directories.
    EXPECT_EQ(ExecuteCommand(CommandId::ProfileExportCSV, bad, QStringLiteral("CSV_FUNCS"), QStringLiteral("0")), -1);
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(CodeProfileWindowTest, TextReportHasTheTablesAndTotals)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    // The last argument is a comma-separated list of functions that limits the report to them.
    ASSERT_EQ(ExecuteCommand(CommandId::ProfileExport, path, QStringLiteral("0"), QStringLiteral("prof_leaf,prof_never")),
              0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only line feeds are split off, so a carriage return would stay on the line and break the
    // exact comparisons.
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 20);
    EXPECT_EQ(lines[0], QStringLiteral("Quelt Code Profile Report"));
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("Application:   ")));
    const int coverage = int(lines.indexOf(QStringLiteral("Code Coverage Summary")));
    ASSERT_GE(coverage, 0);
    // Each of the three cells is 45 wide: 15 letters and 30 spaces, then twice 16 spaces, 12
    // letters and 17 spaces. The dashes below follow the same widths.
    EXPECT_EQ(lines[coverage + 2], QStringLiteral("Module/Function") + QString(30, QLatin1Char(' ')) + QStringLiteral("|")
                                       + QString(16, QLatin1Char(' ')) + QStringLiteral("Source Lines")
                                       + QString(17, QLatin1Char(' ')) + QStringLiteral("|")
                                       + QString(16, QLatin1Char(' ')) + QStringLiteral("Instructions")
                                       + QString(17, QLatin1Char(' ')));
    const QString dashes = QString(45, QLatin1Char('-'));
    EXPECT_EQ(lines[coverage + 3], dashes + QLatin1Char('+') + dashes + QLatin1Char('+') + dashes);
    // Only the two selected functions, then the totals.
    const QString leafRow = lines[coverage + 4];
    // Two spaces of indent, nine letters and 34 spaces fill the 45 of the first cell.
    EXPECT_TRUE(leafRow.startsWith(QLatin1String("  prof_leaf") + QString(34, QLatin1Char(' ')) + QLatin1Char('|')))
        << leafRow.toStdString();
    EXPECT_TRUE(leafRow.endsWith(QStringLiteral("100.0%"))) << leafRow.toStdString();
    // The last cell is two short of 45, since the row ends at the percent sign with no padding
    // after it.
    EXPECT_EQ(leafRow.size(), 45 + 1 + 45 + 1 + 43);
    EXPECT_TRUE(lines[coverage + 5].startsWith(QLatin1String("  prof_never")));
    EXPECT_EQ(lines[coverage + 6], lines[coverage + 3]);
    EXPECT_TRUE(lines[coverage + 7].startsWith(QLatin1String("  Total")));
    const int profile = int(lines.indexOf(QStringLiteral("Code Profile Summary")));
    ASSERT_GT(profile, coverage);
    const QString runRow = lines[profile + 4];
    // The cell is 30 wide: 23 spaces, five characters for the number and two spaces. The report
    // groups thousands with a plain space, unlike the tree.
    EXPECT_TRUE(runRow.contains(QLatin1Char('|') + QString(23, QLatin1Char(' ')) + QStringLiteral("1 000  |")))
        << runRow.toStdString();
}

TEST_F(CodeProfileWindowTest, ExportDialogProposesAFileAndRunsTheCommand)
{
    QTemporaryDir dir;
    CCodeProfileExportDialog dialog(window);
    dialog.editBoxFile->setText(dir.filePath(QStringLiteral("out.txt")));
    // Changing the format is enough to exchange the extension of the proposed file, with no
    // further call.
    dialog.radioButtonFormatCSV->setChecked(true);
    EXPECT_EQ(dialog.editBoxFile->text(), dir.filePath(QStringLiteral("out.csv")));
    EXPECT_TRUE(dialog.groupBoxCSVOptions->isEnabled());
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"/tmp/a.b/c", "/tmp/a.csv"}, {"/tmp/name", "/tmp/name.csv"}, {"/tmp/x.txt", "/tmp/x.csv"}};
    for (const Case& c : cases) {
        dialog.editBoxFile->setText(QLatin1String(c.in));
        // The format is already CSV here, so no button changes and the handler is called directly.
        dialog.OnOutputFormatChanged();
        EXPECT_EQ(dialog.editBoxFile->text(), QLatin1String(c.out)) << c.in;
    }
    dialog.editBoxFile->setText(dir.filePath(QStringLiteral("out.csv")));
    dialog.radioButtonSelectedFuncs->setChecked(true);
    dialog.ValidateInput();
    // Exporting selected functions with none ticked would have nothing to write, so the dialog
    // cannot be accepted.
    EXPECT_FALSE(dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    // 2 is Qt's checked state. The dialog has its own model to tick functions in, reached through
    // the dialog and not through the window.
    dialog.GetDataModel()->SetNodeCheckState(*ProfileChild(dialog.GetDataModel()->Root(), QStringLiteral("prof_leaf")),
                                             2);
    dialog.ValidateInput();
    EXPECT_TRUE(dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(dialog.GetSelectedItemNames(), QStringList{QStringLiteral("prof_leaf")});
    dialog.show();
    dialog.editBoxFile->setText(dir.filePath(QStringLiteral("out.csv")));
    dialog.treeView->expandAll();
    // The whole tree pane shows, not one row of it.
    EXPECT_GE(dialog.frameTreeView->height(), dialog.treeView->minimumHeight());
    const QString shot = qtest_support::saveScreenshot(&dialog, QStringLiteral("codeprofile"),
                                                       QStringLiteral("export_dialog"));
    EXPECT_FALSE(shot.isEmpty());
    // Accepting runs the export at once, without the dialog having been executed modally, so the
    // file can be checked on the next line.
    dialog.accept();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out.csv"))));
    const QStringList rows = CsvFieldCounts(dir.filePath(QStringLiteral("out.csv")));
    if (!rows.isEmpty()) {
        // The heading and the one ticked function.
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[1].startsWith(QLatin1String("7 prof_leaf|")));
    }
}

TEST_F(CodeProfileWindowTest, ExcludeWithoutPatternAsksAndRunsBothCommands)
{
    // The hook answers in place of a user. An assertion that fails inside it leaves only the
    // lambda, not the test.
    SetDialogAnswerHook([](CDialog& dialog) {
        auto* filter = qobject_cast<CCodeProfileFilterDialog*>(&dialog);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->windowTitle(), QStringLiteral("Exclude Items"));
        EXPECT_TRUE(filter->checkBoxLoad->isChecked());
        EXPECT_EQ(filter->checkBoxCoverage->text(), QStringLiteral("Exclude from Code Coverage"));
        filter->editBoxFilter->setText(QStringLiteral("prof_twice"));
        // The coverage box is left as it is. That both exclusions take effect below shows that it
        // starts ticked as well.
        filter->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(ExecuteCommandWithList(CommandId::ProfileExclude, {}), 0);
    EXPECT_TRUE(model->IsExcluded(Function("prof_twice"), CP_FILTER_LOAD));
    EXPECT_TRUE(model->IsExcluded(Function("prof_twice"), CP_FILTER_COVERAGE));
    // One confirmed dialog leaves two history entries, the load command before the coverage
    // command.
    ASSERT_EQ(window->FilterHistory().size(), 2);
    EXPECT_TRUE(window->FilterHistory()[0].startsWith(QLatin1String("Profile.Exclude")));
    EXPECT_TRUE(window->FilterHistory()[1].startsWith(QLatin1String("Coverage.Exclude")));

    // Cancelled: no command runs.
    SetDialogAnswerHook([](CDialog& dialog) { dialog.reject(); });
    // Cancelling is not an error: the command returns 0 and the history keeps its length.
    EXPECT_EQ(ExecuteCommandWithList(CommandId::CoverageInclude, {}), 0);
    EXPECT_EQ(window->FilterHistory().size(), 2);

    // The list of filters, and the empty list.
    CCodeProfileFilterDialog show;
    show.SetMode(CCodeProfileFilterDialog::MODE_SHOW);
    show.Initialize(QString());
    EXPECT_EQ(show.textEditFilterHistory->toPlainText(), QStringLiteral("No filter commands executed"));
    // An empty list is shown as a row with a text, which the filters set below replace.
    EXPECT_EQ(show.treeViewLoadFilters->model()->index(0, 0).data().toString(), QStringLiteral("No filters set"));
    show.SetHistory(window->FilterHistory());
    show.SetLoadFilters(model->CollectExcludedNodes(CP_FILTER_LOAD));
    EXPECT_EQ(show.treeViewLoadFilters->model()->index(0, 0).data().toString(), QStringLiteral("prof_twice"));
}

} // namespace

#endif
