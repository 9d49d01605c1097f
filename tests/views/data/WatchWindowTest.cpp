// The watched data window and the quick-watch dialog over the test
// firmware's debug information, without a target: the model's tree stays
// consistent through inserts, moves and removals (QAbstractItemModelTester),
// removal by text, refresh rates, the member limit, the per-user lines in
// both directions, and the dialog's history and kept settings.
#include "commands/CUserFile.h"
#include "foundation/AppSettings.h"
#include "foundation/CommandHooks.h"
#include "foundation/SysVars.h"
#include "symbols/CSymbol.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "ui/CDialog.h"
#include "ui/CInputDialog.h"
#include "ui/CSortFilter.h"
#include "ui/CTreeView.h"
#include "views/data/CQuickWatchDialog.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>

using namespace symbols_test;

namespace {

using M = CSymbolsDataModel;

// Opens the firmware's debug information, shows a watch window over it and drives that window
// through its own methods, its model and its view. Tests built directly on this fixture go through
// WATCH_STATIC_OR_SKIP first, since window is null until Start has run. From then on two model
// testers observe the source model and the proxy, so a broken tree stops the run at the change
// that broke it and not at a later expectation. Expectations address the source model, while the
// view works in proxy indexes, so expansion checks map between the two.
class WatchWindowStatic : public ProgramFixture {
protected:
    void TearDown() override
    {
        // The testers observe models reached through the window, so they go first and see nothing
        // of its destruction. The base teardown comes last, once no window is left over the
        // program.
        testers.clear();
        window.reset();
        ProgramFixture::TearDown();
    }

    // Returns false when the program does not open; window then stays null and the caller must
    // skip. The testers are attached while the window is still empty, so they observe the first
    // insert too.
    bool Start()
    {
        if (!Open("cm3_O0.elf"))
            return false;
        window = std::make_unique<CWatchWindow>(nullptr);
        window->resize(700, 900);
        window->show();
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->GetWatchModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->GetProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return true;
    }

    CWatchDataModel* Model() const { return window->GetWatchModel(); }

    // Reads the model's own expression list, while RowTexts reads the same items back as root
    // rows. Comparing the two after a move or removal shows that list and tree still agree in
    // content and order.
    QStringList Expressions() const
    {
        QStringList texts;
        for (const CExpression& e : Model()->expressions)
            texts << e.GetText();
        return texts;
    }

    QStringList RowTexts() const
    {
        QStringList texts;
        // RootCount leaves out the new-expression row that rowCount includes: with two expressions
        // it is 2 against 3.
        for (int row = 0; row < Model()->RootCount(); ++row)
            texts << Model()->index(row, 0).data().toString();
        return texts;
    }

    void Expand(const QModelIndex& source)
    {
        // The view shows the proxy, so a source index has to be mapped before the view can use it.
        window->GetView()->expand(window->MapFromSource(source));
    }

