// The file image read on request: what an open reads, late reads from
// several threads, and a file that changes while it is open.
#include "TestElfBuilder.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "tests/support/SanitizerOptions.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {
struct ImageFileCloser {
    void operator()(ElfFile* f) const { ELF_Close(f); }
};
using ImageFilePtr = std::unique_ptr<ElfFile, ImageFileCloser>;

QList<I32> g_imageReports;

struct ImageSinkScope {
    ImageSinkScope()
    {
        g_imageReports.clear();
        ELF_SetErrorSink([](const ELF_ERROR_REPORT* r) { g_imageReports.append(r->code); });
    }
    ~ImageSinkScope() { ELF_SetErrorSink(nullptr); }
};

// A program with two large sections of distinct bytes between its code and
// its symbol tables, as debug sections lie in a real program; each spans
// several of the pieces the image is read in.
QByteArray bigProgram()
{
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(64, '\x11')});
    QByteArray firstPattern(251, '\0');
    QByteArray secondPattern(241, '\0');
    for (int i = 0; i < 251; ++i) {
        firstPattern[i] = static_cast<char>(i * 7 + 1);
        secondPattern[i % 241] = static_cast<char>(i * 13 + 5);
    }
    const QByteArray first = firstPattern.repeated(4500 * 1024 / 251);
    const QByteArray second = secondPattern.repeated(5000 * 1024 / 241);
    b.sections.append({".debug_one", 1, 0, 0, first});
    b.sections.append({".debug_two", 1, 0, 0, second});
    b.symbols.append({"f", 0x100, 4, 2, 1, TestElfBuilder::sectionIndex(0)});
    b.segments.append({1, 5, 0x100, 0x100, 0});
    return b.build();
}

QByteArray fileBytes(const QByteArray& image, const ElfFile* file, int section)
{
    return image.mid(static_cast<qsizetype>(ELF_GetSectionOffset(file, static_cast<U32>(section))),
                     static_cast<qsizetype>(ELF_GetSectionSize(file, static_cast<U32>(section))));
}

// Whether this process gets read leases on files of its own in dir, as the
// image needs for mapping a file.
bool leasesWork(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("probe"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("x");
    }
    const int fd = open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool leased = fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (leased)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
    return leased;
}

QByteArray sectionBytes(const ElfFile* file, int section)
{
    const U8* data = ELF_GetSectionData(file, static_cast<U32>(section));
    return data ? QByteArray(reinterpret_cast<const char*>(data),
                             static_cast<qsizetype>(ELF_GetSectionSize(file, static_cast<U32>(section))))
                : QByteArray();
}
} // namespace

TEST(ElfFileImage, SectionsAreReadOnTheirFirstRequest)
{
    ImageSinkScope sink;
    const QByteArray image = bigProgram();
    ImageFilePtr file(ELF_Open(TestElfBuilder::write(image, QStringLiteral("big.elf")).toUtf8().constData(), false));
    ASSERT_TRUE(file);
    // The open read the headers and symbol tables, not the large sections.
    const U64 atOpen = file->image.BytesRead();
    EXPECT_LT(atOpen, U64(image.size()) / 2);
    EXPECT_STREQ(ELF_GetSymNameByIndex(file.get(), 1), "f");

    const int one = ELF_FindSection(file.get(), ".debug_one");
    const int two = ELF_FindSection(file.get(), ".debug_two");
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    EXPECT_TRUE(ELF_SectionHasData(file.get(), static_cast<U32>(two)));
    EXPECT_EQ(file->image.BytesRead(), atOpen);

    EXPECT_EQ(sectionBytes(file.get(), two), fileBytes(image, file.get(), two));
    const U64 afterTwo = file->image.BytesRead();
    EXPECT_GT(afterTwo - atOpen, ELF_GetSectionSize(file.get(), static_cast<U32>(two)) / 2);
    EXPECT_LT(afterTwo, U64(image.size()));
    // Asked again: the same bytes in the same place, nothing read.
    EXPECT_EQ(ELF_GetSectionData(file.get(), static_cast<U32>(two)),
              ELF_GetSectionData(file.get(), static_cast<U32>(two)));
    EXPECT_EQ(file->image.BytesRead(), afterTwo);

    // Many threads asking for one unread section at once all get it whole.
    std::vector<const U8*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = ELF_GetSectionData(file.get(), static_cast<U32>(one)); });
    for (std::thread& t : threads)
        t.join();
    for (const U8* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(sectionBytes(file.get(), one), fileBytes(image, file.get(), one));
    EXPECT_EQ(file->image.BytesRead(), U64(image.size()));
    EXPECT_TRUE(g_imageReports.isEmpty());
}

