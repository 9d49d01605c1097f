#include "target/semihost/CSemiHost.h"

#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "target/DeviceTypes.h"
#include "target/semihost/SemihostServices.h"
#include "target/semihost/SemihostSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtNumeric>

#include <cerrno>
#include <memory>

namespace {

CSemiHost* g_semiHost = nullptr;

constexpr U32 kMaxNameLength = 255;
constexpr U32 kConsolePiece = 4095;
constexpr U32 kFilePiece = 32767;
constexpr U32 kStringPiece = 256;
// The reason code of an ordinary application exit (32-bit SYS_EXIT).
constexpr U64 kApplicationExit = 0x20026;
constexpr I64 kExitModeHalt = 1;

void ConsoleErrorLine(const QString& text)
{
    ConsolePrint(text, GetLogConsoleColors().error, 0);
}

void ConsoleLine(const QString& text)
{
    ConsolePrintText(text, RgbaColor::Transparent(), 0);
}

void TerminalText(const QString& text)
{
    Semihost().TerminalText(text, false);
}

U32 MemFlags()
{
    CDevice* device = CDevice::Current();
    // The target ran since the last request: nothing cached is current.
    return (device ? device->GetDefaultMemAccessFlags() : 27u) | MA_NO_CACHE;
}

} // namespace

CSemiHost* CSemiHost::Instance()
{
    if (!g_semiHost)
        g_semiHost = new CSemiHost();
    return g_semiHost;
}

CSemiHost* CSemiHost::ExistingInstance()
{
    return g_semiHost;
}

CSemiHost::CSemiHost()
{
    m_startMs = QDateTime::currentMSecsSinceEpoch();
}

CSemiHost::~CSemiHost()
{
    for (QFile* file : std::as_const(m_files))
        delete file;
    m_files.clear();
    if (g_semiHost == this)
        g_semiHost = nullptr;
}

QString CSemiHost::OperationName(int operation)
{
    if (operation == SYS_IS_CONNECTED)
        return QStringLiteral("SysIsConnected");
    if (operation == SYS_WRITEF)
        return QStringLiteral("SysWriteF");
    if (operation == SYS_EXIT_EXTENDED)
        return QStringLiteral("SysExitExtended");
    if (operation == int(CDevice::kHostIoRequest))
        return QStringLiteral("File-I/O");
    return SemihostOpName(operation);
}

// ---- Set-up -------------------------------------------------------------------

U64 GetSemihostHaltAddress()
{
    if (SemihostSettingIndex("BPAddress") >= 0)
        return GetSemihostSettingValue("BPAddress");
    const SymbolHandleList symbols =
        FindSymbolsByName(QStringLiteral("MORVIK_SEMIHOST_DebugHalt"), true, true, false, true, false);
    for (const ELF_SYM_HANDLE symbol : symbols) {
        const U64 address = GetSymbolAddress(symbol, true);
        if (address != ~U64(0))
            return address;
    }
    return ~U64(0);
}

int AlignTargetPrintfArgument(U64* offset, int typeCode)
{
    const U64 align = typeCode == TPT_LONG_LONG || typeCode == 7 || typeCode == 8 ? 8 : 4;
    *offset = (*offset + align - 1) / align * align;
    return 0;
}

void CSemiHost::SetHaltBreakpoint(U64 address)
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected() || m_suspended || address == ~U64(0))
        return;
    device->SetBreakpointAsync(address, BP_STATES(3), BP_TYPE_ANY);
    m_haltBreakpoint = address;
}

void CSemiHost::ClearHaltBreakpoint()
{
    CDevice* device = CDevice::Current();
    if (m_haltBreakpoint != ~U64(0) && device && device->IsConnected() && !m_suspended)
        device->ClearBreakpointAsync(m_haltBreakpoint);
    m_haltBreakpoint = ~U64(0);
}

int CSemiHost::Init()
{
    const QString settings = SemihostSettingsAsText();
    const U64 halt = GetSemihostHaltAddress();
    ClearHaltBreakpoint();
    CDevice* device = CDevice::Current();
    if (GetSemihostSettingValue("ModeBP") == 1 || halt == ~U64(0)) {
        if (device)
            device->SetConfigParamAsync(DCP_SEMIHOST_BP_ADDR, -1);
    } else {
        if (device)
            device->SetConfigParamAsync(DCP_SEMIHOST_BP_ADDR, I64(halt));
        SetHaltBreakpoint(halt);
    }
    const auto init = Core::GetPluginApi().InitSemihosting;
    if (!init || init(settings.toLatin1().constData()) == -1)
        WriteLogError(QStringLiteral("Failed to initialize target-specific semihosting IO: target core support plugin "
                                     "function 'InitSemihosting' returned error code"));
    InitWritef();
    return 0;
}

int CSemiHost::Reset()
{
    ClearHaltBreakpoint();
    if (CDevice* device = CDevice::Current())
        device->SetConfigParamAsync(DCP_SEMIHOST_BP_ADDR, -1);
    if (const auto reset = Core::GetPluginApi().ResetSemihosting)
        reset();
    m_writef = TargetPrintfContext{};
    m_writefReady = false;
    return 0;
}

