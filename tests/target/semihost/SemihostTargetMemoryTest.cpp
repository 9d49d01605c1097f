// The semihosting service on the simulated Cortex-M3: the parameters it
// reads from target memory and the File-I/O requests of a GDB server are the
// target's, and hostile ones (positions past any file, lengths past any
// buffer) end with the operation's error, never with undefined arithmetic.
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/TraxoApi.h"
#include "target/semihost/CSemiHost.h"
#include "target/semihost/SemihostServices.h"
#include "target/semihost/SemihostSettings.h"
#include "tests/target/SimDeviceFixture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <optional>

namespace {

// Where the test puts the file name; the open request repeats this address in hex without a
// prefix.
constexpr U32 kRam = 0x20001000;

// Allows what lies inside the semihosting folder, keeps each result.
class ResultServices final : public SemihostServices {
public:
    // Empty when no operation was reported as completed, or when the last status text had another
    // form.
    std::optional<I64> result;
    void TerminalText(const QString&, bool) override {}
    int AskFileOperation(const QString&, const QString&, const QString& question, bool* permanent) override
    {
        *permanent = false;
        return question.contains(QLatin1String("outside")) ? 0 : 1;
    }
    void StatusMessage(const QString& text) override
    {
        // The code is captured with its sign and up to the end of the text, so -1 is kept apart
        // from 1.
        static const QRegularExpression code(QStringLiteral("completed with result code (-?\\d+)$"));
        const QRegularExpressionMatch m = code.match(text);
        result = m.hasMatch() ? std::optional<I64>(m.captured(1).toLongLong()) : std::nullopt;
    }
};

// Global because AnswerRequest is called through a plain function pointer and has no object to
// take the text from.
QByteArray g_request;

// Copies at most size bytes, adds no terminating zero and returns the number copied.
int AnswerRequest(char* text, int size)
{
    const int length = int(qMin<qsizetype>(g_request.size(), size));
    std::memcpy(text, g_request.constData(), size_t(length));
    return length;
}

class SemihostOnTarget : public target_test::SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        // A base SetUp that skipped or failed still returns here, so its outcome has to be asked
        // before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(folder.isValid());
        SetSemihostServices(&services);
        SetSemihostRootFolder(folder.path());
        ParseSemihostSettingsFromUser(QString());
        // The original entry is kept in saved, and patched is set after the swap, so TearDown puts
        // the entry back just when it was replaced.
        Locked([&] {
            saved = Traxo().TRAXO_HOSTIO_GetRequest;
            const_cast<TraxoApi&>(Traxo()).TRAXO_HOSTIO_GetRequest = &AnswerRequest;
        });
        patched = true;
    }
    void TearDown() override
    {
        if (patched)
            Locked([&] { const_cast<TraxoApi&>(Traxo()).TRAXO_HOSTIO_GetRequest = saved; });
        SetSemihostServices(nullptr);
        SetSemihostRootFolder(QString());
        SimDevice::TearDown();
    }

    // Writes straight through the API, past the data manager, so the caches are dropped
    // afterwards; otherwise a read could return old bytes.
    void PutRam(U32 address, const QByteArray& bytes)
    {
        const int written = Locked(
            [&] { return Traxo().TRAXOARM_WriteMemEx(address, U32(bytes.size()), bytes.constData(), 0); });
        ASSERT_EQ(written, bytes.size());
        CDeviceDataManager::Instance()->InvalidateCaches();
    }

    // A GDB server's File-I/O request as the device hands it over.
    std::optional<I64> FileIo(const QByteArray& request)
    {
        // The result is cleared first, so a request that reports nothing gives an empty optional
        // and not the result before it.
        g_request = request;
        services.result.reset();
        CSemiHost::Instance()->Dispatch(CDevice::kHostIoRequest, 0);
        return services.result;
    }

    QTemporaryDir folder;
    ResultServices services;
    decltype(TraxoApi::TRAXO_HOSTIO_GetRequest) saved = nullptr;
    bool patched = false;
};

TEST_F(SemihostOnTarget, SeeksPastTheRangeOfAPositionFailAndKeepThePosition)
{
    QFile data(folder.filePath(QStringLiteral("data.bin")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    ASSERT_EQ(data.write("0123456789"), 10);
    data.close();
    // Nine bytes: the eight of the name and its terminating zero, the length the open request
    // gives after the slash.
    PutRam(kRam, QByteArray("data.bin", 9));
    const std::optional<I64> handle = FileIo("open,20001000/9,0,0");
    // 0 to 2 are the standard streams, so a file's handle lies above them; later requests carry it
    // in hex.
    ASSERT_TRUE(handle && *handle > 2);
    const QByteArray h = QByteArray::number(*handle, 16);

    // The rows share one file position and must stay in this order. From 5, adding the largest
    // offset would overflow, and the next row finds 5 again. The file has 10 bytes:
    // 7ffffffffffffffb from the end overflows, fffffffffffffffd is -3 and gives 7, and -16 from 7
    // falls before the start.
    const struct Case {
        const char* what;
        QByteArray request;
        I64 result;
    } cases[] = {
        {"to 5 from the start", "lseek," + h + ",5,0", 5},
        {"the largest offset from the current position", "lseek," + h + ",7fffffffffffffff,1", -1},
        {"the position is unchanged", "lseek," + h + ",0,1", 5},
        {"past the largest position from the end", "lseek," + h + ",7ffffffffffffffb,2", -1},
        {"back from the end", "lseek," + h + ",fffffffffffffffd,2", 7},
        {"before the start", "lseek," + h + ",fffffffffffffff0,1", -1},
        {"no such origin", "lseek," + h + ",0,3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FileIo(c.request), c.result);
    }
    EXPECT_EQ(FileIo("close," + h), 0);
}

} // namespace
