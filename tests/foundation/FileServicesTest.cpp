/*
 * Pins down the helpers for path text, file names, file access and content sniffing, mostly
 * through tables of an input and its expected result. The first three tests work on text and
 * create no files; the later ones put theirs into a QTemporaryDir, which deletes them when the
 * test ends. Sniffing is checked with small handmade files and with firmware images copied under
 * other names, so that name and content disagree and it shows which one decides.
 */
#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/TestSpecialFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Writes through QFile and not through WriteTextFile, so the bytes on disk don't depend on the
// code under test. The ASSERT leaves only this helper: after a failed open the calling test is
// marked as failed but runs on. The file is closed when f goes out of scope, before the caller
// reads it.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(FileServices, PathTexts)
{
    const std::pair<const char*, const char*> normalize[] = {
        {"C:\\work\\\\src\\main.c", "C:/work/src/main.c"},
        {"a//b///c", "a/b/c"},
        {"//server/share", "//server/share"},
        {"///server/share", "//server/share"},
        {"\\\\server\\share\\x", "//server/share/x"},
        {"C://x", "C://x"},
        {"C:///x//y", "C://x/y"},
        {"C:/x", "C:/x"},
        {"/a", "/a"},
        {"", ""},
    };
    for (const auto& [in, out] : normalize)
        EXPECT_EQ(NormalizePath(in), QString(out)) << in;
    // isEmpty holds for a null and for an empty string, so this leaves open which of the two a
    // null path gives.
    EXPECT_TRUE(NormalizePath(QString()).isEmpty());

    // Cleaning also resolves dot parts: in the first case ".." takes "a" away with it and "."
    // vanishes, which leaves "C:/b/c.c". A slash at the end is dropped.
    const std::pair<const char*, const char*> clean[] = {
        {"C:\\a\\..\\b\\.\\c.c", "C:/b/c.c"},
        {"/tmp//x/../y/", "/tmp/y"},
        {"src\\.\\sub\\..\\main.c", "src/main.c"},
        {"", ""},
    };
    for (const auto& [in, out] : clean)
        EXPECT_EQ(CleanPath(in), QString(out)) << in;

    // The letter keeps its case, "c:\x" gives "c", and only a letter before the colon counts: a
    // digit or nothing there gives an empty text.
    const std::pair<const char*, const char*> drive[] = {
        {"C:/x", "C"}, {"c:\\x", "c"}, {":x", ""}, {"1:x", ""}, {"/a/b", ""}, {"", ""},
    };
    for (const auto& [in, out] : drive)
        EXPECT_EQ(DriveLetterOfPath(in), QString(out)) << in;

    // Both spellings of a drive path count as absolute, also on a host such as Linux where Qt's
    // own check would call them relative.
    EXPECT_FALSE(IsRelativePath("C:/x"));
    EXPECT_FALSE(IsRelativePath("C:\\x"));
    EXPECT_FALSE(IsRelativePath("/usr/lib"));
    EXPECT_TRUE(IsRelativePath("src/a.c"));

    // The base name stops at the first dot and the suffix starts after the last, so "c.tar.gz" has
    // base "c" and suffix "gz". Dots in a folder name don't count: "build.d/prog" has no suffix. A
    // bare name lies in folder ".", but an empty path gives an empty folder, not ".".
    const struct {
        const char* path;
        const char* name;
        const char* base;
        const char* dir;
        const char* suffix;
    } parts[] = {
        {"/a/b/c.tar.gz", "c.tar.gz", "c", "/a/b", "gz"},
        {"C:\\src\\main.c", "main.c", "main", "C:/src", "c"},
        {"a/b\\c.c", "c.c", "c", "a/b", "c"},
        {"a\\b/c.h", "c.h", "c", "a/b", "h"},
        {"main.c", "main.c", "main", ".", "c"},
        {"build.d/prog", "prog", "prog", "build.d", ""},
        {"noext", "noext", "noext", ".", ""},
        {"", "", "", "", ""},
    };
    for (const auto& p : parts) {
        // Adds the path to each failure below, since the checks print only the expression p.path
        // and not its text.
        SCOPED_TRACE(p.path);
        EXPECT_EQ(FileNameOfPath(p.path), QString(p.name));
        EXPECT_EQ(BaseNameOfPath(p.path), QString(p.base));
        EXPECT_EQ(DirectoryOfPath(p.path), QString(p.dir));
        EXPECT_EQ(FileSuffix(p.path), QString(p.suffix));
    }
}

