// The source file record: its defaults, the record of a path outside the
// program, and the per-user line of an open document.
#include "symbols/SrcFile.h"

#include "foundation/TextHelpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(SourceFileRecord, DefaultAndPathRecords)
{
    const CSrcFile& none = CSrcFile::Default();
    EXPECT_EQ(none.fileNo, 0u);
    EXPECT_EQ(none.tabIndex, -1);
    EXPECT_EQ(none.codeStart, ~U64(0));
    EXPECT_FALSE(none.HasCode());
    EXPECT_TRUE(CSrcFile(QString()).path.isEmpty());

    QTemporaryDir dir;
    const QString c = dir.filePath(QStringLiteral("Plain.C"));
    QFile plain(c);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("x");
    plain.close();
    const CSrcFile file(c);
    EXPECT_TRUE(file.exists);
    EXPECT_EQ(file.fileName, QStringLiteral("Plain.C"));
    EXPECT_EQ(file.suffix, QStringLiteral("c"));
    // Not a file of the program: no code, and not a header, so external.
    EXPECT_FALSE(file.HasCode());
    EXPECT_TRUE(file.external);
    EXPECT_FALSE(CSrcFile(dir.filePath(QStringLiteral("h.h"))).external);
    // A document outside the program is numbered by its lower-cased name.
    EXPECT_EQ(SourceDocumentNumber(c), StringHash(QStringLiteral("plain.c")));
}

TEST(SourceFileRecord, UserLineRoundTrip)
{
    CSrcFile file;
    file.fileName = QStringLiteral("main.c");
    file.path = QStringLiteral("/src/main.c");
    file.line = 42;
    const QString line = file.GetUserConfigStr();
    EXPECT_EQ(line, QStringLiteral("OpenDocument=\"main.c\", FilePath=\"/src/main.c\", Line=42"));

    CSrcFile read;
    EXPECT_EQ(read.ApplyUserConfigStr(line), 2);
    EXPECT_EQ(read.path, QStringLiteral("/src/main.c"));
    EXPECT_EQ(read.line, 42);
    EXPECT_FALSE(read.exists);
    EXPECT_EQ(CSrcFile().ApplyUserConfigStr(QStringLiteral("openDocument=\"main.c\", Line=3")), 0);
    CSrcFile bad;
    EXPECT_EQ(bad.ApplyUserConfigStr(QStringLiteral("OpenDocument=\"x\", Line=abc, Other=1")), 1);
    EXPECT_EQ(bad.line, 0);
}
