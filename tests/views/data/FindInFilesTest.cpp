// Find in files and quick find: the patterns (literal, whole word, case,
// shell wildcards), steps through the documents of a scope with their wrap,
// find all over the firmware sources against grep, a large search that is
// cancelled, the hand-over of a search's batches, the results window's lines
// and navigation, the dialog's stored settings and history, and the quick
// find popup in Text mode.
#include "foundation/AppSettings.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/views/source/SourceViewTestSupport.h"
#include "ui/CStatusBar.h"
#include "views/data/CFindReplaceDialog.h"
#include "views/data/CFindResultsWindow.h"
#include "views/data/CQuickFindWidget.h"
#include "views/data/SourceFindSteps.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <algorithm>

namespace {

using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

// A fresh dialog and results window per test, no stored settings.
class FindInFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        delete CFindReplaceDialog::ExistingInstance();
        delete CFindResultsWindow::ExistingInstance();
    }
    void TearDown() override
    {
        delete CFindReplaceDialog::ExistingInstance();
        delete CFindResultsWindow::ExistingInstance();
        ClearAppSettings();
    }

    // Documents held in memory, by path, for the dialog of the test.
    void UseDocuments(const QHash<QString, QStringList>& documents)
    {
        CFindReplaceDialog::Instance()->SetRowsSource([documents](const QString& path, bool) {
            return documents.value(path, QStringList{QString()});
        });
    }

    // Runs find all and waits for its end; the number of matches.
    static int RunFindAll(CFindReplaceDialog* dialog, bool* cancelled = nullptr)
    {
        QSignalSpy finished(dialog, &CFindReplaceDialog::FindAllFinished);
        dialog->FindAll();
        if (finished.isEmpty() && !finished.wait(qtest_support::WaitLimitMs(60000)))
            return -1;
        if (cancelled)
            *cancelled = finished.at(0).at(1).toBool();
        return finished.at(0).at(0).toInt();
    }

    static QStringList ResultsText()
    {
        return CFindResultsWindow::Instance()->ui.textEditor->toPlainText().split(QLatin1Char('\n'));
    }
};

QList<QPoint> AllMatches(const QString& text, const FindOptions& options, const QString& row)
{
    QList<FindResult> results;
    FindAllInRows(QStringLiteral("f"), {row}, {}, BuildFindPattern(text, options), &results);
    QList<QPoint> matches; // (column, length)
    for (const FindResult& r : results)
        matches.append(QPoint(r.position.x(), r.length));
    return matches;
}