// A file rewritten while it is open: what was read stays, nothing of the new
// version is handed out, and the refusal is reported once per section.
TEST(ElfFileImage, ChangedFileIsNotReadAgain)
{
    const QByteArray image = bigProgram();
    struct Case {
        const char* what;
        bool grow;
        I32 code;
    };
    const Case cases[] = {
        {"same size, new modification time", false, ELF_ERR_READ},
        {"new size", true, ELF_ERR_FILE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageSinkScope sink;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rebuilt.elf"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(image);
        }
        ImageFilePtr file(ELF_Open(path.toUtf8().constData(), false));
        ASSERT_TRUE(file);
        const int one = ELF_FindSection(file.get(), ".debug_one");
        const int two = ELF_FindSection(file.get(), ".debug_two");
        const QByteArray before = sectionBytes(file.get(), one);
        ASSERT_FALSE(before.isEmpty());

        // Rewritten in place (the same file, as a copy over it does).
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            QByteArray rebuilt = image;
            rebuilt.replace(0x2000, 0x1000, QByteArray(0x1000, '\x5A'));
            if (c.grow)
                rebuilt.append(QByteArray(100, '\0'));
            f.write(rebuilt);
            // The clock a file time comes from is coarse: set a later time
            // so that the change shows whatever the timing.
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }
        EXPECT_EQ(ELF_GetSectionData(file.get(), static_cast<U32>(two)), nullptr);
        EXPECT_EQ(ELF_GetSectionData(file.get(), static_cast<U32>(two)), nullptr);
        EXPECT_EQ(g_imageReports, QList<I32>{c.code});
        EXPECT_EQ(sectionBytes(file.get(), one), before);
    }
}

// A file cut short or rewritten while it is open, as a rebuild in place does:
// the bytes handed out before stay readable and unchanged (a mapping of the
// file would fault on the lost pages), the rest is refused. Where the system
// grants read leases the image is the file mapped, not read.
TEST(ElfFileImage, ShrunkFileKeepsWhatWasHandedOut)
{
    const QByteArray image = bigProgram();
    // Mapped under a lease where the kernel grants one; read when the file
    // is open for writing elsewhere (no lease then).
    for (const bool heldOpenForWriting : {false, true}) {
        SCOPED_TRACE(heldOpenForWriting ? "held open for writing" : "alone");
        ImageSinkScope sink;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shrunk.elf"));
        QFile writer(path);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        writer.write(image);
        writer.flush();
        if (!heldOpenForWriting)
            writer.close();
        ImageFilePtr file(ELF_Open(path.toUtf8().constData(), false));
        ASSERT_TRUE(file);
        // Thread-sanitizer builds read the file: their signals come late.
        EXPECT_EQ(file->image.IsMapped(), !heldOpenForWriting && leasesWork(dir) && !QUELT_THREAD_SANITIZER);
        writer.close();
        const int one = ELF_FindSection(file.get(), ".debug_one");
        const int two = ELF_FindSection(file.get(), ".debug_two");
        const QByteArray before = sectionBytes(file.get(), one);
        ASSERT_EQ(before, fileBytes(image, file.get(), one));
        const U8* oneData = ELF_GetSectionData(file.get(), static_cast<U32>(one));

        ASSERT_TRUE(QFile::resize(path, 4096));
        EXPECT_EQ(sectionBytes(file.get(), one), before);
        EXPECT_EQ(ELF_GetSectionData(file.get(), static_cast<U32>(one)), oneData);
        EXPECT_EQ(ELF_GetSectionData(file.get(), static_cast<U32>(two)), nullptr);
        EXPECT_EQ(g_imageReports, QList<I32>{ELF_ERR_FILE_SIZE});

        // Written again in full by another open of the file: still the old bytes.
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(image.size(), '\x33'));
        }
        EXPECT_EQ(sectionBytes(file.get(), one), before);
    }
}