void CSemiHost::InitWritef()
{
    m_writef = TargetPrintfContext{};
    m_writef.sizes.align = &AlignTargetPrintfArgument;
    m_writef.sizes.shortSize = 2;
    m_writef.sizes.intSize = 4;
    m_writef.sizes.longSize = 4;
    m_writef.sizes.longLongSize = 8;
    m_writef.sizes.pointerSize = 4;
    m_writef.sizes.doubleSize = 8;
    m_writef.reader.read = [](U64 address, void* destination, U32 count, void* user) -> I32 {
        auto* self = static_cast<CSemiHost*>(user);
        if (!self->ReadBytes(address, count, static_cast<U8*>(destination))) {
            self->m_writefReadFailed = true;
            return -1;
        }
        return I32(count);
    };
    m_writef.reader.maxStringLength = 100000;
    m_writef.reader.flags = 1;
    m_writef.reader.user = this;
    m_writef.output.flush = [](TargetPrintfOutput* output) {
        TerminalText(QString::fromLatin1(output->buffer, output->length));
    };
    m_writefReady = true;
}

// ---- Device events ------------------------------------------------------------

void CSemiHost::OnDeviceConnectDone(CONNECT_MODES)
{
    m_suspended = false;
}

void CSemiHost::OnDeviceResetDone(U64, RESET_MODES)
{
    m_suspended = false;
}

void CSemiHost::OnDeviceAboutToDisconnect()
{
    m_suspended = true;
}

void CSemiHost::OnDeviceSemihostingRequest(U64 operation, U64 argument)
{
    if (m_suspended)
        return;
    if (operation == ~U64(0)) {
        const auto text = Core::GetPluginApi().GetSemihostingHaltText;
        const char* question = text ? text() : nullptr;
        if (question && Semihost().AskHaltAction(QString::fromLatin1(question)) == 1) {
            Semihost().ShowLastModeChoices();
            return;
        }
        if (CDevice* device = CDevice::Current())
            device->ContinueAsync(GO_USER);
        return;
    }
    Dispatch(operation, argument);
}

void CSemiHost::CompleteOperation(int operation, U64 result)
{
    const QString text = QStringLiteral("Semihosting operation %1 completed with result code %2")
                             .arg(OperationName(operation))
                             .arg(I64(result));
    WriteLogInfo(text);
    Semihost().StatusMessage(text);
    if (CDevice* device = CDevice::Current())
        device->SetPendingSemihostingCompletion(result);
    m_operation = -1;
}

void CSemiHost::Dispatch(U64 operation, U64 argument)
{
    const int op = int(operation);
    m_operation = op;
    WriteLogInfo(QStringLiteral("Performing semihosting operation ") + OperationName(op));
    Result r;
    switch (op) {
    case SYS_IS_CONNECTED: r.value = 1; break;
    case SYS_OPEN: r = Open(argument); break;
    case SYS_CLOSE: r = Close(argument); break;
    case SYS_WRITEC: r = WriteC(argument); break;
    case SYS_WRITE0: r = Write0(argument); break;
    case SYS_WRITE: r = Write(argument); break;
    case SYS_READ: r = Read(argument); break;
    case SYS_READC: r = ReadC(); break;
    case SYS_ISERROR: r.value = 0; break;
    case SYS_ISTTY: r = IsTty(argument); break;
    case SYS_SEEK: r = Seek(argument); break;
    case SYS_FLEN: r = Flen(argument); break;
    case SYS_TMPNAM:
        Fail(QStringLiteral("Command SYS_TMPNAM failed: declined for security reasons."));
        r.value = ~U64(0);
        break;
    case SYS_REMOVE: r = Remove(argument); break;
    case SYS_RENAME: r = Rename(argument); break;
    case SYS_CLOCK:
        // Centiseconds since the service started: the epoch in centiseconds
        // does not fit the target's 32-bit result.
        r.value = U64((QDateTime::currentMSecsSinceEpoch() - m_startMs) / 10);
        break;
    case SYS_TIME: r.value = U64(QDateTime::currentSecsSinceEpoch()); break;
    case SYS_SYSTEM:
        Fail(QStringLiteral("Command SYS_SYSTEM failed: target tries to pass a command to host command interpreter. "
                            "Declined for security reasons."));
        r.value = ~U64(0);
        break;
    case SYS_ERRNO: r.value = U64(I64(errno)); break;
    case SYS_GET_CMDLINE: r = GetCmdLine(argument); break;
    case SYS_HEAPINFO:
        Fail(QStringLiteral("Command SYS_HeapInfo not implemented."));
        r.value = 0;
        break;
    case SYS_EXIT: r = Exit(argument); break;
    case SYS_EXIT_EXTENDED: r = ExitExtended(argument); break;
    case SYS_ELAPSED:
        Fail(QStringLiteral("Command SYS_ELAPSED failed: command is not supported."));
        r.value = ~U64(0);
        break;
    case SYS_TICKFREQ:
        Fail(QStringLiteral("Command SYS_TICKFREQ failed: command not supported."));
        r.value = ~U64(0);
        break;
    case SYS_WRITEF: r = WriteF(argument); break;
    case int(CDevice::kHostIoRequest): r = HostIo(); break;
    default:
        // Every other number, 0x17 included, is answered: a target waiting
        // for ever helps nobody.
        Fail(QStringLiteral("unsupported semihosting opcode ") + QString::number(operation));
        r.value = ~U64(0);
        r.outcome = Outcome::Unsupported;
        break;
    }
    if (m_suspended) {
        ConsoleErrorLine(QStringLiteral("semihosting operation ") + OperationName(op)
                         + QStringLiteral(" aborted by user"));
        m_operation = -1;
        return;
    }
    if (r.outcome != Outcome::Pending)
        CompleteOperation(op, r.value);
    if (op == SYS_EXIT || op == SYS_EXIT_EXTENDED) {
        const bool halt = I64(GetSemihostSettingValue("ExitMode")) == kExitModeHalt;
        Semihost().EndDebugSession(halt);
    }
}