    std::unique_ptr<CWatchWindow> window;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave the helper and let the test run on with a null window. The use supplies the final
// semicolon.
#define WATCH_STATIC_OR_SKIP() \
    if (!Start())              \
    GTEST_SKIP() << skipReason

TEST_F(WatchWindowStatic, TreeStaysConsistentThroughInsertsMovesAndRemovals)
{
    WATCH_STATIC_OR_SKIP();
    window->AddItem(QStringLiteral("g_state"));
    window->AddItem(QStringLiteral("g_state_ptr"));
    // The new-expression row follows the roots and carries no symbol.
    ASSERT_EQ(Model()->rowCount(), 3);
    EXPECT_TRUE(Model()->index(2, 0).data(EntryRowRole).toBool());
    EXPECT_EQ(Model()->SymbolOf(Model()->index(2, 0)), nullptr);

    // Before its first expansion a child exists but shows nothing.
    const QModelIndex state = Model()->index(0, 0);
    ASSERT_EQ(Model()->rowCount(state), 5);
    EXPECT_EQ(Model()->SymbolOf(Model()->index(0, 0, state)), nullptr);
    EXPECT_EQ(Model()->index(0, 0, state).data().toString(), QString());
    Expand(state);
    EXPECT_EQ(Model()->index(0, 0, state).data().toString(), QStringLiteral("id"));

    // A pointer to a structure lists the structure's members directly.
    const QModelIndex pointer = Model()->index(1, 0);
    Expand(pointer);
    ASSERT_EQ(Model()->rowCount(pointer), 5);
    EXPECT_EQ(Model()->index(1, 0, pointer).data().toString(), QStringLiteral("origin"));
    // Index equality covers row, column, internal id and model, so parent() has to give back
    // exactly what index() hands out for the root.
    EXPECT_EQ(Model()->parent(Model()->index(1, 0, pointer)), Model()->index(1, 0));

    // An insert before them renumbers the rows behind: their children still
    // name them as parents.
    window->InsertItem(QStringLiteral("g_word"), 0);
    EXPECT_EQ(RowTexts(), (QStringList{"g_word", "g_state", "g_state_ptr"}));
    // The insert moved g_state from row 0 to row 1, and the plain index taken earlier still says
    // 0, so a new one is fetched. A parent row remembered from before the insert would fail the
    // next check.
    const QModelIndex movedState = Model()->index(1, 0);
    EXPECT_EQ(Model()->parent(Model()->index(0, 0, movedState)).row(), 1);

    // The second argument is the row where the item ends up: g_word goes from 0 to 2 among three
    // rows. Qt's beginMoveRows counts differently and would name the same destination 3.
    Model()->MoveItem(0, 2);
    EXPECT_EQ(RowTexts(), (QStringList{"g_state", "g_state_ptr", "g_word"}));
    EXPECT_EQ(Expressions(), RowTexts());
    window->RemoveItem(QStringLiteral("g_state_ptr"));
    EXPECT_EQ(RowTexts(), (QStringList{"g_state", "g_word"}));
    EXPECT_EQ(Expressions(), RowTexts());

    // An expression that does not evaluate still becomes a row of its name.
    window->AddItem(QStringLiteral("no_such_thing"));
    EXPECT_EQ(RowTexts().last(), QStringLiteral("no_such_thing"));
    EXPECT_EQ(Model()->index(2, M::COLUMN_VALUE).data().toString(), QString());
    // Typing nothing into the new-expression row adds nothing.
    EXPECT_TRUE(Model()->setData(Model()->index(3, 0), QString(), Qt::EditRole));
    EXPECT_EQ(Model()->RootCount(), 3);
    qtest_support::saveScreenshot(window.get(), QStringLiteral("WatchWindow"), QStringLiteral("static"));
}

TEST_F(WatchWindowStatic, RemovalTakesTheExactTextBeforeASuffix)
{
    WATCH_STATIC_OR_SKIP();
    // The first two cases hold the same rows in both orders. "g_state.id" also ends in "id", so a
    // single pass that stopped at the first suffix match would remove the wrong row in the first
    // case. An exact match wins wherever it stands; without one a suffix counts, as "state.id"
    // takes "g_state.id", and a text that matches neither way removes nothing.
    const struct {
        QStringList rows;
        QString removed;
        QStringList left;
    } cases[] = {
        {{"g_state.id", "id"}, "id", {"g_state.id"}},
        {{"id", "g_state.id"}, "id", {"g_state.id"}},
        {{"g_state.id", "g_counter"}, "state.id", {"g_counter"}},
        {{"g_state.id", "g_counter"}, "nothing", {"g_state.id", "g_counter"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed.toStdString());
        // Rows left by the previous case would otherwise take part in the matching.
        window->Clear();
        for (const QString& row : c.rows)
            window->AddItem(row);
        window->RemoveItem(c.removed);
        EXPECT_EQ(Expressions(), c.left);
        EXPECT_EQ(RowTexts(), c.left);
    }
}

TEST_F(WatchWindowStatic, RefreshRates)
{
    WATCH_STATIC_OR_SKIP();
    const struct {
        int asked;
        // Requests are rounded down to 0, 1, 2 or 5: 3 and 4 become 2, 10 becomes 5, and a
        // negative rate becomes 0.
        int stored;
    } rates[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {10, 5}};
    for (const auto& r : rates)
        EXPECT_EQ(CWatchWindow::StoredRefreshRate(r.asked), r.stored) << r.asked;

    window->AddItem(QStringLiteral("g_array"));
    // The setter applies the same rounding, so the 10 asked for here shows as 5 Hz.
    window->SetItemRefreshRate(Model()->index(0, 0), 10);
    EXPECT_EQ(Model()->index(0, M::COLUMN_REFRESH).data().toString(), QStringLiteral("5 Hz"));
    Expand(Model()->index(0, 0));
    // Children inherit their row's rate.
    EXPECT_EQ(Model()->index(3, M::COLUMN_REFRESH, Model()->index(0, 0)).data().toString(), QStringLiteral("5 Hz"));

}

// An array longer than the member limit asks before it expands: declining
// keeps it collapsed, a number accepted becomes the limit at the next update,
// and "Do not show again" turns the question off even when cancelled. A
// structure never asks.
TEST_F(WatchWindowStatic, LargeArraysAskBeforeExpanding)
{
    WATCH_STATIC_OR_SKIP();
    // A limit of 4 puts the 16 elements of g_array above it, and the question is switched on
    // explicitly, so the first expansion must ask whatever the preferences held before.
    for (const auto& [id, value] : {std::pair{PREF_MAX_SYMBOL_MEMBERS, 4}, std::pair{PREF_ASK_MAX_SYMBOL_MEMBERS, 1},
                                    std::pair{PREF_DIALOG_SHOW_DNSA, 1}})
        SysVarSetValue(SysVarAt(id), U64(value), false);
    window->AddItem(QStringLiteral("g_array"));
    window->AddItem(QStringLiteral("g_state"));
    QStringList asked;
    std::function<void(CInputDialog&)> answer;
    // The hook captures by reference and calls whatever answer holds at that moment, so each step
    // below assigns answer before it expands. It must be removed before these locals go out of
    // scope. ASSERT_NE leaves only the hook, not the test.
    SetDialogAnswerHook([&](CDialog& dialog) {
        auto* input = qobject_cast<CInputDialog*>(&dialog);
        ASSERT_NE(input, nullptr);
        // Recorded before the dialog is answered, so the last part is the number it offers, here
        // the array's full 16 elements, and not the one typed later.
        asked << input->windowTitle() + QLatin1Char('|') + input->ui.groupBox->title() + QLatin1Char('|')
                     + input->ui.lineEdit->text();
        answer(*input);
    });
    const auto press = [](QDialogButtonBox::StandardButton button) {
        // The button is captured by value because the returned function runs after press has
        // ended.
        return [button](CInputDialog& d) { d.ui.buttonBox->button(button)->click(); };
    };
    const QModelIndex array = Model()->index(0, 0);
    CTreeView* view = window->GetView();

    answer = press(QDialogButtonBox::Cancel);
    Expand(array);
    EXPECT_EQ(asked, QStringList({"Display g_array|Number of elements:|16"}));
    EXPECT_FALSE(view->isExpanded(window->MapFromSource(array)));

    answer = [&](CInputDialog& d) {
        // The field takes hexadecimal with a prefix: 0x20 is the 32 expected in the preference
        // below, enough for all 16 elements.
        d.ui.lineEdit->setText(QStringLiteral("0x20"));
        press(QDialogButtonBox::Ok)(d);
    };
    Expand(array);
    EXPECT_TRUE(view->isExpanded(window->MapFromSource(array)));
    // The next update stores the limit through the preference command.
    static QVariantList stored;
    SetCommandRunner([](int, const QVariantList& arguments) -> I64 {
        stored = arguments;
        SysVarSetValue(SysVarAt(PREF_MAX_SYMBOL_MEMBERS), arguments.value(1).toULongLong(), false);
        return 0;
    });
    // Calling the slot directly avoids waiting for a timer. The runner was installed after the
    // dialog closed, so arguments arriving in stored show that the limit is written at this update
    // and not on acceptance.
    window->OnUpdateTimerTimeout();
    SetCommandRunner(nullptr);
    EXPECT_EQ(stored.value(0).toString(), QStringLiteral("PREF_MAX_SYMBOL_MEMBERS"));
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_MAX_SYMBOL_MEMBERS)), 32u);