TEST_F(FindInFiles, PatternsMatchLiteralWordCaseAndWildcardText)
{
    const FindOptions plain;
    const FindOptions word{false, true, false, false};
    const FindOptions exact{true, false, false, false};
    const FindOptions wild{false, false, true, false};
    const FindOptions wildWord{false, true, true, false};
    const struct {
        const char* text;
        FindOptions options;
        const char* row;
        QList<QPoint> expected;
    } cases[] = {
        // Overlapping matches, each from the last start + 1.
        {"aa", plain, "aaaa", {{0, 2}, {1, 2}, {2, 2}}},
        {"in", word, "init in x_in in", {{5, 2}, {13, 2}}},
        {"a.b", plain, "axb a.b", {{4, 3}}},
        {"Foo", plain, "foo FOO", {{0, 3}, {4, 3}}},
        {"Foo", exact, "foo FOO", {}},
        // The star takes the longest run up to the last second letter.
        {"a*b", wild, "xaxbyb", {{1, 5}}},
        {"a*b", wild, "ab ab", {{0, 5}, {3, 2}}},
        {"a?b", wild, "axb ab", {{0, 3}}},
        {"[xy]z", wild, "az yz xz", {{3, 2}, {6, 2}}},
        {"a\\*", wild, "ab a*", {{3, 2}}},
        {"[ab", wild, "[ab ab", {}},
        // Whole word has no effect on a wildcard.
        {"in", wildWord, "init", {{0, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllMatches(QString::fromLatin1(c.text), c.options, QString::fromLatin1(c.row)), c.expected)
            << c.text << " in " << c.row;
}

TEST_F(FindInFiles, StepsGoThroughTheScopeAndWrapAround)
{
    const QString a = QStringLiteral("/doc/a.c");
    const QString b = QStringLiteral("/doc/b.c");
    UseDocuments({{a, {QStringLiteral("x foo"), QStringLiteral("foo foo")}}, {b, {QStringLiteral("bar"), QStringLiteral("foo")}}});
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->SetProjectFilePaths({a, b, a});
    EXPECT_EQ(dialog->GetProjectFilePaths(), QStringList({a, b}));
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
    QSignalSpy found(dialog, &CFindReplaceDialog::MatchFound);
    const struct {
        const char* path;
        QPoint from;
        bool backward;
        const char* expectedPath;
        QPoint expected;
    } cases[] = {
        {"/doc/a.c", {0, 0}, false, "/doc/a.c", {2, 0}},
        {"/doc/a.c", {3, 0}, false, "/doc/a.c", {0, 1}},
        {"/doc/a.c", {1, 1}, false, "/doc/a.c", {4, 1}},
        // Past the last match of a file: the next file; past the last file: the first.
        {"/doc/a.c", {5, 1}, false, "/doc/b.c", {0, 1}},
        {"/doc/b.c", {1, 1}, false, "/doc/a.c", {2, 0}},
        // Backward: only matches starting before the column, then the rows
        // above, then the end of the next file of the list.
        {"/doc/a.c", {4, 1}, true, "/doc/a.c", {0, 1}},
        {"/doc/a.c", {0, 1}, true, "/doc/a.c", {2, 0}},
        {"/doc/a.c", {2, 0}, true, "/doc/b.c", {0, 1}},
    };
    for (const auto& c : cases) {
        found.clear();
        dialog->SetSearchBackward(c.backward);
        dialog->FindInDocument(QStringLiteral("foo"), QString::fromLatin1(c.path), c.from);
        ASSERT_EQ(found.count(), 1) << c.path << " " << c.from.x() << "," << c.from.y();
        EXPECT_EQ(found.at(0).at(0).toString(), QString::fromLatin1(c.expectedPath));
        EXPECT_EQ(found.at(0).at(1).toPoint(), c.expected) << c.from.x() << "," << c.from.y() << " " << c.backward;
        EXPECT_EQ(found.at(0).at(2).toInt(), 3);
    }
    dialog->SetSearchBackward(false);

    // One file only: from after its last match, its first one.
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT);
    dialog->SetCurrentDocument(a);
    found.clear();
    dialog->FindInDocument(QStringLiteral("foo"), a, QPoint(7, 1));
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(1).toPoint(), QPoint(2, 0));

    // No match anywhere: the status text names the search text.
    found.clear();
    dialog->FindInDocument(QStringLiteral("zzz"), a, QPoint(0, 0));
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(CStatusBar::Instance()->statusMessage, QStringLiteral("No occurence of \"zzz\" found."));
    // Each text searched once is listed once, newest first.
    dialog->FindInDocument(QStringLiteral("foo"), a, QPoint(0, 0));
    EXPECT_EQ(dialog->GetRunHistory(), QStringList({QStringLiteral("foo"), QStringLiteral("zzz")}));
    QStringList listed;
    for (int i = 0; i < dialog->ui.comboBoxFindWhat->count(); ++i)
        listed.append(dialog->ui.comboBoxFindWhat->itemText(i));
    EXPECT_EQ(listed, QStringList({QStringLiteral("zzz"), QStringLiteral("foo")}));
}

// (file, line, column) of every whole-word, case-sensitive match as grep
// gives them, columns from its byte offsets.
QSet<QString> GrepWordMatches(const QStringList& files, const QString& word)
{
    int code = 0;
    QStringList args{QStringLiteral("-n"), QStringLiteral("-o"), QStringLiteral("-b"), QStringLiteral("-w"),
                     QStringLiteral("-H"), QStringLiteral("--"), word};
    const QString out = qtest_support::runTool(QStringLiteral("grep"), args + files, &code);
    QHash<QString, QList<int>> lineStarts;
    for (const QString& file : files) {
        QList<int> starts{0};
        const QByteArray bytes = source_view_test::ReadBytes(file);
        for (int i = 0; i < bytes.size(); ++i) {
            if (bytes.at(i) == '\n')
                starts.append(i + 1);
        }
        lineStarts.insert(file, starts);
    }
    QSet<QString> matches;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() < 4)
            continue;
        const int number = parts.at(1).toInt();
        const int column = parts.at(2).toInt() - lineStarts.value(parts.at(0)).value(number - 1);
        matches.insert(parts.at(0) + QLatin1Char(':') + QString::number(number) + QLatin1Char(':')
                       + QString::number(column));
    }
    return matches;
}

