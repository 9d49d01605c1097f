// A data file of 20,000 load segments downloaded into a session on the
// simulated Cortex-M3: the download is told complete, every byte reached the
// target (read back from it), every read-back the session asks for after the
// download is answered, and the device's event ring never overflowed on the
// way (its overflow drops work).
#include "foundation/CacheState.h"
#include "tests/session/SessionWorld.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// WaitLimitMs sets the limit for each wait in this test on its own, so the session start, the
// download and the session end can each take up to this long.
constexpr int kManySegmentsWaitMs = qtest_support::WaitLimitMs(120000);
// Must stay below 65535, because the ELF header stores the number of program headers in 16 bits.
constexpr U32 kManySegments = 20000;
constexpr U32 kManySegmentBytes = 4;
// Apart, so that no two segments make one block; in flash above the test
// firmware.
constexpr U32 kManySegmentStride = 8;
// Segment i loads at this base plus 8 * i, so the last one, 19999, starts at 0x370F8 and the whole
// range ends at 0x37100.
constexpr U32 kManySegmentBase = 0x10000;

// The expected byte k of a segment, used both to build the file and to check the target. The sum
// wraps to 8 bits: segment 300, byte 2 gives 2100 + 122 + 1 = 2223, stored as 175. Without the
// segment >> 8 term the pattern would repeat every 256 segments, and data written to the wrong
// segment could pass.
U8 ManySegmentByte(U32 segment, U32 k)
{
    return U8(segment * 7 + k * 61 + (segment >> 8));
}

// Stores value low byte first whatever the host's byte order, so 40 as U16 becomes 0x28, 0x00. The
// array must already reach at + sizeof(T), since nothing here grows it.
template <typename T>
void PutLittle(QByteArray& out, qsizetype at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out[at + qsizetype(i)] = char(U8(U64(value) >> (8 * i)));
}

// An Arm ELF executable of kManySegments PT_LOAD segments and only the
// section header table's null entry and names.
QByteArray ManySegmentElf()
{
    constexpr U32 header = 52;
    constexpr U32 phSize = 32;
    constexpr U32 shSize = 40;
    // The parts follow each other without gaps: program headers end at 52 + 640000 = 640052, the
    // data ends at 720052, and the 11 name bytes end at 720063. The section headers are then
    // aligned up to 4, at 720064.
    const U32 dataAt = header + kManySegments * phSize;
    const U32 namesAt = dataAt + kManySegments * kManySegmentBytes;
    // The length is given because the text starts with a null byte, where a plain C string would
    // end.
    const QByteArray names("\0.shstrtab\0", 11);
    const U32 shAt = (namesAt + U32(names.size()) + 3) & ~3u;
    // Filled with zeros, so every field not written below reads as 0, including the entry point
    // and the whole null section header.
    QByteArray elf(qsizetype(shAt + 2 * shSize), '\0');
    // The literal is split after \x7F because E is a hex digit and would be taken into the escape.
    // The three ones mean 32-bit, little endian and ELF version 1.
    std::memcpy(elf.data(), "\x7F" "ELF\x01\x01\x01", 7);
    PutLittle<U16>(elf, 16, 2);  // executable
    PutLittle<U16>(elf, 18, 40); // Arm
    PutLittle<U32>(elf, 20, 1);
    PutLittle<U32>(elf, 28, header);
    PutLittle<U32>(elf, 32, shAt);
    PutLittle<U32>(elf, 36, 0x05000000); // EABI version 5
    PutLittle<U16>(elf, 40, header);
    PutLittle<U16>(elf, 42, phSize);
    PutLittle<U16>(elf, 44, U16(kManySegments));
    PutLittle<U16>(elf, 46, shSize);
    PutLittle<U16>(elf, 48, 2);
    // Index of the section that holds the section names, the second of the two headers.
    PutLittle<U16>(elf, 50, 1);
    for (U32 i = 0; i < kManySegments; ++i) {
        const qsizetype ph = qsizetype(header + i * phSize);
        const U32 address = kManySegmentBase + i * kManySegmentStride;
        PutLittle<U32>(elf, ph, 1); // PT_LOAD
        // The data is packed in the file although the addresses have gaps: segment 1 lies at file
        // offset 640056 and loads at 0x10008.
        PutLittle<U32>(elf, ph + 4, dataAt + i * kManySegmentBytes);
        PutLittle<U32>(elf, ph + 8, address);
        PutLittle<U32>(elf, ph + 12, address);
        PutLittle<U32>(elf, ph + 16, kManySegmentBytes);
        PutLittle<U32>(elf, ph + 20, kManySegmentBytes);
        PutLittle<U32>(elf, ph + 24, 6); // read, write
        PutLittle<U32>(elf, ph + 28, 4);
        for (U32 k = 0; k < kManySegmentBytes; ++k)
            elf[qsizetype(dataAt + i * kManySegmentBytes + k)] = char(ManySegmentByte(i, k));
    }
    std::memcpy(elf.data() + namesAt, names.constData(), size_t(names.size()));
    const qsizetype names_sh = qsizetype(shAt + shSize);
    // An offset into the names, past the leading null byte.
    PutLittle<U32>(elf, names_sh, 1);     // ".shstrtab"
    PutLittle<U32>(elf, names_sh + 4, 3); // SHT_STRTAB
    PutLittle<U32>(elf, names_sh + 16, namesAt);
    PutLittle<U32>(elf, names_sh + 20, U32(names.size()));
    PutLittle<U32>(elf, names_sh + 32, 1);
    return elf;
}

