// Saves never write into or over something that is not a regular file: a
// FIFO, a socket or a device node in the file's place, or a link to one, is
// left as it was, with a warning that names it; the writers that go
// through the save (text files, compressed files) report failure. A link to
// a regular file is still written through, as before.
#include "foundation/CompressedFile.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileServices.h"
#include "foundation/SaveFile.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/TestSpecialFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

QStringList g_saveFileWarnings;

void RecordSaveFileWarning(const QString& text, RgbaColor, int)
{
    g_saveFileWarnings.append(text);
}

struct SaveFileTarget {
    QString path;    // where the save is aimed
    QString node;    // the special file it is or leads to
    QString kind;    // what the node is
    QString link;    // the link's target text, for a link
};

// Each kind of special file in the folder, directly and through a link;
// false in *deviceMade when this process may not make device nodes.
QList<SaveFileTarget> MakeSaveFileTargets(const QTemporaryDir& dir, bool* deviceMade)
{
    QList<SaveFileTarget> targets;
    const auto add = [&](const QString& name, const QString& kind, const std::function<bool(const QString&)>& make) {
        const QString node = dir.filePath(name);
        if (!make(node))
            return false;
        const QString link = dir.filePath(name + ".link");
        EXPECT_TRUE(QFile::link(node, link));
        targets.append({node, node, kind, QString()});
        targets.append({link, node, kind, node});
        return true;
    };
    EXPECT_TRUE(add("fifo", "FIFO", qtest_support::makeFifo));
    EXPECT_TRUE(add("socket", "socket", qtest_support::makeSocketFile));
    *deviceMade = add("device", "character device", qtest_support::makeDeviceNode);
    return targets;
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetConsoleWindowExists();
        g_saveFileWarnings.clear();
        SetConsoleLineReceiver(RecordSaveFileWarning);
    }
    void TearDown() override { SetConsoleLineReceiver(nullptr); }

    QStringList Listing() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    }

    // The node is still what it was, a link still leads to it, and no file
    // of the save was left beside it.
    void ExpectUntouched(const SaveFileTarget& t)
    {
        EXPECT_EQ(qtest_support::fileKind(t.node), t.kind);
        if (!t.link.isEmpty())
            EXPECT_EQ(QFileInfo(t.path).symLinkTarget(), t.link);
        EXPECT_EQ(Listing(), listing);
    }

    QTemporaryDir dir;
    // The folder's entries before the saves.
    QStringList listing;
};

TEST_F(SaveFileTest, SpecialFilesAndLinksToThemAreLeftAsTheyWere)
{
    bool deviceMade = false;
    const QList<SaveFileTarget> targets = MakeSaveFileTargets(dir, &deviceMade);
    ASSERT_FALSE(HasFailure());
    listing = Listing();
    for (const SaveFileTarget& t : targets) {
        SCOPED_TRACE(t.path.toStdString());
        const QString expected = t.link.isEmpty()
            ? QStringLiteral("%1 is not saved: it is a %2, not a regular file").arg(t.path, t.kind)
            : QStringLiteral("%1 is not saved: it leads to %2, a %3, not a regular file").arg(t.path, t.node, t.kind);
        EXPECT_EQ(SaveTargetRefusal(t.path), expected);

        // The text files of the program (user file, project, exports).
        g_saveFileWarnings.clear();
        EXPECT_FALSE(WriteTextFile(t.path, QStringLiteral("OpenWindow=Console\n"), true));
        ASSERT_EQ(g_saveFileWarnings.size(), 1) << g_saveFileWarnings.join('|').toStdString();
        EXPECT_TRUE(g_saveFileWarnings[0].endsWith(expected)) << g_saveFileWarnings[0].toStdString();
        ExpectUntouched(t);

        // The compressed files (debug snapshots).
        CompressedFileClearLastError();
        EXPECT_EQ(CompressedFileOpen(t.path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_TRUNCATE),
                  COMPRESSED_FILE_NONE);
        EXPECT_EQ(CompressedFileLastError(), COMPRESSED_FILE_ERR_NOT_REGULAR_TARGET);
        ExpectUntouched(t);

        // The save itself: refused at the open, with the sentence as its
        // error.
        CSaveFile file(t.path);
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.IsRefused());
        EXPECT_EQ(file.errorString(), expected);
        ExpectUntouched(t);
    }
    if (!deviceMade)
        QUELT_SKIP_NOT_APPLICABLE("this process may not make a device node; the FIFO and socket cases ran");
}

// A FIFO that takes the file's place while the file is being written: the
// new file is dropped at the commit and the FIFO stays.
TEST_F(SaveFileTest, APlaceTakenWhileWritingIsLeftAlone)
{
    const QString path = dir.filePath("late.txt");
    CSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("written"), 7);
    ASSERT_TRUE(qtest_support::makeFifo(path));
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.IsRefused());
    listing = QStringList({"late.txt"});
    ExpectUntouched({path, path, "FIFO", QString()});
    ASSERT_EQ(g_saveFileWarnings.size(), 1);
    EXPECT_TRUE(g_saveFileWarnings[0].contains(path + " is not saved: it is a FIFO")) << g_saveFileWarnings[0].toStdString();
}

// What is no special file saves as before: a new file, a regular file
// replaced, a link to a regular file written through (it stays a link), a
// link that leads nowhere made a file where it points.
TEST_F(SaveFileTest, RegularFilesAndLinksToThemAreWritten)
{
    const QString fresh = dir.filePath("fresh.txt");
    const QString old = dir.filePath("old.txt");
    const QString link = dir.filePath("old.link");
    const QString dangling = dir.filePath("dangling.link");
    ASSERT_TRUE(WriteTextFile(old, QStringLiteral("old"), false));
    ASSERT_TRUE(QFile::link(old, link));
    ASSERT_TRUE(QFile::link(dir.filePath("made.txt"), dangling));
    for (const QString& path : {fresh, old, link, dangling}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(SaveTargetRefusal(path).isEmpty());
        EXPECT_TRUE(WriteTextFile(path, QStringLiteral("new\n"), true));
        EXPECT_EQ(ReadFileBytes(path), QByteArray("new\r\n"));
    }
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), old);
    EXPECT_EQ(ReadFileBytes(dir.filePath("made.txt")), QByteArray("new\r\n"));
    EXPECT_TRUE(g_saveFileWarnings.isEmpty()) << g_saveFileWarnings.join('|').toStdString();
    // A folder is refused by the save as it always was, without a write.
    EXPECT_FALSE(WriteTextFile(dir.path(), QStringLiteral("x"), false));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

} // namespace
