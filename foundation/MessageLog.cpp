// The message sink: one mutex-guarded pass that cleans a message and hands it
// to the console window, standard output and the main log file;
// errors then run the project script's OnError on the user-interface thread.
#include "foundation/MessageLog.h"

#include "foundation/ReaderErrorReport.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FoundationServices.h"
#include "foundation/HookRegistry.h"
#include "foundation/StartupOptions.h"
#include "foundation/TextHelpers.h"
#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxMessage = 2048;
constexpr qint64 kCutAbove = 16000000;
constexpr qint64 kCutTo = 16000;

// A lock that can also be tried for a while. Built from a plain mutex and a
// condition so thread checkers see every hand-over (std::timed_mutex locks
// through pthread_mutex_clocklock, which not every checker understands).
class SinkLock {
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_free.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_free.wait_for(guard, wait, [this] { return !m_held; }))
            return false;
        m_held = true;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
};

struct SinkState {
    SinkLock mutex;
    char work[kMaxMessage + 1] = {};
    // The line being written to log file 0; empty between messages.
    QByteArray fileBuffer;
    LogConsoleColors colors;
};

// Created on first use and never freed, so the exit flush can still reach it
// after static destructors have started.
SinkState& Sink()
{
    static SinkState* s = new SinkState;
    return *s;
}

struct LogSlots {
    std::mutex mutex;
    std::unique_ptr<QFile> files[LOG_SLOT_COUNT];
};

LogSlots& Slots()
{
    static LogSlots* s = new LogSlots;
    return *s;
}

// A message raised while this thread is inside the sink (a Qt warning from a
// file write, a console receiver that logs) must not lock the sink again.
thread_local bool t_inSink = false;

struct InSinkGuard {
    InSinkGuard() : previous(t_inSink) { t_inSink = true; }
    ~InSinkGuard() { t_inSink = previous; }
    const bool previous;
};

bool ToConsole(MSG_FLAGS flags)
{
    return (flags & (MSG_TO_CONSOLE | MSG_TO_ALL)) && ConsoleWindowExists();
}

bool ToStdout(MSG_FLAGS flags)
{
    return (flags & (MSG_TO_STDOUT | MSG_TO_ALL)) && GetStartupOptions().debug;
}

bool ToLogFile(MSG_FLAGS flags)
{
    return (flags & (MSG_TO_LOGFILE | MSG_TO_ALL)) && GetLogFilePath() != nullptr;
}

const char* LevelPrefix(MSG_FLAGS flags)
{
    if (flags & MSG_INFO)
        return " i  ";
    if (flags & MSG_WARNING)
        return "[W] ";
    if (flags & MSG_ERROR)
        return "[E] ";
    return "";
}

bool WriteSlotLocked(QFile* file, const QByteArray& bytes)
{
    if (!file || !file->isOpen())
        return false;
    if (file->size() > kCutAbove) {
        file->resize(kCutTo);
        file->seek(kCutTo);
    }
    const qint64 written = file->write(bytes);
    file->flush();
    return written == bytes.size();
}

void RunErrorHook(const QString& text)
{
    thread_local bool running = false;
    if (running)
        return;
    running = true;
    struct Reset {
        ~Reset() { running = false; }
    } reset;
    Foundation().ErrorLogged(text);
}

// The project script and the main window live on the user-interface thread;
// an error from elsewhere reaches them through its event queue.
void DispatchError(const QString& text)
{
    if (!FoundationServicesInstalled())
        return;
    if (IsUiThread()) {
        RunErrorHook(text);
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [text] { RunErrorHook(text); }, Qt::QueuedConnection);
}

// Reader messages already shown for the open program file.
struct DebugInfoSeen {
    std::mutex mutex;
    U64 fileIdentity = 0;
    QSet<U32> hashes;
};

DebugInfoSeen& Seen()
{
    static DebugInfoSeen* s = new DebugInfoSeen;
    return *s;
}

const char* KeepPath(std::atomic<const char*>& cache, std::mutex& m, const QString StartupOptions::*field)
{
    if (const char* p = cache.load(std::memory_order_acquire))
        return p;
    std::lock_guard<std::mutex> lock(m);
    if (const char* p = cache.load(std::memory_order_acquire))
        return p;
    const QString& value = GetStartupOptions().*field;
    if (value.isEmpty())
        return nullptr;
    // Kept for the life of the process: callers hold the pointer freely. The
    // list keeps them reachable, so leak checkers do not report them.
    static auto* keptPaths = new std::vector<const QByteArray*>;
    static std::mutex keptMutex;
    const QByteArray* kept = new QByteArray(QFile::encodeName(value));
    {
        std::lock_guard<std::mutex> keptLock(keptMutex);
        keptPaths->push_back(kept);
    }
    cache.store(kept->constData(), std::memory_order_release);
    return kept->constData();
}

} // namespace

