// A debug snapshot named by a special file (a FIFO no one writes, a link to
// it, a device node, a folder; all the test's own): the load and the check
// refuse it at once with a message that says so; the FIFO would otherwise
// wait for a writer for ever, a device read without end.
#include "foundation/CompressedFile.h"
#include "target/snapshot/DebugSnapshot.h"
#include "target/snapshot/SnapshotFormat.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/TestSpecialFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(SnapshotSpecialFiles, AreRefusedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo.tqsnap");
    const QString fifoLink = dir.filePath("fifo-link.tqsnap");
    const QString device = dir.filePath("device.tqsnap");
    const QString folder = dir.filePath("folder.tqsnap");
    ASSERT_TRUE(qtest_support::makeFifo(fifo));
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList special = {fifo, fifoLink, folder};
    const bool deviceMade = qtest_support::makeDeviceNode(device);
    if (deviceMade)
        special.append(device);
    for (const QString& path : std::as_const(special)) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(LoadDebugSnapshot(path), -1);
        EXPECT_EQ(CopySnapshotMessage(),
                  "failed to open session file: not a regular file (a device, a pipe or a folder); it is not read");
        QString text;
        EXPECT_EQ(CheckSnapshotFile(path, text), -1);
        EXPECT_TRUE(CopySnapshotMessage().startsWith("failed to open session file: not a regular file"))
            << CopySnapshotMessage().toStdString();
        CompressedFileClearLastError();
        EXPECT_EQ(CompressedFileOpen(path, COMPRESSED_FILE_READ), COMPRESSED_FILE_NONE);
        EXPECT_EQ(CompressedFileLastError(), COMPRESSED_FILE_ERR_NOT_REGULAR);
    }
    ClearSnapshotItems();
    if (!deviceMade)
        QUELT_SKIP_NOT_APPLICABLE("this process may not make a device node; the other cases ran");
}

} // namespace