TEST_F(FindInFiles, FindAllOverTheFirmwareSourcesAgreesWithGrep)
{
    QUELT_REQUIRE_TOOL(grep, "grep");
    QDir dir(qtest_support::sourceDir() + QStringLiteral("/firmware/src"));
    QStringList files;
    for (const QString& name : dir.entryList({QStringLiteral("*.c"), QStringLiteral("*.h")}, QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    ASSERT_GT(files.size(), 5);
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->SetProjectFilePaths(files);
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
    dialog->SetSearchOptions({true, true, false, false});
    for (const char* word : {"int", "uint32_t", "return", "g_counter", "i", "volatile"}) {
        dialog->SetFindWhatText(QString::fromLatin1(word));
        const int count = RunFindAll(dialog);
        QSet<QString> ours;
        for (const FindResult& r : CFindResultsWindow::Instance()->GetResults())
            ours.insert(r.path + QLatin1Char(':') + QString::number(r.lineNumber) + QLatin1Char(':')
                        + QString::number(r.position.x()));
        const QSet<QString> expected = GrepWordMatches(files, QString::fromLatin1(word));
        EXPECT_FALSE(expected.isEmpty()) << word;
        EXPECT_EQ(ours, expected) << word;
        EXPECT_EQ(count, expected.size()) << word;
        EXPECT_EQ(ResultsText().last(), QStringLiteral("Matching Lines: ") + QString::number(count));
    }
}

TEST_F(FindInFiles, ResultLinesNavigationAndTitle)
{
    const QString a = QStringLiteral("/src/dir/startup.c");
    const QString b = QStringLiteral("C:\\work\\main.c");
    UseDocuments({{a, {QStringLiteral("int count;"), QStringLiteral("  count = aaaa;")}},
                  {b, {QStringLiteral("x"), QStringLiteral("return count;")}}});
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->SetProjectFilePaths({a, b});
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
    dialog->SetSearchOptions({false, true, false, false});
    dialog->ui.checkBoxShowFilePaths->setChecked(false);
    dialog->SetFindWhatText(QStringLiteral("\"count\""));
    // A search text in double quotes: the title drops them.
    ASSERT_EQ(RunFindAll(dialog), 0);
    EXPECT_EQ(ResultsText(), QStringList({QStringLiteral("Find all 'count', Whole Word, Current Project"),
                                          QStringLiteral("Matching Lines: 0")}));
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    EXPECT_FALSE(results->ui.actionFindResultsShow->isEnabled());
    QSignalSpy shown(results, &CFindResultsWindow::MatchSelected);
    results->SelectNextResult();
    results->SelectPreviousResult();
    EXPECT_EQ(shown.count(), 0);

    dialog->SetFindWhatText(QStringLiteral("count"));
    ASSERT_EQ(RunFindAll(dialog), 3);
    // File names only: the part after the last slash or backslash.
    EXPECT_EQ(ResultsText(), QStringList({QStringLiteral("Find all 'count', Whole Word, Current Project"),
                                          QStringLiteral("  startup.c(1): int count;"),
                                          QStringLiteral("  startup.c(2):   count = aaaa;"),
                                          QStringLiteral("  main.c(2): return count;"),
                                          QStringLiteral("Matching Lines: 3")}));
    // The first result is current but not shown until asked for.
    EXPECT_EQ(results->GetCurrentResultIndex(), 0);
    EXPECT_TRUE(results->ui.actionFindResultsShow->isEnabled());
    EXPECT_EQ(shown.count(), 0);
    results->SelectPreviousResult();
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toString(), b);
    EXPECT_EQ(shown.at(0).at(1).toPoint(), QPoint(7, 1));
    results->SelectNextResult();
    EXPECT_EQ(shown.at(1).at(0).toString(), a);
    EXPECT_EQ(shown.at(1).at(1).toPoint(), QPoint(4, 0));
    // Return on a result line shows it.
    results->SelectNextResult();
    QTest::keyClick(results->ui.textEditor, Qt::Key_Return);
    ASSERT_EQ(shown.count(), 4);
    EXPECT_EQ(shown.at(3).at(1).toPoint(), QPoint(2, 1));

    // With file paths, the whole path as the scope gave it; overlapping
    // matches each give a line.
    dialog->ui.checkBoxShowFilePaths->setChecked(true);
    dialog->SetSearchOptions({false, false, false, false});
    dialog->SetFindWhatText(QStringLiteral("aa"));
    ASSERT_EQ(RunFindAll(dialog), 3);
    EXPECT_EQ(ResultsText().at(1), QStringLiteral("  /src/dir/startup.c(2):   count = aaaa;"));
    results->resize(640, 200);
    qtest_support::saveScreenshot(results, QStringLiteral("find"), QStringLiteral("find_results"));
}

TEST_F(FindInFiles, AFindAllOverThousandsOfFilesCanBeCancelled)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QStringList files;
    QByteArray text;
    for (int line = 0; line < 200; ++line)
        text += "static int value_" + QByteArray::number(line) + " = compute(value, 42); // needle here\n";
    for (int i = 0; i < 2000; ++i)
        files.append(WriteBytes(temp.filePath(QStringLiteral("gen/file%1.c").arg(i)), text));
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->SetProjectFilePaths(files);
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
    dialog->SetFindWhatText(QStringLiteral("needle"));
    QSignalSpy finished(dialog, &CFindReplaceDialog::FindAllFinished);
    dialog->FindAll();
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    // Escape in the results window while the search runs cancels it.
    ASSERT_TRUE(results->IsEscapeKeyOpActive());
    results->CancelOperation();
    ASSERT_TRUE(finished.wait(qtest_support::WaitLimitMs(60000)));
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_LT(finished.at(0).at(0).toInt(), 2000 * 200);
    EXPECT_TRUE(ResultsText().last().startsWith(QStringLiteral("Search cancelled after ")));
    EXPECT_FALSE(results->IsEscapeKeyOpActive());
}

