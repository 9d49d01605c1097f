// The semihosting service over requests whose parameters lie in target
// memory the fuzzer fills. The test firmware sits halted on the simulated
// Cortex-M3 behind CDevice and its data manager; each input writes a block of
// RAM (parameter blocks, names, strings, format texts) and then runs a list
// of requests through the service as the device hands them over: handles
// that were never opened, lengths past any buffer or past the address space,
// names without a terminator or of any length, format texts and argument
// lists anywhere, and a GDB server's File-I/O requests. Each request must be
// answered; every host file the target opens lies in a folder of the
// fuzzer's own and is closed and removed after the input; nothing outside
// that folder is touched (a name that leaves it is refused by the answers
// below, as a user would refuse it).
//
// Input: a settings text, a File-I/O request text (";" between requests) and
// the console's input line, each ended by a newline; two bytes (little end
// first) giving the length of the RAM block and the block itself, written at
// kScratch; then requests of five bytes: the operation (0x80 and above: a
// File-I/O request) and its 32-bit argument, little end first. Host file
// handles are the host's descriptors, which no input can know: the last one
// given to the target stands in the word just below kScratch (so that a
// parameter block starting there begins with it), and for "#" in a File-I/O
// request.
#include "FuzzOffscreenApp.h"
#include "FuzzSimulatedTarget.h"

#include "target/semihost/CSemiHost.h"
#include "target/semihost/SemihostServices.h"
#include "target/semihost/SemihostSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Free RAM of the halted firmware (its data ends near 0x200000a4).
constexpr U32 kScratch = 0x20001000;
constexpr U32 kLastHandle = kScratch - 4;
constexpr qsizetype kMaxImage = 4096;
constexpr int kMaxRequests = 48;

void fail(const char* what)
{
    std::fprintf(stderr, "semihost: %s\n", what);
    std::abort();
}

// What a careful user answers: every question about a name outside the
// semihosting folder is refused, everything inside it is allowed.
class FuzzSemihost final : public SemihostServices {
public:
    QString consoleLine;
    bool waiting = false;
    bool completed = false;
    I64 lastResult = 0;

    void TerminalText(const QString&, bool) override {}
    void WaitForTerminalInput() override { waiting = true; }
    QString AskInputText(U64 maxLength) override
    {
        return consoleLine.left(qsizetype(qMin<U64>(maxLength, U64(consoleLine.size()))));
    }
    QChar AskInputChar() override { return consoleLine.isEmpty() ? QChar() : consoleLine[0]; }
    int AskHaltAction(const QString&) override { return 0; }
    void ShowLastModeChoices() override {}
    int AskConfirmOverwrite(const QString&) override { return 1; }
    int AskFileOperation(const QString&, const QString&, const QString& question, bool* permanent) override
    {
        *permanent = false;
        return question.contains(QLatin1String("outside the semihosting folder")) ? 0 : 1;
    }
    void StatusMessage(const QString& text) override
    {
        static const QRegularExpression result(QStringLiteral("completed with result code (-?\\d+)$"));
        const QRegularExpressionMatch m = result.match(text);
        completed = m.hasMatch();
        lastResult = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    }
    void EndDebugSession(bool) override {}
    void SaveSettingsToProject() override {}
    QString ProjectFilePath() override { return QString(); }
};

FuzzSemihost g_services;
QByteArray g_hostIoRequest;

// The probe's entry point for the waiting File-I/O request, answering the
// input's text instead of a GDB server's.
int FuzzHostIoRequest(char* text, int size)
{
    const int length = int(qMin<qsizetype>(g_hostIoRequest.size(), size));
    std::memcpy(text, g_hostIoRequest.constData(), size_t(length));
    return length;
}

// The next piece of the input up to a newline (all the rest without one).
QByteArray takeLine(const uint8_t*& data, size_t& size)
{
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const size_t length = end ? size_t(end - data) : size;
    QByteArray line(reinterpret_cast<const char*>(data), qsizetype(length));
    const size_t used = end ? length + 1 : length;
    data += used;
    size -= used;
    return line;
}

// The semihosting folder, removed at the process's end.
QTemporaryDir& hostFolder()
{
    static QTemporaryDir folder;
    return folder;
}

struct Harness {
    fuzz_setup::SimulatedProgram program;
    bool ready = false;
};

