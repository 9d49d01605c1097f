// The file-type sniffers, the text-file reader and the path helpers on
// arbitrary bytes: the input is written as a file without a suffix (so the
// sniffers read its first bytes) and read back as text; its first line is
// also taken as a path and as a list of file patterns.
#include "FuzzInputFile.h"

#include "foundation/FileServices.h"

#include <QString>
#include <QtGlobal>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath("");
    static FuzzInputCleanup cleanup{path};
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    if (!WriteFuzzInput(path, data, size))
        return 0;
    const QString file = QString::fromStdString(path);
    (void)IsElfFile(file);
    (void)IsSRecordFile(file);
    (void)IsIntelHexFile(file);
    (void)IsProgramFile(file);
    (void)ReadTextFile(file);
    (void)ReadFileBytes(file, 12);

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size < 1024 ? size : 1024));
    const QString first = text.section(QLatin1Char('\n'), 0, 0);
    (void)NormalizePath(first);
    (void)CleanPath(first);
    (void)DriveLetterOfPath(first);
    (void)IsRelativePath(first);
    (void)PathRelativeToDir(first, QStringLiteral("/work/project"));
    (void)PathRelativeToDir(QStringLiteral("/work/project/src/main.c"), first);
    (void)FileNameOfPath(first);
    (void)BaseNameOfPath(first);
    (void)DirectoryOfPath(first);
    (void)FileSuffix(first);
    (void)MatchesFilePatterns(QStringLiteral("main.c"), first);
    (void)MatchesFilePatterns(first, ProgramFilePatterns());
    (void)FilePatternForPlatform(first);
    (void)IsBinaryFileSuffix(first);
    (void)IsSvdFile(first);
    (void)IsSourceFile(first);
    return 0;
}