// ---- Target access ------------------------------------------------------------

U32 CSemiHost::WordSize() const
{
    CDevice* device = CDevice::Current();
    const U32 size = device ? device->GetTargetAddressSize() : 0;
    return size == 8 ? 8 : 4;
}

bool CSemiHost::ReadWords(U64 address, int count, U64* words)
{
    const U32 size = WordSize();
    for (int i = 0; i < count; ++i) {
        if (m_suspended)
            return false;
        U64 value = 0;
        if (CDeviceDataManager::Instance()->ReadMemItem(address + U64(i) * size, size, MemFlags(), &value) != 0)
            return false;
        words[i] = size == 4 ? (value & 0xFFFFFFFFu) : value;
    }
    return true;
}

bool CSemiHost::ReadBytes(U64 address, U32 count, U8* out)
{
    if (count == 0)
        return true;
    std::unique_ptr<U8[]> status(new (std::nothrow) U8[count]);
    if (!status)
        return false;
    const int read =
        CDeviceDataManager::Instance()->ReadMem(address, nullptr, count, 0, 0, MemFlags(), out, status.get());
    return read == int(count);
}

bool CSemiHost::ReadName(U64 address, U64 length, QString* name)
{
    QByteArray bytes(int(length), '\0');
    if (length > 0 && !ReadBytes(address, U32(length), reinterpret_cast<U8*>(bytes.data())))
        return false;
    // The name ends at its first zero byte, whatever the length said.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    *name = QString::fromLatin1(bytes);
    return true;
}

void CSemiHost::WriteBytes(U64 address, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const I64 width = I64(SysVarValue(SysVarAt(VAR_ACCESS_WIDTH)));
    CDeviceDataManager::Instance()->WriteMem(address, U32(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()),
                                             0, I8(width), MemFlags(), nullptr);
}

U64 CSemiHost::CopyInput(const QByteArray& text, U64 address, U64 length)
{
    if (length == 0 || text.isEmpty())
        return ~U64(0);
    QByteArray bytes = text.left(qsizetype(qMin<U64>(length, U64(text.size()))));
    if (U64(bytes.size()) < length)
        bytes.append('\0');
    WriteBytes(address, bytes);
    return U64(text.size()) >= length ? 0 : length - U64(text.size());
}

bool CSemiHost::IsConsoleHandle(U64 handle)
{
    return handle <= 2 || (handle & 0xFFFFFFFFu) == kConsoleHandle;
}

QFile* CSemiHost::FileOf(U64 handle)
{
    const auto it = m_files.constFind(I64(handle));
    if (it != m_files.constEnd())
        return *it;
    errno = EBADF;
    return nullptr;
}

void CSemiHost::Fail(const QString& text)
{
    ConsoleErrorLine(text);
}

// ---- Operations ---------------------------------------------------------------