    // The structure does not ask.
    asked.clear();
    Expand(Model()->index(1, 0));
    EXPECT_TRUE(asked.isEmpty());

    // Under the new limit no question; above it, "Do not show again" on a
    // cancel still turns the question off.
    view->collapse(window->MapFromSource(array));
    Expand(array);
    EXPECT_TRUE(asked.isEmpty());
    // Back to 4, which puts the array above the limit again; asked is still empty, so the size of
    // 1 below counts this one question.
    SysVarSetValue(SysVarAt(PREF_MAX_SYMBOL_MEMBERS), 4, false);
    view->collapse(window->MapFromSource(array));
    answer = [&](CInputDialog& d) {
        d.ui.checkBox->setChecked(true);
        press(QDialogButtonBox::Cancel)(d);
    };
    Expand(array);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(view->isExpanded(window->MapFromSource(array)));
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_ASK_MAX_SYMBOL_MEMBERS)), 0u);
    // The second attempt opens the array without another question, although its 16 elements still
    // exceed the limit of 4.
    Expand(array);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(view->isExpanded(window->MapFromSource(array)));

    // The hook refers to locals of this test, and the preferences outlive it, so both are put back
    // for whatever runs next.
    SetDialogAnswerHook({});
    for (const auto& [id, value] : {std::pair{PREF_MAX_SYMBOL_MEMBERS, 512}, std::pair{PREF_ASK_MAX_SYMBOL_MEMBERS, 1}})
        SysVarSetValue(SysVarAt(id), U64(value), false);
}

