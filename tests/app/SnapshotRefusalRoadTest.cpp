// Debug.LoadSnapshot typed in the console with files it must refuse (all
// the test's own): a snapshot cut short inside its data, a FIFO, a link to
// a folder. The console's error gives the reason the refusal dialog lists,
// and the refusal dialog offers nothing about the project file.
#include "tests/app/WholeRoadSteps.h"

#include "tests/support/TestSpecialFiles.h"
#include "views/wizard/CWarningsDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>

namespace {

using namespace app_road;

// Saves one good snapshot from a running session, places three bad paths beside it and loads each
// through the console. For each path, the handler in `answer` records what the refusal dialog
// lists, and ConsoleReason digs the matching text out of the console. The two are compared only
// once both have arrived. The good file is loaded last, so a loader that refuses everything fails
// too.
class SnapshotRefusalRoad : public RoadSteps {
protected:
    QString ShotSuite() const override { return QStringLiteral("SnapshotRefusalRoad"); }

    // The reason the console gave for the last load of `path`.
    QString ConsoleReason(const QString& path) const
    {
        const QString echo = QStringLiteral("Debug.LoadSnapshot (\"") + path + QStringLiteral("\")");
        const QStringList lines = Console()->GetText().split(QLatin1Char('\n'));
        // Searched from the newest line back, so a repeated load of the same path gives its latest
        // reason.
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith(echo + QStringLiteral(": ")))
                return line->mid(echo.size() + 2).trimmed();
        }
        // Empty stands both for a reason not printed yet, which the wait loop polls on, and for a
        // load that was not refused.
        return {};
    }
};

TEST_F(SnapshotRefusalRoad, TheConsoleGivesTheRefusalDialogsReason)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString whole = folder.filePath(QStringLiteral("whole.tqsnap"));
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Debug.SaveSnapshot (\"") + whole + QStringLiteral("\", 0)"),
                                            QStringLiteral("Debug.SaveSnapshot (")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(whole).size() > 0; }, kRoadLimitMs));
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // At 201 bytes the cut below still keeps 134.
    ASSERT_GT(bytes.size(), 200);

    const QString cut = folder.filePath(QStringLiteral("cut.tqsnap"));
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    ASSERT_EQ(cutFile.write(bytes.left(bytes.size() * 2 / 3)), bytes.size() * 2 / 3);
    cutFile.close();
    // Opening a FIFO for reading normally blocks until a writer comes, and none comes here.
    const QString fifo = folder.filePath(QStringLiteral("fifo.tqsnap"));
    ASSERT_TRUE(qtest_support::makeFifo(fifo));
    const QString inside = folder.filePath(QStringLiteral("inside"));
    ASSERT_TRUE(QDir().mkpath(inside));
    const QString link = folder.filePath(QStringLiteral("folder-link.tqsnap"));
    ASSERT_TRUE(QFile::link(inside, link));

    for (const QString& path : {cut, fifo, link}) {
        SCOPED_TRACE(path.toStdString());
        QStringList listed;
        // Starts true so that the check below fails unless the handler ran and cleared it.
        bool editOffered = true;
        // Set before the command is typed, and it writes to this pass's locals, so the pass must
        // wait for it to finish.
        answer = [&](CDialog& dialog) {
            auto* warnings = qobject_cast<CWarningsDialog*>(&dialog);
            ASSERT_NE(warnings, nullptr) << dialog.windowTitle().toStdString();
            for (int i = 0; i < warnings->ui.listBox->count(); ++i)
                listed << warnings->ui.listBox->item(i)->text();
            // A missing button and a hidden one both count as not offered.
            const QAbstractButton* edit = warnings->ui.buttonBox->button(QDialogButtonBox::Open);
            editOffered = edit && !edit->isHidden();
            dialog.accept();
        };
        TypeInConsole(QStringLiteral("Debug.LoadSnapshot (\"") + path + QStringLiteral("\")"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answer && !ConsoleReason(path).isEmpty(); }, kRoadLimitMs))
            << (answer ? "no refusal dialog came" : "no reason in the console") << "\n"
            << Console()->GetText().toStdString();
        ASSERT_FALSE(listed.isEmpty());
        EXPECT_EQ(ConsoleReason(path), listed.last());
        // All three paths exist, so this reason would be misleading.
        EXPECT_FALSE(ConsoleReason(path).contains(QLatin1String("no such file")));
        EXPECT_FALSE(editOffered);
    }
    // The whole snapshot still loads.
    TypeInConsole(QStringLiteral("Debug.LoadSnapshot (\"") + whole + QStringLiteral("\")"));
    // An accepted load is echoed with `);` where a refused one has `): ` and the reason.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Console()->GetText().contains(QStringLiteral("Debug.LoadSnapshot (\"") + whole + QStringLiteral("\");")); },
        kRoadLimitMs))
        << Console()->GetText().toStdString();
    EXPECT_TRUE(ConsoleReason(whole).isEmpty());
    StopAndQuit();
}

} // namespace