int WriteLogMessage(const char* text, MSG_FLAGS flags)
{
    if (!text || !*text)
        return -1;
    if (t_inSink) {
        std::fprintf(stderr, "%s\n", text);
        return -1;
    }

    const bool isError = (flags & MSG_ERROR) != 0;
    QString errorText;
    {
        SinkState& s = Sink();
        std::lock_guard<SinkLock> lock(s.mutex);
        InSinkGuard guard;

        int n = static_cast<int>(::strnlen(text, kMaxMessage));
        std::memcpy(s.work, text, n);
        while (n > 0 && (s.work[n - 1] == '\n' || s.work[n - 1] == '\r' || s.work[n - 1] == ' '))
            --n;
        s.work[n] = '\0';
        if (s.work[0] >= 'a' && s.work[0] <= 'z')
            s.work[0] = static_cast<char>(s.work[0] - 'a' + 'A');

        const char* prefix = LevelPrefix(flags);
        const int prefixLen = static_cast<int>(std::strlen(prefix));

        if (ToConsole(flags)) {
            const QString line = QString::fromLatin1(s.work, n);
            if (flags & MSG_SCRIPT)
                ConsolePrint(line, s.colors.script, 0);
            else if (flags & MSG_ERROR)
                ConsolePrint(line, s.colors.error, 0);
            else if (flags & MSG_WARNING)
                ConsolePrint(line, s.colors.warning, 0);
            else if (flags & MSG_PROBE)
                ConsolePrint(line, s.colors.probe, 0);
            else
                ConsolePrintText(line, RgbaColor::Transparent(), 0);
        }

        if (ToStdout(flags)) {
            const char* p = (prefixLen + n > kMaxMessage) ? "" : prefix;
            std::fputs(p, stdout);
            std::fwrite(s.work, 1, n, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }

        if (ToLogFile(flags) && n > 0) {
            // The line is in the file when the call returns: a program that
            // is killed next loses nothing it logged.
            if (prefixLen + n + 1 <= kMaxMessage)
                s.fileBuffer.append(prefix, prefixLen);
            s.fileBuffer.append(s.work, n);
            s.fileBuffer.append('\n');
            {
                LogSlots& table = Slots();
                std::lock_guard<std::mutex> slotLock(table.mutex);
                WriteSlotLocked(table.files[LOG_SLOT_MAIN].get(), s.fileBuffer);
            }
            s.fileBuffer.clear();
        }

        if (isError)
            errorText = QString::fromLatin1(s.work, n);
    }

    if (isError)
        DispatchError(errorText);
    return 0;
}

int WriteLogVerbose(QString text)
{
    if (!GetLogFilePath())
        return -1;
    return WriteLogMessage(text.toLatin1().constData(), MSG_FROM_QSTRING | MSG_TO_LOGFILE | MSG_INFO);
}

int WriteLogInfo(QString text)
{
    return WriteLogMessage(text.toLatin1().constData(), MSG_FROM_QSTRING | MSG_TO_ALL | MSG_INFO);
}

int WriteLogWarning(QString text)
{
    return WriteLogMessage(text.toLatin1().constData(), MSG_FROM_QSTRING | MSG_TO_ALL | MSG_WARNING);
}

int WriteLogError(QString text)
{
    return WriteLogMessage(text.toLatin1().constData(), MSG_FROM_QSTRING | MSG_TO_ALL | MSG_ERROR);
}

bool LogHasDestination(MSG_FLAGS flags)
{
    return ToConsole(flags) || ToStdout(flags) || ToLogFile(flags);
}

int LogCallback(const char* text, MSG_FLAGS flags)
{
    if (!LogHasDestination(flags))
        return -1;
    return WriteLogMessage(text, flags);
}

void HandleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    MSG_FLAGS flags;
    switch (type) {
    case QtWarningMsg:
        flags = MSG_WARNING | MSG_TO_STDOUT | MSG_TO_LOGFILE;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        flags = MSG_ERROR | MSG_TO_STDOUT | MSG_TO_LOGFILE | MSG_TO_CONSOLE;
        break;
    default:
        flags = MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE;
        break;
    }
    if (LogHasDestination(flags))
        WriteLogMessage(text.toLatin1().constData(), flags | MSG_FROM_QT);
    // Qt ends the process after a fatal message; keep what the log holds.
    if (type == QtFatalMsg)
        FlushLogFileBuffer();
}

