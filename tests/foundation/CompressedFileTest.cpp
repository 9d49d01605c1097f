// The compressed session-file layer against the LZMA-alone container as xz
// reads and writes it: the header, a round trip through xz, and the
// decoder's refusals of malformed files.
#include "foundation/CompressedFile.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Gives each test a folder of its own and two ways to a file: WriteAll and ReadBack go through the
// layer, WriteRaw and ReadRaw touch the bytes on disk. Crossing the two lets a test inspect what
// the layer wrote or feed it a stream it would not write. Xz adds an independent coder for the
// same format.
class CompressedFileIo : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Writes the bytes through the layer: 0 or -1.
    static int WriteAll(const QString& path, const QByteArray& bytes)
    {
        const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE
                                                              | COMPRESSED_FILE_TRUNCATE);
        if (f == COMPRESSED_FILE_NONE)
            return -1;
        // A partly written stream is discarded, since closing it would put it under the path as if
        // it were complete.
        if (CompressedFileWrite(CompressedFileSlotOf(f), bytes.constData(), U64(bytes.size())) != 0) {
            CompressedFileDiscard(f);
            return -1;
        }
        // The file appears under its path only at the close, so its result decides whether the
        // write worked.
        return CompressedFileClose(f);
    }

    // Reads n bytes back: the read's result and the last error.
    static std::pair<int, int> ReadBack(const QString& path, QByteArray& out, qsizetype n)
    {
        // The last error outlives the call that set it; without this a successful read could
        // report an earlier failure.
        CompressedFileClearLastError();
        const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_READ);
        // A file refused at the open gives the same -1 as one refused during the read, so callers
        // need not know where the error was found.
        if (f == COMPRESSED_FILE_NONE)
            return {-1, CompressedFileLastError()};
        out.resize(n);
        const int result = CompressedFileReadByHandle(f, out.data(), U64(n));
        // Fetched before the close, so that it belongs to the read.
        const int error = CompressedFileLastError();
        CompressedFileClose(f);
        return {result, error};
    }

    static QByteArray Sample(qsizetype n)
    {
        // Compressible but not trivial: text with numbers.
        QByteArray bytes;
        // The numbers come from a fixed formula (0, 919, 838 and so on), so each run compresses
        // the same bytes.
        for (int i = 0; bytes.size() < n; ++i)
            bytes += "line " + QByteArray::number(i * 7919 % 1000) + " of the sample\n";
        // Cuts the last line so that the size is exactly n.
        bytes.truncate(n);
        return bytes;
    }

    // Returns void because the ASSERT macros need it; a failure leaves only this helper, and the
    // calling test goes on.
    static void WriteRaw(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    static QByteArray ReadRaw(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static bool HaveXz() { return !QStandardPaths::findExecutable(QStringLiteral("xz")).isEmpty(); }

    // Feeds the input to xz on its standard input and returns its standard output; the exit code
    // must be checked before the bytes are used.
    static QByteArray Xz(const QStringList& arguments, const QByteArray& input, int* exitCode)
    {
        qtest_support::ProgramInput feed;
        feed.standardInput = input;
        feed.timeoutMs = 60000;
        const qtest_support::ProgramRun xz = qtest_support::runProgram(QStringLiteral("xz"), arguments, feed);
        *exitCode = xz.exitCode;
        return xz.standardOutput;
    }

    QTemporaryDir dir;
};

TEST_F(CompressedFileIo, WrittenFileIsAnLzmaAloneStreamWithTheExactSize)
{
    const QByteArray sample = Sample(25000);
    const QString path = Path("sample.lzma");
    const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE);
    ASSERT_NE(f, COMPRESSED_FILE_NONE);
    ASSERT_EQ(CompressedFileWrite(CompressedFileSlotOf(f), sample.constData(), U64(sample.size())), 0);
    // Counts the bytes put in, not the compressed ones.
    EXPECT_EQ(CompressedFileByteCount(CompressedFileSlotOf(f)), 25000u);
    EXPECT_FALSE(QFile::exists(path)) << "the file appears only when it is complete";
    ASSERT_EQ(CompressedFileClose(f), 0);

    const QByteArray file = ReadRaw(path);
    // 13 bytes of header (properties, dictionary size, stream size) and the 5 bytes that start the
    // range coder make 18, so a stream with content is longer.
    ASSERT_GT(file.size(), 18);
    EXPECT_LT(file.size(), sample.size() / 4);
    // The byte is (pb * 5 + lp) * 9 + lc, which is 0 only when the three are 0.
    EXPECT_EQ(U8(file[0]), 0x00) << "lc 0, lp 0, pb 0";
    const U32 dictionary = qFromLittleEndian<U32>(file.constData() + 1);
    EXPECT_GE(dictionary, 1024u);
    EXPECT_LE(dictionary, U32(COMPRESSED_FILE_MAX_DICTIONARY));
    // The true size stands here, not the all-ones value for an unknown one.
    EXPECT_EQ(qFromLittleEndian<U64>(file.constData() + 5), 25000u);
    EXPECT_EQ(U8(file[13]), 0x00) << "the range coder's first byte";

    QByteArray back;
    EXPECT_EQ(ReadBack(path, back, sample.size()).first, 0);
    EXPECT_EQ(back, sample);

    // The skip comes after the checks that need no xz, so those run on every machine.
    if (!HaveXz())
        GTEST_SKIP() << "xz not installed";
    int code = -1;
    const QByteArray decoded = Xz({QStringLiteral("--format=lzma"), QStringLiteral("-dc")}, file, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(decoded, sample) << "xz reads the stream";
}

TEST_F(CompressedFileIo, EmptyAndLargeStreamsRoundTrip)
{
    const QString empty = Path("empty.lzma");
    ASSERT_EQ(WriteAll(empty, QByteArray()), 0);
    QByteArray back;
    // An empty stream is a valid file that opens; only the read of its first byte fails, with past
    // end and not with an open or decode error.
    EXPECT_EQ(ReadBack(empty, back, 1), std::make_pair(-1, int(COMPRESSED_FILE_ERR_PAST_END)));

    // Random bytes do not compress; several decoded buffers' worth.
    QByteArray noise(2500000, '\0');
    // The fixed seed gives the same noise in each run. 2500000 is a multiple of 4, so the 32-bit
    // fill leaves no zeros at the end.
    QRandomGenerator rng(40);
    rng.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QString large = Path("large.lzma");
    ASSERT_EQ(WriteAll(large, noise), 0);
    EXPECT_EQ(ReadBack(large, back, noise.size()).first, 0);
    EXPECT_TRUE(back == noise);
}

TEST_F(CompressedFileIo, MagicLookAheadAndReadingPastTheEnd)
{
    // Two 8-byte little-endian words: the first is compared with a wrong magic and then read as
    // data, the second is matched as a magic.
    QByteArray bytes(16, '\0');
    qToLittleEndian<U64>(0x1122334455667788ull, bytes.data());
    qToLittleEndian<U64>(0x99ull, bytes.data() + 8);
    const QString path = Path("magic.lzma");
    ASSERT_EQ(WriteAll(path, bytes), 0);

    const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    ASSERT_NE(f, COMPRESSED_FILE_NONE);
    EXPECT_EQ(CompressedFileExpectMagic(f, 0x42), -2);
    U64 value = 0;
    ASSERT_EQ(CompressedFileReadByHandle(f, &value, 8), 0) << "a different magic is not consumed";
    EXPECT_EQ(qFromLittleEndian(value), 0x1122334455667788ull);
    // A matching magic is consumed, which leaves the position at the end, so the single byte asked
    // for next is already too much.
    EXPECT_EQ(CompressedFileExpectMagic(f, 0x99), 0);
    char one = 0;
    EXPECT_EQ(CompressedFileReadByHandle(f, &one, 1), -1);
    EXPECT_EQ(CompressedFileLastError(), COMPRESSED_FILE_ERR_PAST_END);
    QString text;
    ASSERT_EQ(CompressedFileGetErrorText(CompressedFileLastError(), text), 0);
    EXPECT_EQ(text, "read past end of file");
    // With fewer than 8 bytes left there is nothing to compare: -1, not the -2 of a mismatch.
    EXPECT_EQ(CompressedFileExpectMagic(f, 0x99), -1);
    CompressedFileClose(f);
}

TEST_F(CompressedFileIo, MalformedFilesGiveTheLayersErrors)
{
    const QByteArray sample = Sample(50000);
    const QString good = Path("good.lzma");
    ASSERT_EQ(WriteAll(good, sample), 0);
    const QByteArray file = ReadRaw(good);

    QByteArray badProperties = file;
    // The largest valid properties byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first invalid
    // one.
    badProperties[0] = char(225);
    QByteArray bigDictionary = file;
    // The dictionary size is the 32-bit field at offset 1, behind the properties byte.
    qToLittleEndian<U32>(2u << 20, bigDictionary.data() + 1);
    QByteArray badFirstByte = file;
    // Offset 13 is the first byte after the header; the range coder requires it to be 0.
    badFirstByte[13] = char(1);
    QByteArray trailing = file + QByteArray("tail");
    QByteArray flipped = file;
    // Starts at 40 to leave the header and the coder's first bytes intact, so the damage meets the
    // decoder in the compressed data. The XOR value is not 0, so each byte touched does change.
    for (qsizetype i = 40; i < flipped.size(); i += 97)
        flipped[i] = char(flipped[i] ^ 0x5A);

    struct Case {
        const char* name;
        QByteArray bytes;
        int error;
    };
    // Twelve bytes are one short of the header and 17 one short of header plus coder start. The
    // file cut in half begins well and runs out later, which gives past end instead of a bitstream
    // error.
    const Case cases[] = {
        {"twelve bytes", file.left(12), COMPRESSED_FILE_ERR_BITSTREAM},
        {"header and four coder bytes", file.left(17), COMPRESSED_FILE_ERR_BITSTREAM},
        {"properties byte 225", badProperties, COMPRESSED_FILE_ERR_PARAMETERS},
        {"2 MiB dictionary", bigDictionary, COMPRESSED_FILE_ERR_PARAMETERS},
        {"first coder byte not 0", badFirstByte, COMPRESSED_FILE_ERR_BITSTREAM},
        {"cut in the middle", file.left(file.size() / 2), COMPRESSED_FILE_ERR_PAST_END},
        {"bytes behind the stream", trailing, COMPRESSED_FILE_ERR_DECODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        WriteRaw(path, c.bytes);
        QByteArray back;
        // Asks for the whole sample, so that the decoder gets as far as damage near the end, such
        // as the extra tail.
        const auto [result, error] = ReadBack(path, back, sample.size());
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, c.error);
    }

    // Damage inside the stream: an error, never a crash or other bytes
    // passed off as the content.
    const QString path = Path("flipped");
    WriteRaw(path, flipped);
    QByteArray back;
    const auto [result, error] = ReadBack(path, back, sample.size());
    // The container holds no checksum, so damaged data may decode without an error. Accepted are a
    // failed read or bytes that differ from the sample.
    EXPECT_TRUE(result == -1 || back != sample);
    if (result == -1) {
        EXPECT_NE(error, 0);
    }
}

TEST_F(CompressedFileIo, StreamWithAnEndMarkerIsRefused)
{
    if (!HaveXz())
        GTEST_SKIP() << "xz not installed";
    int code = -1;
    const QByteArray sample = Sample(3000);
    // With its input on a pipe xz cannot know the size in advance, so it writes all ones in the
    // size field and ends the stream with a marker.
    const QByteArray alone = Xz({QStringLiteral("--format=lzma"), QStringLiteral("--lzma1=preset=6,dict=64KiB"), QStringLiteral("-c")}, sample, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(qFromLittleEndian<U64>(alone.constData() + 5), ~U64(0)) << "xz writes an unknown size";
    const QString path = Path("xz.lzma");
    WriteRaw(path, alone);
    QByteArray back;
    // Asking for exactly the sample's size stops before the marker. One byte more makes the
    // decoder meet it, which gives a bitstream error where a stream of known size would give past
    // end.
    EXPECT_EQ(ReadBack(path, back, sample.size()).first, 0) << "the bytes before the marker decode";
    EXPECT_EQ(back, sample);
    EXPECT_EQ(ReadBack(path, back, sample.size() + 1), std::make_pair(-1, int(COMPRESSED_FILE_ERR_BITSTREAM)))
        << "the end marker";
}

TEST_F(CompressedFileIo, OpeningAndDiscarding)
{
    // Create makes the file but not a missing folder.
    EXPECT_EQ(CompressedFileOpen(Path("no-folder/x.lzma"), COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE),
              COMPRESSED_FILE_NONE);
    EXPECT_EQ(CompressedFileLastError(), COMPRESSED_FILE_ERR_OPEN);
    QString text;
    ASSERT_EQ(CompressedFileGetErrorText(COMPRESSED_FILE_ERR_OPEN, text), 0);
    EXPECT_EQ(text, "could not open file");
    // A sentinel: an unknown code must give -1 and leave the caller's text alone.
    text = "unchanged";
    EXPECT_EQ(CompressedFileGetErrorText(-114, text), -1);
    EXPECT_EQ(text, "unchanged");

    // Without create or truncate only an existing file opens; new-only
    // refuses one.
    const QString path = Path("kept.lzma");
    EXPECT_EQ(CompressedFileOpen(path, COMPRESSED_FILE_WRITE), COMPRESSED_FILE_NONE);
    ASSERT_EQ(WriteAll(path, "first"), 0);
    // New-only wins over create once the file exists.
    EXPECT_EQ(CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_NEW_ONLY),
              COMPRESSED_FILE_NONE);

    // A discarded write leaves the earlier file as it was.
    const QByteArray before = ReadRaw(path);
    // The same flags failed above while the file was missing.
    const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_WRITE);
    ASSERT_NE(f, COMPRESSED_FILE_NONE);
    ASSERT_EQ(CompressedFileWrite(CompressedFileSlotOf(f), "second", 6), 0);
    EXPECT_EQ(CompressedFileDiscard(f), 0);
    EXPECT_EQ(ReadRaw(path), before);
    EXPECT_EQ(CompressedFileSlotOf(f), -1) << "the slot is free";
    // The name filter would also catch a leftover temporary file whose name contains that of the
    // target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("kept")).size(), 1)
        << "no temporary file left behind";
}

} // namespace