CSemiHost::Result CSemiHost::Open(U64 argument)
{
    Result r{~U64(0), Outcome::Done};
    U64 w[3] = {};
    if (!ReadWords(argument, 3, w)) {
        Fail(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
        return r;
    }
    if (w[2] >= kMaxNameLength) {
        Fail(QStringLiteral("Command SYS_OPEN failed: max. file name size exceeded."));
        return r;
    }
    QString name;
    if (!ReadName(w[0], w[2], &name)) {
        Fail(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
        return r;
    }
    return OpenNamed(name, w[1]);
}

CSemiHost::Result CSemiHost::OpenNamed(const QString& name, U64 openMode)
{
    Result r{~U64(0), Outcome::Done};
    if (name == QLatin1String(":tt")) {
        r.value = kConsoleHandle;
        return r;
    }
    // The feature file of the extended interface: the magic "SHFB" and one
    // feature byte. Bit 0 announces SYS_EXIT_EXTENDED, so that a 32-bit
    // target's C library passes its exit status; bit 1 that ":tt" opens
    // standard output ("w") and error ("a"), which a C library that reads
    // this file then relies on.
    if (name == QLatin1String(":semihosting-features")) {
        if (openMode > 1)
            return r;
        auto* features = new (std::nothrow) QTemporaryFile();
        if (!features || !features->open() || features->write("SHFB\x03", 5) != 5 || !features->seek(0)) {
            Fail(QStringLiteral("Command SYS_OPEN failed: file could not be opened."));
            delete features;
            return r;
        }
        m_files.insert(I64(features->handle()), features);
        r.value = U64(features->handle());
        return r;
    }
    const SemihostHostPath host = ResolveSemihostPath(name);
    QIODevice::OpenMode mode = QIODevice::NotOpen;
    switch (openMode) {
    case 0: case 1: mode = QIODevice::ReadOnly; break;
    case 2: case 3: mode = QIODevice::ReadWrite; break;
    case 4: case 5: mode = QIODevice::WriteOnly | QIODevice::Truncate; break;
    case 6: case 7: mode = QIODevice::ReadWrite | QIODevice::Truncate; break;
    case 8: case 9: mode = QIODevice::WriteOnly | QIODevice::Append; break;
    case 10: case 11: mode = QIODevice::ReadWrite | QIODevice::Append; break;
    default: break;
    }
    // A read mode never creates a file.
    if (openMode <= 3 && !QFileInfo::exists(host.path))
        mode = QIODevice::NotOpen;
    if (CheckSemihostPermission(SH_SYS_OPEN, int(mode), name, QString()) != SH_PERMISSION_ALLOW)
        return r;
    auto* file = new (std::nothrow) QFile(host.path);
    if (!file) {
        Fail(QStringLiteral("Command SYS_OPEN failed: out of memory."));
        return r;
    }
    if (mode == QIODevice::NotOpen || !file->open(mode)) {
        Fail(QStringLiteral("Command SYS_OPEN failed: file could not be opened."));
        delete file;
        return r;
    }
    const I64 handle = I64(file->handle());
    m_files.insert(handle, file);
    r.value = U64(handle);
    return r;
}

CSemiHost::Result CSemiHost::Close(U64 argument)
{
    U64 handle = 0;
    if (!ReadWords(argument, 1, &handle)) {
        Fail(QStringLiteral("Command SYS_CLOSE failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    return CloseHandle(handle);
}

CSemiHost::Result CSemiHost::CloseHandle(U64 handle)
{
    // The C library closes its standard streams at exit: the console (":tt"
    // and handles 0 to 2) is no host file, and its close succeeds.
    if (IsConsoleHandle(handle) && !m_files.contains(I64(handle)))
        return {0, Outcome::Done};
    QFile* file = FileOf(handle);
    if (!file) {
        Fail(QStringLiteral("Command SYS_CLOSE failed: invalid file handle."));
        return {~U64(0), Outcome::Done};
    }
    m_files.remove(I64(handle));
    file->close();
    delete file;
    return {0, Outcome::Done};
}

CSemiHost::Result CSemiHost::WriteC(U64 argument)
{
    U8 c = 0;
    if (!ReadBytes(argument, 1, &c))
        Fail(QStringLiteral("Command SYS_WRITEC failed: target memory could not be read."));
    else
        TerminalText(QString(QChar(c)));
    return {0, Outcome::Done};
}

CSemiHost::Result CSemiHost::Write0(U64 argument)
{
    U64 at = argument;
    for (;;) {
        QByteArray piece;
        U32 chunk = 128;
        int failures = 0;
        bool ended = false;
        while (U32(piece.size()) < kStringPiece && !m_suspended) {
            const U32 want = qMin<U32>(chunk, kStringPiece - U32(piece.size()));
            QByteArray bytes(int(want), '\0');
            if (!ReadBytes(at, want, reinterpret_cast<U8*>(bytes.data()))) {
                if (++failures >= 4 || chunk == 1) {
                    ended = true;
                    break;
                }
                chunk /= 2;
                continue;
            }
            const qsizetype zero = bytes.indexOf('\0');
            if (zero >= 0) {
                piece += bytes.left(zero);
                ended = true;
                break;
            }
            piece += bytes;
            at += want;
        }
        TerminalText(QString::fromLatin1(piece));
        if (ended || m_suspended || U32(piece.size()) < kStringPiece)
            break;
    }
    return {0, Outcome::Done};
}

CSemiHost::Result CSemiHost::Write(U64 argument)
{
    U64 w[3] = {};
    if (!ReadWords(argument, 3, w)) {
        Fail(QStringLiteral("Command SYS_WRITE failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    const U64 handle = w[0];
    const I64 length = WordSize() == 4 ? I64(qint32(U32(w[2]))) : I64(w[2]);
    if (length <= 0)
        return {0, Outcome::Done};
    QFile* file = nullptr;
    if (!IsConsoleHandle(handle)) {
        file = FileOf(handle);
        if (!file) {
            Fail(QStringLiteral("Command SYS_WRITE failed: invalid file handle."));
            return {~U64(0), Outcome::Done};
        }
    }
    return {PutOut(file, handle, w[1], U64(length)), Outcome::Done};
}

U64 CSemiHost::PutOut(QFile* file, U64 handle, U64 at, U64 length)
{
    U64 left = length;
    const U32 pieceSize = file ? kFilePiece : kConsolePiece;
    while (left > 0 && !m_suspended) {
        const U32 n = U32(qMin<U64>(left, pieceSize));
        QByteArray bytes(int(n), '\0');
        if (!ReadBytes(at, n, reinterpret_cast<U8*>(bytes.data()))) {
            Fail(QStringLiteral("Command SYS_WRITE failed: target memory could not be read."));
            break;
        }
        if (file) {
            const qint64 written = file->write(bytes);
            if (written < qint64(n)) {
                left -= U64(qMax<qint64>(written, 0));
                break;
            }
        } else if ((handle & 0xFFFFFFFFu) == 2) {
            Semihost().TerminalText(QString::fromLatin1(bytes), true);
        } else {
            TerminalText(QString::fromLatin1(bytes));
        }
        left -= n;
        at += n;
    }
    if (file)
        file->flush();
    return left;
}

CSemiHost::Result CSemiHost::Read(U64 argument)
{
    U64 w[3] = {};
    if (!ReadWords(argument, 3, w)) {
        Fail(QStringLiteral("Semihosting Command SYS_READ failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    const U64 handle = w[0];
    const I64 length = WordSize() == 4 ? I64(qint32(U32(w[2]))) : I64(w[2]);
    if (length < 1)
        return {0, Outcome::Done};
    if (IsConsoleHandle(handle))
        return ConsoleInput(w[1], U64(length));
    QFile* file = FileOf(handle);
    if (!file) {
        Fail(QStringLiteral("Command SYS_READ failed: invalid file handle."));
        return {~U64(0), Outcome::Done};
    }
    return {ReadIn(file, w[1], U64(length)), Outcome::Done};
}

U64 CSemiHost::ReadIn(QFile* file, U64 at, U64 length)
{
    U64 left = length;
    while (left > 0 && !m_suspended) {
        const QByteArray bytes = file->read(qint64(qMin<U64>(left, kFilePiece)));
        if (bytes.isEmpty())
            break;
        WriteBytes(at, bytes);
        left -= U64(bytes.size());
        at += U64(bytes.size());
    }
    return left;
}

CSemiHost::Result CSemiHost::ConsoleInput(U64 address, U64 length)
{
    if (GetSemihostSettingValue("InputViaTerminal") == 1) {
        m_inputAddress = address;
        m_inputLength = length;
        ConsoleLine(QStringLiteral("Semihosting input request started"));
        Semihost().WaitForTerminalInput();
        return {0, Outcome::Pending};
    }
    const QString text = Semihost().AskInputText(length);
    return {CopyInput(text.toLatin1(), address, length), Outcome::Done};
}

CSemiHost::Result CSemiHost::ReadC()
{
    if (GetSemihostSettingValue("InputViaTerminal") == 1) {
        ConsoleLine(QStringLiteral("Semihosting input request started"));
        Semihost().WaitForTerminalInput();
        return {0, Outcome::Pending};
    }
    const QChar c = Semihost().AskInputChar();
    return {c.isNull() ? ~U64(0) : U64(c.toLatin1()), Outcome::Done};
}

void CSemiHost::ProvideInput(const QString& line)
{
    if (m_operation == SYS_READ) {
        const U64 result = CopyInput(line.toLatin1(), m_inputAddress, m_inputLength);
        m_inputAddress = ~U64(0);
        CompleteOperation(SYS_READ, result);
    } else if (m_operation == int(CDevice::kHostIoRequest) && m_inputAddress != ~U64(0)) {
        // File-I/O's read answers the count read, 0 at the end of input.
        const U64 left = CopyInput(line.toLatin1(), m_inputAddress, m_inputLength);
        const U64 length = m_inputLength;
        m_inputAddress = ~U64(0);
        CompleteOperation(m_operation, left > length ? 0 : length - left);
    } else if (m_operation == SYS_READC) {
        const QByteArray bytes = line.toLatin1();
        CompleteOperation(SYS_READC, bytes.isEmpty() ? 0 : U64(I64(qint8(bytes[0]))));
    }
}

CSemiHost::Result CSemiHost::IsTty(U64 argument)
{
    U64 handle = 0;
    if (!ReadWords(argument, 1, &handle)) {
        Fail(QStringLiteral("Command SysIsTty failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    return {(handle & 0xFFFFFFFFu) == kConsoleHandle || handle == 1 ? 1u : 0u, Outcome::Done};
}

CSemiHost::Result CSemiHost::Seek(U64 argument)
{
    U64 w[2] = {};
    if (!ReadWords(argument, 2, w)) {
        Fail(QStringLiteral("Command SYS_SEEK failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    QFile* file = FileOf(w[0]);
    if (!file) {
        Fail(QStringLiteral("Command SYS_SEEK failed: invalid file handle."));
        return {~U64(0), Outcome::Done};
    }
    if (!file->seek(qint64(w[1]))) {
        Fail(QStringLiteral("Command SYS_SEEK failed. Could not seek position."));
        return {~U64(0), Outcome::Done};
    }
    return {0, Outcome::Done};
}

CSemiHost::Result CSemiHost::Flen(U64 argument)
{
    U64 handle = 0;
    if (!ReadWords(argument, 1, &handle)) {
        Fail(QStringLiteral("Command SYS_FLEN failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    if (IsConsoleHandle(handle))
        return {0, Outcome::Done};
    QFile* file = FileOf(handle);
    if (!file) {
        Fail(QStringLiteral("Command SYS_FLEN failed: invalid file handle."));
        return {~U64(0), Outcome::Done};
    }
    return {U64(file->size()) & 0xFFFFFFFFu, Outcome::Done};
}

CSemiHost::Result CSemiHost::Remove(U64 argument)
{
    U64 w[2] = {};
    if (!ReadWords(argument, 2, w)) {
        Fail(QStringLiteral("Command SYS_REMOVE failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    if (w[1] >= kMaxNameLength) {
        Fail(QStringLiteral("Command SYS_REMOVE failed: max. file name size exceeded."));
        return {~U64(0), Outcome::Done};
    }
    QString name;
    if (!ReadName(w[0], w[1], &name)) {
        Fail(QStringLiteral("Command SYS_REMOVE failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    if (CheckSemihostPermission(SH_SYS_REMOVE, 0, name, QString()) != SH_PERMISSION_ALLOW)
        return {~U64(0), Outcome::Done};
    if (!QFile::remove(ResolveSemihostPath(name).path)) {
        Fail(QStringLiteral("Command SYS_REMOVE failed. File could not be removed, possibly because it does not "
                            "exist."));
        return {~U64(0), Outcome::Done};
    }
    return {0, Outcome::Done};
}

CSemiHost::Result CSemiHost::Rename(U64 argument)
{
    U64 w[4] = {};
    if (!ReadWords(argument, 4, w)) {
        Fail(QStringLiteral("Command SYS_RENAME failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    if (w[1] >= kMaxNameLength || w[3] >= kMaxNameLength) {
        Fail(QStringLiteral("Command SYS_RENAME failed: max. file name size exceeded."));
        return {~U64(0), Outcome::Done};
    }
    QString from;
    QString to;
    if (!ReadName(w[0], w[1], &from) || !ReadName(w[2], w[3], &to)) {
        Fail(QStringLiteral("Command SYS_RENAME failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    if (CheckSemihostPermission(SH_SYS_RENAME, 0, to, from) != SH_PERMISSION_ALLOW)
        return {~U64(0), Outcome::Done};
    const QString fromPath = ResolveSemihostPath(from).path;
    const QString toPath = ResolveSemihostPath(to).path;
    if (QFileInfo::exists(toPath)) {
        if (Semihost().AskConfirmOverwrite(EscapeSemihostName(to)) != 1) {
            Fail(QStringLiteral("Command SYS_RENAME rejected by user."));
            return {~U64(0), Outcome::Done};
        }
        QFile::remove(toPath);
    }
    if (!QFile::rename(fromPath, toPath)) {
        Fail(QStringLiteral("Command SYS_RENAME failed. File could not be renamed, possibly because a file with the "
                            "destination name already exists."));
        return {~U64(0), Outcome::Done};
    }
    return {0, Outcome::Done};
}

CSemiHost::Result CSemiHost::GetCmdLine(U64 argument)
{
    const QByteArray text = GetSemihostSettingText("TargetCmdLine").toLatin1();
    if (text.isEmpty()) {
        Fail(QStringLiteral("Command SYS_GetCmdLine failed: command line was not specified."));
        return {~U64(0), Outcome::Done};
    }
    U64 w[2] = {};
    if (!ReadWords(argument, 2, w)) {
        Fail(QStringLiteral("Command SYS_GetCmdLine failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    const U64 count = qMin<U64>(w[1], U64(text.size()));
    if (count == 0) {
        Fail(QStringLiteral("Command SYS_GetCmdLine failed: invalid buffer size."));
        return {~U64(0), Outcome::Done};
    }
    QByteArray bytes = text.left(qsizetype(count));
    if (U64(bytes.size()) < w[1])
        bytes.append('\0');
    WriteBytes(w[0], bytes);
    CDeviceDataManager::Instance()->WriteMemItem(argument + WordSize(), WordSize(), count, MemFlags());
    return {0, Outcome::Done};
}

CSemiHost::Result CSemiHost::Exit(U64 argument)
{
    U64 code = 0;
    bool ok = true;
    if (WordSize() == 4) {
        // A 32-bit target passes the reason code itself, not its address.
        code = argument == kApplicationExit ? 0 : argument;
    } else {
        U64 block[2] = {};
        ok = ReadWords(argument, 2, block);
        code = block[0] == kApplicationExit ? block[1] : block[0];
    }
    if (!ok) {
        Fail(QStringLiteral("Command SysExit failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    ConsoleLine(QStringLiteral("Target application exited with exit code (0x%1).")
                    .arg(QString::number(code, 16).toUpper()));
    return {code, Outcome::Done};
}

CSemiHost::Result CSemiHost::ExitExtended(U64 argument)
{
    // Always a block of reason and status, on targets of any word size.
    U64 block[2] = {};
    if (!ReadWords(argument, 2, block)) {
        Fail(QStringLiteral("Command SysExitExtended failed: target memory could not be read."));
        return {~U64(0), Outcome::Done};
    }
    const U64 code = block[0] == kApplicationExit ? block[1] : block[0];
    ConsoleLine(QStringLiteral("Target application exited with exit code (0x%1).")
                    .arg(QString::number(code, 16).toUpper()));
    return {code, Outcome::Done};
}

CSemiHost::Result CSemiHost::WriteF(U64 argument)
{
    U64 w[2] = {};
    if (!ReadWords(argument, 2, w))
        return {~U64(0), Outcome::Done};
    U64 list = 0;
    if (!ReadWords(w[1], 1, &list)) {
        Fail(QStringLiteral("Command SYS_WRITEF failed: argument block address could not be read from target "
                            "memory @ ")
             + FormatHexValue(w[1], 8, true, false, false));
        return {~U64(0), Outcome::Done};
    }
    if (!m_writefReady)
        InitWritef();
    m_writef.output.buffer = m_writefBuffer;
    m_writef.output.capacity = int(sizeof m_writefBuffer);
    m_writef.output.length = 0;
    m_writef.output.total = 0;
    m_writefReadFailed = false;
    const int produced = FormatTargetPrintf(&m_writef, w[0], list);
    // A format or argument that could not be read fails the operation
    // rather than printing whatever the buffers held.
    if (produced < 0 || m_writefReadFailed)
        return {~U64(0), Outcome::Done};
    return {U64(produced), Outcome::Done};
}

// ---- A GDB server's File-I/O -------------------------------------------------------
//
// QEMU started with "-semihosting-config enable=on,target=gdb" (or a gdb
// connected and target=auto) passes the program's semihosting calls to the
// debugger as the GDB protocol's File-I/O requests. They are served like
// their semihosting twins: the console in the terminal, host files in the
// project's folder under the same permissions. No command is run for the
// target, and no file is removed or renamed for it this way.

namespace {

// The protocol's errno values.
constexpr int kFileIoEperm = 1;
constexpr int kFileIoEnoent = 2;
constexpr int kFileIoEbadf = 9;
constexpr int kFileIoEacces = 13;
constexpr int kFileIoEfault = 14;
constexpr int kFileIoEinval = 22;

// The protocol's open flags.
constexpr U64 kFileIoWriteOnly = 0x1;
constexpr U64 kFileIoReadWrite = 0x2;
constexpr U64 kFileIoAppend = 0x8;
constexpr U64 kFileIoCreate = 0x200;
constexpr U64 kFileIoTruncate = 0x400;

// "write,1,20001000,c" into its call name and numbers ("ptr/len" gives two);
// false when a number is no hexadecimal one.
bool ParseFileIoRequest(const QString& request, QString* call, QList<U64>* args)
{
    const QStringList parts = request.split(QLatin1Char(','));
    *call = parts.value(0);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        for (const QString& number : parts[i].split(QLatin1Char('/'))) {
            bool ok = false;
            const U64 value = number.toULongLong(&ok, 16);
            if (!ok)
                return false;
            args->append(value);
        }
    }
    return !call->isEmpty();
}

// The semihosting open mode (SYS_OPEN's 0 to 11) of the protocol's flags,
// as QEMU translates the one into the other; -1 for flags it never sends.
int SemihostOpenMode(U64 flags)
{
    const U64 access = flags & 3;
    if (access == 3 || (flags & ~(3 | kFileIoAppend | kFileIoCreate | kFileIoTruncate)) != 0)
        return -1;
    const int plus = access == kFileIoReadWrite ? 2 : 0;
    if (!(flags & (kFileIoAppend | kFileIoCreate | kFileIoTruncate)))
        return access == kFileIoWriteOnly ? -1 : plus;
    if (access == 0 || !(flags & kFileIoCreate))
        return -1;
    if (flags & kFileIoAppend)
        return (flags & kFileIoTruncate) ? -1 : 8 + plus;
    return (flags & kFileIoTruncate) ? 4 + plus : -1;
}

// Big-endian, as the protocol lays out its structures.
void PutBigEndian(QByteArray& bytes, U64 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// The protocol's struct stat: 64 bytes.
QByteArray FileIoStat(U64 mode, U64 size)
{
    QByteArray st;
    for (U64 field : {U64(0), U64(0), mode, U64(1), U64(0), U64(0), U64(0)})
        PutBigEndian(st, field, 4); // dev, ino, mode, nlink, uid, gid, rdev
    PutBigEndian(st, size, 8);
    PutBigEndian(st, 1024, 8);      // blksize
    PutBigEndian(st, (size + 511) / 512, 8);
    const U64 now = U64(QDateTime::currentSecsSinceEpoch()) & 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i)
        PutBigEndian(st, now, 4);   // atime, mtime, ctime
    return st;
}

} // namespace

CSemiHost::Result CSemiHost::HostIo()
{
    CDevice* device = CDevice::Current();
    const QString request = device ? device->GetHostIoRequest() : QString();
    const auto failed = [device](int error) {
        if (device)
            device->SetHostIoError(error);
        return Result{~U64(0), Outcome::Done};
    };
    QString call;
    QList<U64> a;
    if (!ParseFileIoRequest(request, &call, &a)) {
        Fail(QStringLiteral("File-I/O request \"%1\" of the GDB server could not be read.").arg(request));
        return failed(kFileIoEinval);
    }
    const auto argsAre = [&](const char* name, qsizetype count) {
        return call == QLatin1String(name) && a.size() == count;
    };
    // Descriptors 0 to 2 are the console; the others the host files opened.
    QFile* file = a.isEmpty() || a[0] <= 2 ? nullptr : m_files.value(I64(a[0]), nullptr);
    const bool console = !a.isEmpty() && a[0] <= 2;
    const auto badHandle = [&]() {
        Fail(QStringLiteral("File-I/O %1 failed: invalid file handle.").arg(call));
        return failed(kFileIoEbadf);
    };

    if (argsAre("write", 3)) {
        if (!console && !file)
            return badHandle();
        // QEMU writes its semihosting console (SYS_WRITE0, SYS_WRITEC) to
        // descriptor 2 as well: both are the program's ordinary output.
        const U64 left = PutOut(file, file ? a[0] : 1, a[1], a[2]);
        return {a[2] - qMin(left, a[2]), Outcome::Done};
    }
    if (argsAre("read", 3)) {
        if ((!console || a[0] != 0) && !file)
            return badHandle();
        if (a[2] == 0)
            return {0, Outcome::Done};
        // Semihosting counts the bytes left, File-I/O the bytes read.
        Result r = file ? Result{ReadIn(file, a[1], a[2]), Outcome::Done} : ConsoleInput(a[1], a[2]);
        if (r.outcome == Outcome::Done)
            r.value = r.value > a[2] ? 0 : a[2] - r.value;
        return r;
    }
    if (argsAre("open", 4)) {
        const int mode = SemihostOpenMode(a[2]);
        if (mode < 0) {
            Fail(QStringLiteral("File-I/O open failed: open flags 0x%1 are not supported.").arg(a[2], 0, 16));
            return failed(kFileIoEinval);
        }
        QString name;
        if (a[1] >= kMaxNameLength) {
            Fail(QStringLiteral("Command SYS_OPEN failed: max. file name size exceeded."));
            return failed(kFileIoEinval);
        }
        if (!ReadName(a[0], a[1], &name)) {
            Fail(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
            return failed(kFileIoEfault);
        }
        const Result r = OpenNamed(name, U64(mode));
        if (r.value == ~U64(0))
            return failed(mode <= 3 && !QFileInfo::exists(ResolveSemihostPath(name).path) ? kFileIoEnoent
                                                                                        : kFileIoEacces);
        return r;
    }
    if (argsAre("close", 1)) {
        if (console)
            return {0, Outcome::Done};
        if (!file)
            return badHandle();
        return CloseHandle(a[0]);
    }
    if (argsAre("lseek", 3)) {
        if (!file)
            return badHandle();
        const qint64 base = a[2] == 0 ? 0 : a[2] == 1 ? file->pos() : a[2] == 2 ? file->size() : -1;
        // The offset is the target's: a sum past the largest position fails
        // like one before the start.
        qint64 to = -1;
        if (base < 0 || qAddOverflow(base, qint64(a[1]), &to) || to < 0 || !file->seek(to)) {
            Fail(QStringLiteral("Command SYS_SEEK failed. Could not seek position."));
            return failed(kFileIoEinval);
        }
        return {U64(to), Outcome::Done};
    }
    if (argsAre("isatty", 1))
        return {console ? 1u : 0u, Outcome::Done};
    if (argsAre("fstat", 2)) {
        if (!console && !file)
            return badHandle();
        // The console is an empty character device, a file a regular one.
        WriteBytes(a[1], console ? FileIoStat(0020000 | 0666, 0) : FileIoStat(0100000 | 0644, U64(file->size())));
        return {0, Outcome::Done};
    }
    if (argsAre("gettimeofday", 2)) {
        if (a[0] == 0)
            return failed(kFileIoEfault);
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        QByteArray tv;
        PutBigEndian(tv, U64(ms / 1000) & 0xFFFFFFFFu, 4);
        PutBigEndian(tv, U64(ms % 1000) * 1000, 8);
        WriteBytes(a[0], tv);
        return {0, Outcome::Done};
    }
    if (call == QLatin1String("system")) {
        Fail(QStringLiteral("Command SYS_SYSTEM failed: target tries to pass a command to host command interpreter. "
                            "Declined for security reasons."));
        return failed(kFileIoEperm);
    }
    Fail(QStringLiteral("File-I/O call %1 of the GDB server is not supported.").arg(call));
    return failed(kFileIoEacces);
}