// Counts the ring's overflow warnings among Qt's messages while it lives.
class EventRingOverflowCount {
public:
    EventRingOverflowCount()
    {
        // Reset before the handler is installed, so no message counted for this object is lost.
        s_count = 0;
        m_previous = qInstallMessageHandler(Handler);
    }
    ~EventRingOverflowCount() { qInstallMessageHandler(m_previous); }
    int Count() const { return s_count.load(); }

private:
    // Qt takes a plain function pointer, so the handler and its counter are static and only one
    // such object may live at a time. Messages are counted here and not passed on to the previous
    // handler.
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (text.contains(QLatin1String("Target event queue full")))
            ++s_count;
    }
    // Atomic because Qt calls the handler on whichever thread logs the message.
    static inline std::atomic<int> s_count{0};
    QtMessageHandler m_previous;
};

class ManySegmentDownload : public ::testing::Test {
protected:
    void SetUp() override { session_test::SetUpSessionWorld(device, main, session); }
    void TearDown() override
    {
        // The session has to end before its world is torn down, and a timeout is reported without
        // skipping the teardown.
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kManySegmentsWaitMs)) << "the session did not end";
        session_test::TearDownSessionWorld(device, session);
    }

    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(ManySegmentDownload, EveryByteIsWrittenAndEveryReadBackAnswered)
{
    QString elf;
    if (const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_O0.elf"), &elf);
        !missing.empty())
        GTEST_SKIP() << missing;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("segments.tqproj"));
    ASSERT_TRUE(session_test::WriteSimulatedProject(project, elf));
    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                kManySegmentsWaitMs));
    ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kManySegmentsWaitMs));

    const QString data = dir.filePath(QStringLiteral("segments.elf"));
    {
        // The inner scope closes the file, which flushes it before readelf and the download open
        // it.
        QFile file(data);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray image = ManySegmentElf();
        ASSERT_EQ(file.write(image), image.size());
    }
    // readelf reads the file as it is meant: that many load segments.
    if (const QString readelf = qtest_support::toolPath(QStringLiteral("arm-none-eabi-readelf")); !readelf.isEmpty()) {
        // The wide option keeps each program header on one line, so counting lines that start with
        // LOAD counts segments.
        const QString listing = qtest_support::runTool(readelf, {QStringLiteral("-lW"), data});
        EXPECT_EQ(listing.count(QRegularExpression(QStringLiteral("^\\s+LOAD\\s"), QRegularExpression::MultilineOption)),
                  int(kManySegments));
    }

    // This and the status watch are set up before the download starts, so nothing it reports early
    // is missed.
    const EventRingOverflowCount overflows;
    const session_test::StatusTextWatch complete(QStringLiteral("Download Complete."));
    session->StartProgramDownload(data, QString(), DM_DATA_FILE);
    CDeviceDataManager* dm = CDeviceDataManager::Instance();
    // Both conditions are needed, as read-backs can still be waiting when completion is told.
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.Seen() && dm->PendingRequestCount() == 0; }, kManySegmentsWaitMs))
        << "download told complete: " << complete.Seen() << ", read-backs waiting: " << dm->PendingRequestCount();
    EXPECT_EQ(overflows.Count(), 0);

    const U32 span = kManySegments * kManySegmentStride;
    std::vector<U8> bytes(span);
    // Starting as not cached makes a byte that the read leaves untouched fail the check below.
    std::vector<U8> states(span, CS_NOT_CACHED);
    ASSERT_EQ(dm->ReadMem(kManySegmentBase, nullptr, span, 0, 0, MA_NO_CACHE, bytes.data(), states.data()), int(span));
    U32 wrong = 0;
    for (U32 i = 0; i < kManySegments; ++i) {
        for (U32 k = 0; k < kManySegmentBytes; ++k) {
            // Only the 4 data bytes of each 8-byte stride are compared; the gaps are read but not
            // judged.
            const U32 at = i * kManySegmentStride + k;
            if (states[at] != CS_VALID || bytes[at] != ManySegmentByte(i, k)) {
                // Every mismatch is counted, but only the first five are printed, so a broken
                // download does not flood the log.
                if (++wrong <= 5)
                    ADD_FAILURE() << "segment " << i << " byte " << k << " reads " << int(bytes[at]) << ", state "
                                  << int(states[at]);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}