TEST_F(FindInFiles, ManyResultsAreListedWhileTheEventLoopRuns)
{
    // 30,000 matching lines: the window lists them in slices with the event
    // loop running between them, and a new search that clears the window
    // meanwhile ends the old listing without its count line.
    QHash<QString, QStringList> documents;
    QStringList paths;
    for (int d = 0; d < 30; ++d) {
        QStringList rows;
        for (int r = 0; r < 1000; ++r)
            rows << QStringLiteral("needle %1 %2").arg(d).arg(r);
        paths << QStringLiteral("/gen/f%1.c").arg(d);
        documents.insert(paths.last(), rows);
    }
    documents.insert(QStringLiteral("/gen/other.c"), {QStringLiteral("haystack")});
    paths << QStringLiteral("/gen/other.c");
    UseDocuments(documents);
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->SetProjectFilePaths(paths);
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
    dialog->ui.checkBoxShowFilePaths->setChecked(true);
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    QPlainTextEdit* editor = results->ui.textEditor;

    // Ticks of the event loop see the window part-filled.
    QList<int> seen;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { seen << editor->document()->blockCount(); });
    ticker.start();
    dialog->SetFindWhatText(QStringLiteral("needle"));
    ASSERT_EQ(RunFindAll(dialog), 30000);
    ticker.stop();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int blocks) { return blocks > 1 && blocks < 30002; }));
    const QStringList lines = ResultsText();
    ASSERT_EQ(lines.size(), 30002);
    EXPECT_EQ(lines.at(1), QStringLiteral("  /gen/f0.c(1): needle 0 0"));
    EXPECT_EQ(lines.at(20001), QStringLiteral("  /gen/f20.c(1): needle 20 0"));
    EXPECT_EQ(lines.last(), QStringLiteral("Matching Lines: 30000"));
    EXPECT_EQ(results->GetCurrentResultIndex(), 0);

    // A second search while the first is still being listed.
    QSignalSpy finished(dialog, &CFindReplaceDialog::FindAllFinished);
    bool second = false;
    QTimer starter;
    starter.setInterval(0);
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (second || editor->document()->blockCount() <= 1)
            return;
        second = true;
        starter.stop();
        EXPECT_TRUE(finished.isEmpty()) << "the first search was listed in one go";
        dialog->SetFindWhatText(QStringLiteral("haystack"));
        dialog->FindAll();
    });
    dialog->FindAll();
    starter.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, qtest_support::WaitLimitMs(60000)));
    EXPECT_TRUE(second);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 30000);
    EXPECT_EQ(finished.at(1).at(0).toInt(), 1);
    const QStringList after = ResultsText();
    ASSERT_EQ(after.size(), 3);
    EXPECT_TRUE(after.at(0).startsWith(QStringLiteral("Find all 'haystack'"))) << after.at(0).toStdString();
    EXPECT_EQ(after.mid(1), QStringList({QStringLiteral("  /gen/other.c(1): haystack"),
                                         QStringLiteral("Matching Lines: 1")}));
}