TEST(FileServices, PathRelativeToDir)
{
    // A path outside the folder comes back unchanged, and a match has to end at a whole folder
    // name: "/work/projX/a.c" is not inside "/work/proj". The folder itself leaves an empty rest.
    // Drive paths are compared without regard to case or kind of slash, yet the rest keeps the
    // spelling of the path, as "src\main.c" shows.
    const struct {
        const char* path;
        const char* folder;
        const char* rest;
    } cases[] = {
        {"/work/proj/src/sub/a.c", "/work/proj/src", "sub/a.c"},
        {"/work/proj/src/a.c", "/work/proj/src/", "a.c"},
        {"/work/proj", "/work/proj", ""},
        {"/work/projX/a.c", "/work/proj", "/work/projX/a.c"},
        {"/other/a.c", "/work", "/other/a.c"},
        {"/work/./proj/a.c", "/work/proj", "a.c"},
        // Windows paths out of debug information.
        {"C:\\work\\proj\\src\\main.c", "C:/work/proj", "src\\main.c"},
        {"C:/work/proj/src/main.c", "C:\\work\\proj", "src/main.c"},
        {"c:/Work/Proj/x.c", "C:\\work\\proj", "x.c"},
        {"D:\\other\\main.c", "C:/work", "D:\\other\\main.c"},
        {"C:\\work\\main.c", "/work", "C:\\work\\main.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathRelativeToDir(c.path, c.folder), QString(c.rest)) << c.path << " in " << c.folder;

    // Relative paths and folders are taken from the current folder.
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(PathRelativeToDir(cwd + "/src/a.c", "."), QStringLiteral("src/a.c"));
    EXPECT_EQ(PathRelativeToDir("src/a.c", cwd + "/src"), QStringLiteral("a.c"));
}

TEST(FileServices, PatternsFiltersAndNames)
{
    // The flag only adds "*.bin" at the front; the other patterns are the same in both texts.
    EXPECT_EQ(ProgramFilesFilter(true), QStringLiteral("Program Files (*.bin *.mot *.srec *.hex *.elf *.out *.axf)"));
    EXPECT_EQ(ProgramFilesFilter(false), QStringLiteral("Program Files (*.mot *.srec *.hex *.elf *.out *.axf)"));
    EXPECT_EQ(AllFilesFilter(), QStringLiteral("All Files (*)"));
    EXPECT_EQ(SvdFilesFilter(), QStringLiteral("Svd Files (*.svd *.xml)"));
    EXPECT_EQ(CsvFilesFilter(), QStringLiteral("CSV Files (*.csv)"));
    EXPECT_EQ(AssemblyFilesFilter(), QStringLiteral("Assembly Code Files (*.s *.asm)"));
    EXPECT_EQ(XmlFilesFilter(), QStringLiteral("Xml Files (*.xml)"));
    EXPECT_EQ(ProjectFilesFilter(), QStringLiteral("Project Files (*.tqproj)"));

    // The predicates share one signature, so the table can hold them as plain function pointers.
    // Case is ignored, and only the last suffix counts: "a.bin.elf" is no binary file. The test
    // creates none of these files, so the name has to be enough for an answer.
    const struct {
        const char* name;
        bool (*test)(const QString&);
        bool expected;
    } kinds[] = {
        {"MAIN.CPP", IsSourceFile, true},
        {"x.C", IsSourceFile, true},
        {"x.cxx", IsSourceFile, true},
        {"start.s", IsSourceFile, true},
        {"notes.txt", IsSourceFile, false},
        {"Makefile", IsSourceFile, false},
        {"x.H", IsHeaderFile, true},
        {"x.c", IsHeaderFile, false},
        {"a.BIN", IsBinaryFileSuffix, true},
        {"a.bin.elf", IsBinaryFileSuffix, false},
        {"STM32F4.svd", IsSvdFile, true},
        {"device.XML", IsSvdFile, true},
        {"demo.tqproj", IsProjectFile, true},
        {"manual.pdf", IsDocumentFile, true},
        {"libTraxo_x64.so", IsLibraryFile, true},
        {"plugin.dll", IsLibraryFile, true},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(k.test(k.name), k.expected) << k.name;

    // The two blanks make the difference: the list is cut at each blank, which leaves an empty
    // pattern between them, and that one accepts a name without a suffix. With a single blank the
    // same name fails.
    EXPECT_TRUE(MatchesFilePatterns("noext", "*.a  *.b")); // the empty part
    EXPECT_FALSE(MatchesFilePatterns("noext", "*.a *.b"));
    // Callers have to spell patterns in lower case, since here even an identical suffix in the
    // name doesn't help.
    EXPECT_FALSE(MatchesFilePatterns("x.H", "*.H")); // upper-case patterns never match by themselves

    // The suffix is passed without its dot and in either case. "H" falls in with "c" as 1 while
    // "hpp" is 2, the two assembly suffixes have different numbers, and "cc" gives 0 and not the 2
    // of "CPP".
    EXPECT_EQ(SourceLanguageOfSuffix("CPP"), 2);
    EXPECT_EQ(SourceLanguageOfSuffix("hpp"), 2);
    EXPECT_EQ(SourceLanguageOfSuffix("c"), 1);
    EXPECT_EQ(SourceLanguageOfSuffix("H"), 1);
    EXPECT_EQ(SourceLanguageOfSuffix("s"), 3);
    EXPECT_EQ(SourceLanguageOfSuffix("asm"), 4);
    EXPECT_EQ(SourceLanguageOfSuffix("cc"), 0);

    EXPECT_EQ(FileTypeName("AXF"), QStringLiteral("Executable and Linkable Format File"));
    EXPECT_EQ(FileTypeName("srec"), QStringLiteral("S-Record File"));
    EXPECT_EQ(FileTypeName("svd"), QStringLiteral("System View Descr. File"));
    EXPECT_EQ(FileTypeName("traxo"), QStringLiteral("Traxo Script File"));
    // An unnamed type gives no text; comparing with QString() accepts both null and empty.
    EXPECT_EQ(FileTypeName("txt"), QString());
    EXPECT_EQ(LibraryFileSuffix(), QStringLiteral("so"));
    EXPECT_EQ(ScriptFileSuffix(), QStringLiteral("js"));
}

TEST(FileServices, ReadingAndWritingFiles)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString five = tmp.filePath("five");
    WriteBytes(five, "12345");
    // A limit of 0 means the whole file, one beyond the end does no harm, and a smaller one cuts:
    // 2 gives "12".
    EXPECT_EQ(ReadFileBytes(five, 0), QByteArray("12345"));
    EXPECT_EQ(ReadFileBytes(five, 12), QByteArray("12345"));
    EXPECT_EQ(ReadFileBytes(five, 2), QByteArray("12"));
    // A missing file reads like an empty one here, so the result alone can't tell a caller which
    // it was.
    EXPECT_TRUE(ReadFileBytes(tmp.filePath("missing")).isEmpty());

    // Only a file counts: a folder is refused, and below it has no valid time either, just like a
    // missing path.
    EXPECT_TRUE(FileExists(five));
    EXPECT_FALSE(FileExists(tmp.path()));
    EXPECT_FALSE(FileExists(tmp.filePath("missing")));
    EXPECT_TRUE(FileLastModified(five).isValid());
    EXPECT_FALSE(FileLastModified(tmp.filePath("missing")).isValid());
    EXPECT_FALSE(FileLastModified(tmp.path()).isValid());

    const QString text = tmp.filePath("crlf.txt");
    // Mixes three kinds of line end. "\r\n" has to become one "\n" and not two, and a lone "\r"
    // becomes one as well.
    WriteBytes(text, "one\r\ntwo\rthree\nfour");
    EXPECT_EQ(ReadTextFile(text), QStringLiteral("one\ntwo\nthree\nfour"));
    // Null means that the file could not be read, while empty but not null means that it was read
    // and holds nothing. A caller that asks only isEmpty loses this difference.
    EXPECT_TRUE(ReadTextFile(tmp.filePath("missing")).isNull());
    WriteBytes(tmp.filePath("empty"), {});
    EXPECT_FALSE(ReadTextFile(tmp.filePath("empty")).isNull());
    EXPECT_TRUE(ReadTextFile(tmp.filePath("empty")).isEmpty());

    const QString out = tmp.filePath("out.txt");
    // With the flag set a lone "\n" grows to "\r\n", but a "\r\n" already in the text is not given
    // a second "\r".
    EXPECT_TRUE(WriteTextFile(out, "a\nb\r\nc", true));
    EXPECT_EQ(ReadFileBytes(out), QByteArray("a\r\nb\r\nc"));
    // Replaces the earlier content as a whole. The bytes are UTF-8 without a byte order mark, and
    // "\n" stays as it is when the flag is false.
    EXPECT_TRUE(WriteTextFile(out, QStringLiteral("Grüße\n"), false));
    EXPECT_EQ(ReadFileBytes(out), QStringLiteral("Grüße\n").toUtf8());
    // Parent folders are not made on the way; the write fails instead.
    EXPECT_FALSE(WriteTextFile(tmp.filePath("no/such/folder/x.txt"), "x", false));

    const QString fresh = tmp.filePath("fresh.txt");
    EXPECT_TRUE(CanCreateFile(fresh));
    EXPECT_FALSE(QFile::exists(fresh)); // the probe file is removed again
    EXPECT_TRUE(CanCreateFile(five));
    EXPECT_EQ(ReadFileBytes(five), QByteArray("12345")); // an existing file is left alone
    EXPECT_FALSE(CanCreateFile(tmp.filePath("no/such/folder/x.txt")));
}

// A FIFO no one writes (also through a link), a device, a socket and a
// folder read as missing files, at once; a regular file above the cap is
// refused with its size. The special files are the test's own.
TEST(FileServices, SpecialFilesReadAsMissingAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    const QString fifoLink = dir.filePath("fifo.elf");
    const QString socket = dir.filePath("socket.elf");
    const QString device = dir.filePath("device.elf");
    // An ordinary open of a FIFO for reading waits until someone opens it for writing, so a reader
    // without its own check would hang this test instead of failing it.
    ASSERT_TRUE(qtest_support::makeFifo(fifo));
    // Opening the link reaches the FIFO behind it, so looking at the name or at the link itself
    // would not be enough.
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    ASSERT_TRUE(qtest_support::makeSocketFile(socket));
    QStringList special = {fifo, fifoLink, socket, dir.path()};
    // Making a device node usually needs special rights, so a refusal drops this one case and is
    // no failure.
    const bool deviceMade = qtest_support::makeDeviceNode(device);
    if (deviceMade)
        special.append(device);
    // as_const keeps the loop on const iterators; the others may detach the shared list, which
    // copies it.
    for (const QString& path : std::as_const(special)) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(ReadTextFile(path).isNull());
        EXPECT_TRUE(ReadFileBytes(path).isEmpty());
        EXPECT_FALSE(IsSRecordFile(path)); // "fifo" has no suffix: its first byte would be read
        // With nothing to read, the answer is the same true that is passed in.
        EXPECT_TRUE(FileUsesCrLf(path, true));
        // Declared inside the loop, so a reason left by the path before can't satisfy the check.
        QString why;
        EXPECT_EQ(OpenRegularFile(path, 0, &why), -1);
        EXPECT_EQ(why, "it is not a regular file");
    }
    const QString text = dir.filePath("text.txt");
    ASSERT_TRUE(WriteTextFile(text, "0123456789", false));
    QByteArray bytes;
    QString why;
    // The limit itself is still allowed: ten bytes fail against 9 and pass against 10.
    EXPECT_FALSE(ReadRegularFile(text, 9, &bytes, &why));
    EXPECT_EQ(why, "it is too large (10 bytes; at most 9)");
    EXPECT_TRUE(ReadRegularFile(text, 10, &bytes, &why));
    EXPECT_EQ(bytes, "0123456789");
    // Comes last so that the other cases have run, and could fail, before the test is reported as
    // skipped.
    if (!deviceMade)
        QUELT_SKIP_NOT_APPLICABLE("this process may not make a device node; the other cases ran");
}

TEST(FileServices, ContentSniffingNeedsNoSuffix)
{
    QTemporaryDir tmp;
    // A 64-bit ELF file (this test program) is not a target program.
    const QString host = tmp.filePath("host");
    // The copy has no suffix, so the content has to decide, and the ELF magic alone must not be
    // enough.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), host));
    EXPECT_FALSE(IsElfFile(host));
    EXPECT_FALSE(IsProgramFile(host));

    // A file shorter than the identification is read safely.
    WriteBytes(tmp.filePath("short"), QByteArray("\x7f" "ELF\x01", 5));
    // The five bytes are the magic and a class byte of 1, which means 32-bit, so they look right
    // as far as they go. The ELF identification has 16 bytes, and a file that ends before that is
    // refused.
    EXPECT_FALSE(IsElfFile(tmp.filePath("short")));
    WriteBytes(tmp.filePath("empty"), {});
    EXPECT_FALSE(IsProgramFile(tmp.filePath("empty")));

    // Both files hold the same end-of-file record and differ only in name. Without a suffix the
    // content is looked at; ".txt" rules the file out whatever it holds.
    WriteBytes(tmp.filePath("colon"), ":00000001FF\n");
    EXPECT_TRUE(IsIntelHexFile(tmp.filePath("colon")));
    WriteBytes(tmp.filePath("colon.txt"), ":00000001FF\n");
    EXPECT_FALSE(IsIntelHexFile(tmp.filePath("colon.txt")));

    EXPECT_FALSE(IsElfFile(QString()));
    // True therefore promises neither that the file exists nor that its content is ELF.
    EXPECT_TRUE(IsElfFile(tmp.filePath("missing.elf"))); // by name alone
    EXPECT_FALSE(IsElfFile(tmp.filePath("missing")));
}

TEST(FileServices, ContentSniffingOnTestFirmware)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    QUELT_REQUIRE_FIRMWARE(srec, "cm3_O0.srec");
    QUELT_REQUIRE_FIRMWARE(hex, "cm3_O0.hex");
    QUELT_REQUIRE_FIRMWARE(bin, "cm3_O0.bin");
    QTemporaryDir tmp;
    // Uses EXPECT because an ASSERT returns without a value, which doesn't compile in a lambda
    // that returns one. QFile::copy doesn't overwrite, so each name can be used only once in this
    // test.
    auto copy = [&](const QString& from, const char* name) {
        const QString to = tmp.filePath(name);
        EXPECT_TRUE(QFile::copy(from, to)) << name;
        return to;
    };
    EXPECT_TRUE(IsElfFile(elf));
    const QString elfPlain = copy(elf, "cm3_prog");
    EXPECT_TRUE(IsElfFile(elfPlain));
    EXPECT_TRUE(IsProgramFile(elfPlain));
    // A suffix outweighs the content: as ".bin" the ELF image is still a program file but no
    // longer an ELF file, and as ".txt" it is no program file at all.
    const QString elfAsBin = copy(elf, "cm3_prog.bin");
    EXPECT_TRUE(IsProgramFile(elfAsBin));
    EXPECT_FALSE(IsElfFile(elfAsBin));
    EXPECT_FALSE(IsProgramFile(copy(elf, "cm3_prog.txt")));

    // Without a suffix the formats have to be told apart by content, so each text image is also
    // held against the check of another format.
    const QString srecPlain = copy(srec, "cm3_srec");
    EXPECT_TRUE(IsSRecordFile(srecPlain));
    EXPECT_TRUE(IsProgramFile(srecPlain));
    EXPECT_FALSE(IsElfFile(srecPlain));
    EXPECT_TRUE(IsSRecordFile(srec));

    const QString hexPlain = copy(hex, "cm3_ihex");
    EXPECT_TRUE(IsIntelHexFile(hexPlain));
    EXPECT_TRUE(IsProgramFile(hexPlain));
    EXPECT_FALSE(IsSRecordFile(hexPlain));

    // Raw bytes carry no mark: only the name makes them a program file.
    const QString binPlain = copy(bin, "cm3_raw");
    EXPECT_FALSE(IsProgramFile(binPlain));
    EXPECT_TRUE(IsProgramFile(bin));
    EXPECT_TRUE(IsBinaryFileSuffix(bin));

    // These two images are optional: an empty path from firmwarePath leaves the check out, and the
    // rest of the test still counts.
    if (const QString rv = qtest_support::firmwarePath("rv32_O0.elf"); !rv.isEmpty()) {
        EXPECT_TRUE(IsElfFile(copy(rv, "rv32_prog")));
    }
    if (const QString be = qtest_support::firmwarePath("cm3_be.elf"); !be.isEmpty()) {
        EXPECT_FALSE(IsElfFile(copy(be, "cm3_big_endian")));
    }
}

TEST(FileServices, DefaultDirForFile)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("a.svd");
    WriteBytes(file, "<device/>");
    // The file's own folder wins while it exists. The result has its links resolved, so the
    // expected side must too, as the temporary folder may be reached through a link.
    EXPECT_EQ(DefaultDirForFile(file), QFileInfo(tmp.path()).canonicalFilePath());
    // With the folder missing the suffix chooses a default folder, and a name without a known
    // suffix ends up in the install folder.
    EXPECT_EQ(DefaultDirForFile("/nowhere/b.svd"), GetPeripheralsDir());
    EXPECT_EQ(DefaultDirForFile("/nowhere/manual.pdf"), GetDocDir());
    EXPECT_EQ(DefaultDirForFile("/nowhere/plugin.so"), GetPluginDir());
    EXPECT_EQ(DefaultDirForFile("/nowhere/other"), GetInstallDir());
}