void HandleDebugInfoMessage(const ELF_ERROR_REPORT* report)
{
    if (!report)
        return;
    DiagRecord record;
    MSG_FLAGS flags;
    const char* text;
    if (DiagMapReaderError(report, &record) == 0) {
        flags = record.kind;
        text = record.displayText;
    } else {
        flags = static_cast<MSG_FLAGS>(report->kind);
        text = report->message;
    }

    const bool onUi = IsUiThread();
    {
        DebugInfoSeen& seen = Seen();
        std::lock_guard<std::mutex> lock(seen.mutex);
        const U64 identity = Foundation().ProgramFileIdentity();
        if (identity != seen.fileIdentity) {
            seen.fileIdentity = identity;
            seen.hashes.clear();
        }
        if (!LogHasDestination(flags))
            return;
        if (onUi) {
            const U32 hash = StringHash(text);
            if (seen.hashes.contains(hash))
                return;
            seen.hashes.insert(hash);
        }
    }
    WriteLogMessage(text, flags | MSG_FROM_DEBUGINFO);
}

void SetLogConsoleColors(const LogConsoleColors& colors)
{
    SinkState& s = Sink();
    std::lock_guard<SinkLock> lock(s.mutex);
    s.colors = colors;
}

LogConsoleColors GetLogConsoleColors()
{
    SinkState& s = Sink();
    std::lock_guard<SinkLock> lock(s.mutex);
    return s.colors;
}

bool OpenLogFile(int slot, const char* path)
{
    if (!path || !*path || slot < 0 || slot >= LOG_SLOT_COUNT)
        return false;
    // Opened and closed outside the slot lock: a Qt warning from the file
    // comes back through the sink, which writes slot 0.
    auto file = std::make_unique<QFile>(QFile::decodeName(path));
    QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Truncate;
    if (slot != LOG_SLOT_TIMESTAMPS)
        mode |= QIODevice::Text;
    std::unique_ptr<QFile> previous;
    {
        LogSlots& table = Slots();
        std::lock_guard<std::mutex> lock(table.mutex);
        previous = std::move(table.files[slot]);
    }
    previous.reset();
    const bool ok = file->open(mode);
    LogSlots& table = Slots();
    std::lock_guard<std::mutex> lock(table.mutex);
    previous = std::move(table.files[slot]);
    table.files[slot] = std::move(file);
    return ok;
}

void CloseLogFile(int slot)
{
    if (slot < 0 || slot >= LOG_SLOT_COUNT)
        return;
    std::unique_ptr<QFile> file;
    {
        LogSlots& table = Slots();
        std::lock_guard<std::mutex> lock(table.mutex);
        file = std::move(table.files[slot]);
    }
}

bool WriteLogFile(int slot, const QByteArray& bytes)
{
    if (slot < 0 || slot >= LOG_SLOT_COUNT)
        return false;
    LogSlots& table = Slots();
    std::lock_guard<std::mutex> lock(table.mutex);
    // A message raised by the write must not come back for the slot lock.
    InSinkGuard guard;
    return WriteSlotLocked(table.files[slot].get(), bytes);
}

void WriteTimestampLog(QByteArray bytes)
{
    WriteLogFile(LOG_SLOT_TIMESTAMPS, bytes);
}

void FlushLogFileBuffer()
{
    SinkState& s = Sink();
    if (t_inSink)
        return;
    // At exit another thread may still be inside the sink; wait for it a
    // little, but never hang the process's end on it.
    std::unique_lock<SinkLock> lock(s.mutex, std::chrono::seconds(2));
    if (!lock.owns_lock() || s.fileBuffer.isEmpty())
        return;
    InSinkGuard guard;
    {
        LogSlots& table = Slots();
        std::lock_guard<std::mutex> slotLock(table.mutex);
        WriteSlotLocked(table.files[LOG_SLOT_MAIN].get(), s.fileBuffer);
    }
    s.fileBuffer.clear();
}

const char* GetLogFilePath()
{
    static std::atomic<const char*> cache{nullptr};
    static std::mutex m;
    return KeepPath(cache, m, &StartupOptions::logFile);
}

const char* GetTimestampLogFilePath()
{
    static std::atomic<const char*> cache{nullptr};
    static std::mutex m;
    return KeepPath(cache, m, &StartupOptions::timestampLogFile);
}
