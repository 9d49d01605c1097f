// A debug snapshot named by a special file (a link to /dev/zero or
// /dev/urandom, a FIFO no one writes, a folder): the load and the check
// refuse it at once with a message that says so; the FIFO would otherwise
// wait for a writer for ever, the devices read without end.
#include "foundation/CompressedFile.h"
#include "target/snapshot/DebugSnapshot.h"
#include "target/snapshot/SnapshotFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

TEST(SnapshotSpecialFiles, AreRefusedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zero = dir.filePath("zero.tqsnap");
    const QString random = dir.filePath("random.tqsnap");
    const QString fifo = dir.filePath("fifo.tqsnap");
    const QString folder = dir.filePath("folder.tqsnap");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    ASSERT_TRUE(QFile::link("/dev/urandom", random));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {zero, random, fifo, folder}) {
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
}

} // namespace