TEST_F(WatchWindowStatic, PerUserLinesSurviveAWriteAndARead)
{
    WATCH_STATIC_OR_SKIP();
    // The second text contains an equals sign and the third a comma, which the lines also use
    // between names, values and settings. They survive reading only if the quotes are honoured
    // before the line is split.
    const QStringList texts = {"g_counter", "g_counter==1", "g_array[g_counter,1]", "g_state.id"};
    for (const QString& text : texts)
        window->AddItem(text);
    window->SetItemRefreshRate(Model()->index(0, 0), 2);
    Model()->setData(Model()->index(1, 0), 16, DisplayFormatRole);
    Model()->setData(Model()->index(3, 0), QStringLiteral("Physical"), MemZoneRole);

    const QStringList lines = window->ComposeWatchLines();
    // Only settings that were changed are written, so the third line carries the expression alone.
    // The format number 16 goes out as a name, and reading turns it back into 16.
    EXPECT_EQ(lines, (QStringList{
                         "WatchedExpression=\"g_counter\", RefreshRate=2",
                         "WatchedExpression=\"g_counter==1\", DisplayFormat=DISPLAY_FORMAT_HEX",
                         "WatchedExpression=\"g_array[g_counter,1]\"",
                         "WatchedExpression=\"g_state.id\", MemoryZone=\"Physical\"",
                     }));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.tqproj.user"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The extra line has a rate that is no number and an unknown format name, to show that bad
    // settings do not cost the expression itself.
    file.write((lines.join(QLatin1Char('\n'))
                + QStringLiteral("\nWatchedExpression=\"g_mode\", RefreshRate=fast, DisplayFormat=NOPE\n"))
                   .toUtf8());
    file.close();

    CWatchWindow reader(nullptr);
    // Already present before the read, so the file's fourth line is a duplicate; the row keeps its
    // place at the front and the others follow in file order.
    reader.AddItem(QStringLiteral("g_state.id"));
    reader.ConfigureUser(CUserFile(path));
    QStringList read;
    for (const CExpression& e : reader.GetWatchModel()->expressions)
        read << e.GetText();
    // An expression the window held is not added again; one with unreadable
    // settings is added without them.
    EXPECT_EQ(read, (QStringList{"g_state.id", "g_counter", "g_counter==1", "g_array[g_counter,1]", "g_mode"}));
    CWatchDataModel* m = reader.GetWatchModel();
    // Rows are shifted by one against the file, because the row added beforehand holds index 0.
    // The unreadable settings of g_mode, at row 4, both fall back to 0.
    EXPECT_EQ(m->index(1, 0).data(RefreshRateRole).toInt(), 2);
    EXPECT_EQ(m->index(2, 0).data(DisplayFormatRole).toInt(), 16);
    EXPECT_EQ(m->index(4, 0).data(RefreshRateRole).toInt(), 0);
    EXPECT_EQ(m->index(4, 0).data(DisplayFormatRole).toInt(), 0);
}