TEST_F(FindInFiles, AFindAllHandsEveryBatchOverOnceAndInOrder)
{
    // The worker usually queues many batches before the user-interface thread
    // takes the first; none may be lost, doubled or reordered.
    const int count = 1000;
    QList<CFindAllSearch::Document> documents;
    for (int i = 0; i < count; ++i)
        documents.append({QStringLiteral("doc%1.c").arg(i), true,
                          {QStringLiteral("int a;"), QStringLiteral("needle %1").arg(i)}, {}});
    CFindAllSearch search(documents, BuildFindPattern(QStringLiteral("needle"), {}), 4);
    QList<int> progress;
    QObject::connect(&search, &CFindAllSearch::Progress, &search, [&](int done, int total) {
        EXPECT_EQ(total, count);
        progress.append(done);
    });
    QSignalSpy finished(&search, &CFindAllSearch::Finished);
    search.Start();
    ASSERT_TRUE(finished.wait(qtest_support::WaitLimitMs(60000)));
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(search.IsRunning());
    ASSERT_EQ(progress.size(), 100);
    for (int i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress.at(i), (i + 1) * 10);
    ASSERT_EQ(search.Results().size(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(search.Results().at(i).path, documents.at(i).path);
        EXPECT_EQ(search.Results().at(i).lineNumber, 2);
    }
}

TEST_F(FindInFiles, TheDialogKeepsItsOptionsAndRunsFindAllOnReturn)
{
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    // Defaults: both panels closed, file paths shown, the rest off.
    EXPECT_FALSE(dialog->AreFindOptionsVisible());
    EXPECT_FALSE(dialog->AreResultOptionsVisible());
    EXPECT_TRUE(dialog->ui.checkBoxShowFilePaths->isChecked());
    EXPECT_FALSE(dialog->ui.checkBoxMatchCase->isChecked());
    EXPECT_EQ(dialog->ui.comboBoxLookIn->currentText(), QStringLiteral("Current Document"));

    const QString a = QStringLiteral("/doc/a.c");
    UseDocuments({{a, {QStringLiteral("alpha beta")}}});
    dialog->SetCurrentDocument(a);
    dialog->ShowDialog();
    QTest::mouseClick(dialog->ui.buttonFindOptions, Qt::LeftButton);
    QTest::mouseClick(dialog->ui.buttonResultOptions, Qt::LeftButton);
    EXPECT_TRUE(dialog->ui.frameFindOptions->isVisible());
    dialog->ui.checkBoxMatchWholeWord->setChecked(true);
    dialog->ui.comboBoxFindWhat->setEditText(QStringLiteral("beta"));
    EXPECT_EQ(dialog->GetFindWhatText(), QStringLiteral("beta"));
    qtest_support::saveScreenshot(dialog, QStringLiteral("find"), QStringLiteral("find_in_files_dialog"));

    QSignalSpy finished(dialog, &CFindReplaceDialog::FindAllFinished);
    QTest::keyClick(dialog->ui.comboBoxFindWhat->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);

    // Stored at destruction, read back by the next dialog.
    delete dialog;
    CFindReplaceDialog* again = CFindReplaceDialog::Instance();
    EXPECT_TRUE(again->AreFindOptionsVisible());
    EXPECT_TRUE(again->ui.checkBoxMatchWholeWord->isChecked());
    EXPECT_EQ(again->GetFindWhatText(), QStringLiteral("beta"));
    EXPECT_EQ(again->ui.comboBoxFindWhat->itemText(0), QStringLiteral("beta"));
}

// ---------------------------------------------------------------- quick find

class QuickFind : public FindInFiles {
protected:
    void SetUp() override
    {
        FindInFiles::SetUp();
        ASSERT_TRUE(temp.isValid());
        path = WriteBytes(temp.filePath(QStringLiteral("quick.c")),
                          "int a_b;\n"
                          "    aaa = axb;\n"
                          "int main(void)\n"
                          "{\n"
                          "    return a.b + aa;\n"
                          "}\n");
        scope.window->Open(path);
        scope.window->show();
        ConnectSourceWindowFindSteps(scope.window);
    }
    void TearDown() override
    {
        delete CQuickFindWidget::LiveInstance();
        FindInFiles::TearDown();
    }
    CQuickFindWidget* Open(int mode, QPoint caret = QPoint(0, 0))
    {
        auto* popup = new CQuickFindWidget(mode);
        popup->anchor = scope.window->GetTextEditor();
        popup->SetCaretAtOpening(caret);
        popup->show();
        return popup;
    }
    QTemporaryDir temp;
    QString path;
    SourceWindowScope scope;
};

TEST_F(QuickFind, TextModeListsEachOccurrenceAndPreviewsTheCurrentOne)
{
    CQuickFindWidget* popup = Open(QUICK_FIND_TEXT, QPoint(0, 2));
    EXPECT_EQ(popup->ui.labelTitle->text(), QStringLiteral("Find Text"));
    EXPECT_EQ(popup->ui.labelMatchInfo->text(), QStringLiteral("No Matches"));
    QSignalSpy selected(popup, &CQuickFindWidget::MatchSelected);
    QTest::keyClicks(popup->ui.lineEdit, QStringLiteral("aa"));
    // "aaa" holds two overlapping occurrences, "aa" one.
    EXPECT_EQ(popup->GetMatchTexts(),
              QStringList({QStringLiteral("aaa = axb;"), QStringLiteral("aaa = axb;"), QStringLiteral("return a.b + aa;")}));
    // The first occurrence at or after the caret where the popup opened.
    EXPECT_EQ(popup->GetCurrentRow(), 2);
    EXPECT_EQ(popup->ui.labelMatchInfo->text(), QStringLiteral("3 of 3"));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(1).toPoint(), QPoint(17, 4));
    EXPECT_EQ(selected.last().at(2).toInt(), 2);
    // Next wraps to the first row, previous back to the last; Down in the
    // line edit moves the list.
    popup->OnButtonFindNextPressed();
    EXPECT_EQ(popup->GetCurrentRow(), 0);
    EXPECT_EQ(selected.last().at(1).toPoint(), QPoint(4, 1));
    QTest::keyClick(popup->ui.lineEdit, Qt::Key_Down);
    EXPECT_EQ(popup->GetCurrentRow(), 1);
    EXPECT_EQ(selected.last().at(1).toPoint(), QPoint(5, 1));
    popup->OnButtonFindPrevPressed();
    popup->OnButtonFindPrevPressed();
    EXPECT_EQ(popup->GetCurrentRow(), 2);
    // The source window's F3 steps through the popup's matches.
    scope.window->ui.actionSrcFindNext->trigger();
    EXPECT_EQ(popup->GetCurrentRow(), 0);

    popup->ui.buttonShowMatches->setChecked(true);
    popup->ui.buttonShowCurrentMatch->setChecked(true);
    popup->resize(360, 420);
    qtest_support::saveScreenshot(popup, QStringLiteral("find"), QStringLiteral("quick_find_text"));

    // Whole word: "aa" alone, not inside "aaa".
    popup->ui.buttonMatchWord->setChecked(true);
    EXPECT_EQ(popup->GetMatchTexts(), QStringList({QStringLiteral("return a.b + aa;")}));
    // Escape puts the caret back where it was.
    selected.clear();
    QTest::keyClick(popup->ui.lineEdit, Qt::Key_Escape);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(1).toPoint(), QPoint(0, 2));
    EXPECT_EQ(selected.at(0).at(2).toInt(), 0);
}