Harness& harness()
{
    static Harness* h = [] {
        auto* made = new Harness;
        if (!hostFolder().isValid() || !made->program.Start(QStringLiteral(QUELT_FIRMWARE_DIR "/cm3_O0.elf")))
            return made;
        SetSemihostServices(&g_services);
        SetSemihostRootFolder(hostFolder().path());
        CDevice* device = made->program.Device();
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        const_cast<TraxoApi&>(Traxo()).TRAXO_HOSTIO_GetRequest = &FuzzHostIoRequest;
        made->ready = true;
        return made;
    }();
    return *h;
}

// One request as the device hands it over; a request left waiting for the
// console is given the input line, as the terminal does, and one that still
// waits is cancelled. The result when one came.
std::optional<I64> request(U64 operation, U64 argument)
{
    CSemiHost* host = CSemiHost::Instance();
    g_services.completed = false;
    g_services.waiting = false;
    host->Dispatch(operation, argument);
    if (host->CurrentOperation() != -1) {
        if (!g_services.waiting)
            fail("a request was left unanswered without waiting for input");
        host->ProvideInput(g_services.consoleLine);
        if (host->CurrentOperation() != -1)
            host->CompleteOperation(host->CurrentOperation(), ~U64(0));
    }
    if (host->CurrentOperation() != -1)
        fail("a request stayed open after its input came");
    if (!g_services.completed)
        return std::nullopt;
    return g_services.lastResult;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The service runs below the window framework: the core application
    // object is all it needs.
    fuzz_setup::OffscreenApplication<QCoreApplication>("fuzz_semihost_requests");
    Harness& h = harness();
    // A replay that checks nothing must not pass.
    if (!h.ready)
        fail("the firmware did not halt on the simulated target");

    const QByteArray settings = takeLine(data, size);
    const QList<QByteArray> hostIo = takeLine(data, size).split(';');
    g_services.consoleLine = QString::fromLatin1(takeLine(data, size));
    if (size < 2)
        return 0;
    const qsizetype imageSize =
        qMin<qsizetype>(qsizetype(data[0] | (data[1] << 8)), qMin<qsizetype>(qsizetype(size - 2), kMaxImage));
    data += 2;
    size -= 2;
    const QByteArray image(reinterpret_cast<const char*>(data), imageSize);
    data += imageSize;
    size -= size_t(imageSize);

    ParseSemihostSettings(QString::fromLatin1(settings));
    ValidateSemihostSettings();
    if (!image.isEmpty() && !h.program.Write(kScratch, image))
        fail("the RAM block could not be written");

    CSemiHost* host = CSemiHost::Instance();
    QSet<I64> handles;
    const auto setLastHandle = [&](I64 handle) {
        const U32 word = U32(handle);
        if (!h.program.Write(kLastHandle, QByteArray(reinterpret_cast<const char*>(&word), sizeof word)))
            fail("the handle could not be written");
    };
    I64 lastHandle = 1;
    setLastHandle(lastHandle);
    qsizetype hostIoNext = 0;
    for (int i = 0; i < kMaxRequests && size >= 5; ++i, data += 5, size -= 5) {
        const U64 argument = U64(data[1]) | (U64(data[2]) << 8) | (U64(data[3]) << 16) | (U64(data[4]) << 24);
        U64 operation = data[0];
        bool opens = operation == CSemiHost::SYS_OPEN;
        if (operation >= 0x80) {
            operation = CDevice::kHostIoRequest;
            g_hostIoRequest = hostIo.value(hostIoNext++ % hostIo.size());
            g_hostIoRequest.replace('#', QByteArray::number(lastHandle, 16));
            opens = g_hostIoRequest.startsWith("open,");
        }
        const std::optional<I64> result = request(operation, argument);
        if (opens && result && *result >= 0) {
            handles.insert(*result);
            lastHandle = *result;
            setLastHandle(lastHandle);
        }
    }

    // Whatever the target opened is closed again; the folder is emptied.
    for (const I64 handle : std::as_const(handles)) {
        g_hostIoRequest = "close," + QByteArray::number(handle, 16);
        request(CDevice::kHostIoRequest, 0);
    }
    if (host->OpenFileCount() != 0)
        fail("a host file stayed open whose handle the target was never given");
    QDir folder(hostFolder().path());
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(entry);
    ParseSemihostSettingsFromUser(QString());
    ResetSemihostSessionConfirmations();

    // A write into the core's debug registers may have let the core run.
    CDevice* device = h.program.Device();
    if (!device->IsTargetHaltedCopy()) {
        if (device->HaltAsync() != 0 || !fuzz_setup::DrainUntil([&] { return device->IsTargetHaltedCopy(); }))
            fail("the core could not be halted again");
    }
    return 0;
}