// Resets the settings the dialog keeps, so that its history starts empty whatever ran before. The
// test makes its own dialogs and never calls Start, so the inherited window stays null and
// teardown has no testers or window to release.
class QuickWatch : public WatchWindowStatic {
protected:
    void SetUp() override
    {
        SetAppSetting({QStringLiteral("AppData"), QStringLiteral("QuickWatchDialog")}, QStringLiteral("Expressions"),
                      QStringList());
        SetAppSetting({QStringLiteral("AppData"), QStringLiteral("QuickWatchDialog")}, QStringLiteral("Width"), 0);
        // A height is stored beside the zero width on purpose: the size check in the test shows
        // that the dialog then ignores this 300 as well.
        SetAppSetting({QStringLiteral("AppData"), QStringLiteral("QuickWatchDialog")}, QStringLiteral("Height"),
                      300);
        SetAppSetting({QStringLiteral("AppData"), QStringLiteral("QuickWatchDialog")},
                      QStringLiteral("ColumnSizes"), QVariantList());
    }
};

TEST_F(QuickWatch, HistoryAndKeptSettings)
{
    if (!Open("cm3_O0.elf"))
        GTEST_SKIP() << skipReason;
    {
        // The scope ends this dialog before the next one is built, so the history checked there
        // can only have come through the settings.
        CQuickWatchDialog dialog(nullptr);
        // Width 0 leaves the set-up size.
        EXPECT_EQ(dialog.size(), QSize(487, 332));
        dialog.AddExpressionToHistory(QStringLiteral("g_state"));
        dialog.AddExpressionToHistory(QStringLiteral("G_STATE"));
        dialog.AddExpressionToHistory(QStringLiteral("g_state"));
        // Three additions leave two entries: texts that differ in case are distinct, while a
        // repeated one is selected again and not added twice.
        EXPECT_EQ(dialog.form.comboBoxExpression->count(), 2);
        EXPECT_EQ(dialog.form.comboBoxExpression->currentText(), QStringLiteral("g_state"));

        CWatchWindow* watch = dialog.GetWatchWindow();
        // No entry row, no renaming in place, no rate column.
        EXPECT_EQ(watch->GetWatchModel()->rowCount(), 1);
        EXPECT_FALSE(watch->GetWatchModel()->flags(watch->GetWatchModel()->index(0, 0)) & Qt::ItemIsEditable);
        EXPECT_TRUE(watch->GetView()->isColumnHidden(M::COLUMN_REFRESH));
        EXPECT_TRUE(watch->GetView()->isExpanded(watch->MapFromSource(watch->GetWatchModel()->index(0, 0))));
        dialog.show();
        dialog.AddExpressionToHistory(QStringLiteral("g_word"));
        EXPECT_EQ(watch->GetWatchModel()->index(0, 0).data().toString(), QStringLiteral("g_word"));
    }
    // The last expression comes first in the next dialog.
    CQuickWatchDialog next(nullptr);
    QStringList history;
    for (int i = 0; i < next.form.comboBoxExpression->count(); ++i)
        history << next.form.comboBoxExpression->itemText(i);
    // g_word was added last but comes out first; the other two stay in the order they were added.
    EXPECT_EQ(history, (QStringList{"g_word", "g_state", "G_STATE"}));

    // A full history still evaluates a new expression without keeping it.
    for (int i = 0; next.form.comboBoxExpression->count() < CQuickWatchDialog::kMaxHistory; ++i)
        next.form.comboBoxExpression->addItem(QStringLiteral("e%1").arg(i));
    next.AddExpressionToHistory(QStringLiteral("g_counter"));
    EXPECT_EQ(next.form.comboBoxExpression->count(), CQuickWatchDialog::kMaxHistory);
    EXPECT_EQ(next.GetWatchWindow()->GetWatchModel()->index(0, 0).data().toString(), QStringLiteral("g_counter"));
}

} // namespace