TEST_F(QuickFind, AcceptingATextSearchHandsItToFindNext)
{
    CQuickFindWidget* popup = Open(QUICK_FIND_TEXT);
    QTest::keyClicks(popup->ui.lineEdit, QStringLiteral("a.b"));
    // A literal dot: "a_b" and "axb" do not match.
    EXPECT_EQ(popup->GetMatchTexts(), QStringList({QStringLiteral("return a.b + aa;")}));
    QTest::keyClick(popup->ui.lineEdit, Qt::Key_Return);
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    EXPECT_EQ(dialog->GetFindWhatText(), QStringLiteral("a.b"));
    EXPECT_EQ(dialog->GetLookIn(), CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT);
    // F3 in the source window now finds the same text from the caret.
    QTRY_VERIFY(CQuickFindWidget::LiveInstance() == nullptr);
    scope.window->SetCursorTextPos(QPoint(0, 0));
    scope.window->ui.actionSrcFindNext->trigger();
    EXPECT_EQ(scope.window->GetTextEditor()->GetSelectedText(), QStringLiteral("a.b"));
    EXPECT_EQ(scope.window->GetCursorTextPos(), QPoint(14, 4));
    // Shift+F3 from there goes back to the same match, F3 past the last
    // wraps to it again; a text that is nowhere says so.
    scope.window->ui.actionSrcFindPrev->trigger();
    EXPECT_EQ(scope.window->GetCursorTextPos(), QPoint(14, 4));
    dialog->SetFindWhatText(QStringLiteral("nowhere"));
    scope.window->ui.actionSrcFindNext->trigger();
    EXPECT_EQ(CStatusBar::Instance()->statusMessage, QStringLiteral("No occurence of \"nowhere\" found."));
}

TEST_F(QuickFind, SourceFileNamesShowTheirFolderOnlyWhenTwinned)
{
    CQuickFindWidget* popup = Open(QUICK_FIND_SOURCE_FILE);
    popup->SetSourceFiles({QStringLiteral("/p/b/util.h"), QStringLiteral("/p/main.c"), QStringLiteral("/p/a/util.h"),
                           QStringLiteral("/p/Zeta.c"), QStringLiteral("/p/alpha.c")});
    popup->UpdateSearch();
    EXPECT_EQ(popup->ui.labelTitle->text(), QStringLiteral("Find Source File"));
    // Every name in the lower-cased order while nothing is typed; twins in
    // the reverse of their given order.
    EXPECT_EQ(popup->GetMatchTexts(),
              QStringList({QStringLiteral("alpha.c"), QStringLiteral("main.c"), QStringLiteral("util.h (/p/a)"),
                           QStringLiteral("util.h (/p/b)"), QStringLiteral("Zeta.c")}));
    // Exact-case occurrences first, earlier ones first; then by position.
    popup->SetSourceFiles({QStringLiteral("/p/Init.c"), QStringLiteral("/p/foo_init.c"), QStringLiteral("/p/initAll.c")});
    popup->ui.lineEdit->setText(QStringLiteral("init"));
    EXPECT_EQ(popup->GetMatchTexts(), QStringList({QStringLiteral("initAll.c"), QStringLiteral("foo_init.c"),
                                                   QStringLiteral("Init.c")}));
    EXPECT_EQ(popup->ui.labelMatchInfo->text(), QStringLiteral("1 of 3"));
}

} // namespace
