#pragma once
// The semihosting service: performs the console, file, clock and exit
// operations that the target program asks the host for, and hands each
// result back to the device, which writes it into the target and resumes.
// One per process, on the user-interface thread; what it shows or asks
// goes through SemihostServices.
#include "foundation/TargetPrintf.h"
#include "foundation/Types.h"
#include "target/CDeviceEventListener.h"

#include <QMap>
#include <QString>

class QFile;

class CSemiHost : public CDeviceEventListener {
public:
    enum : int {
        SYS_IS_CONNECTED = 0x00,
        SYS_OPEN = 0x01,
        SYS_CLOSE = 0x02,
        SYS_WRITEC = 0x03,
        SYS_WRITE0 = 0x04,
        SYS_WRITE = 0x05,
        SYS_READ = 0x06,
        SYS_READC = 0x07,
        SYS_ISERROR = 0x08,
        SYS_ISTTY = 0x09,
        SYS_SEEK = 0x0A,
        SYS_FLEN = 0x0C,
        SYS_TMPNAM = 0x0D,
        SYS_REMOVE = 0x0E,
        SYS_RENAME = 0x0F,
        SYS_CLOCK = 0x10,
        SYS_TIME = 0x11,
        SYS_SYSTEM = 0x12,
        SYS_ERRNO = 0x13,
        SYS_GET_CMDLINE = 0x15,
        SYS_HEAPINFO = 0x16,
        SYS_EXIT = 0x18,
        SYS_EXIT_EXTENDED = 0x20,
        SYS_ELAPSED = 0x30,
        SYS_TICKFREQ = 0x31,
        SYS_WRITEF = 0x40,
    };
    // The handle of the special file ":tt".
    static constexpr U64 kConsoleHandle = 0xFFFFFF00u;

    static CSemiHost* Instance();
    // The instance when one exists, without making one.
    static CSemiHost* ExistingInstance();

    int Init();
    int Reset();
    void CompleteOperation(int operation, U64 result);
    void ProvideInput(const QString& line);
    int CurrentOperation() const { return m_operation; }

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceSemihostingRequest(U64 operation, U64 argument) override;

    // Operations one by one (tests reach them through the device events).
    void Dispatch(U64 operation, U64 argument);
    static QString OperationName(int operation);
    // The number of host files the target has open.
    int OpenFileCount() const { return int(m_files.size()); }

private:
    CSemiHost();
    ~CSemiHost() override;

    enum class Outcome { Done, Pending, Unsupported };
    struct Result {
        U64 value = 0;
        Outcome outcome = Outcome::Done;
    };

    // Target access.
    U32 WordSize() const;
    bool ReadWords(U64 address, int count, U64* words);
    bool ReadBytes(U64 address, U32 count, U8* out);
    bool ReadName(U64 address, U64 length, QString* name);
    void WriteBytes(U64 address, const QByteArray& bytes);
    U64 CopyInput(const QByteArray& text, U64 address, U64 length);
    QFile* FileOf(U64 handle);
    static bool IsConsoleHandle(U64 handle);
    void Fail(const QString& text);

    Result Open(U64 argument);
    Result Close(U64 argument);
    Result WriteC(U64 argument);
    Result Write0(U64 argument);
    Result Write(U64 argument);
    Result Read(U64 argument);
    Result ReadC();
    // Console input for SYS_READ: the bytes left unread, or pending until
    // the terminal's input line is entered.
    Result ConsoleInput(U64 address, U64 length);
    Result IsTty(U64 argument);
    Result Seek(U64 argument);
    Result Flen(U64 argument);
    Result Remove(U64 argument);
    Result Rename(U64 argument);
    Result GetCmdLine(U64 argument);
    Result Exit(U64 argument);
    Result ExitExtended(U64 argument);
    Result WriteF(U64 argument);
    Result HostIo();
    // The semihosting open (mode 0 to 11, as SYS_OPEN gives it) of a name.
    Result OpenNamed(const QString& name, U64 openMode);
    Result CloseHandle(U64 handle);
    // Reads up to length bytes of a host file to at; the bytes left unread.
    U64 ReadIn(QFile* file, U64 at, U64 length);
    // Writes length bytes from at to a host file, or to the console (handle
    // 2 as error text); returns the bytes left unwritten.
    U64 PutOut(QFile* file, U64 handle, U64 at, U64 length);

    void SetHaltBreakpoint(U64 address);
    void ClearHaltBreakpoint();
    void InitWritef();

    int m_operation = -1;
    U64 m_inputAddress = ~U64(0);
    U64 m_inputLength = 0;
    U64 m_haltBreakpoint = ~U64(0);
    QMap<I64, QFile*> m_files;
    bool m_suspended = false;
    qint64 m_startMs = 0;
    TargetPrintfContext m_writef{};
    bool m_writefReady = false;
    bool m_writefReadFailed = false;
    char m_writefBuffer[512] = {};
};

// The halt address: the setting BPAddress, else the symbol
// MORVIK_SEMIHOST_DebugHalt, else -1.
U64 GetSemihostHaltAddress();
// Argument alignment of the target printf arguments: 8 for 64-bit types,
// else 4.
int AlignTargetPrintfArgument(U64* offset, int typeCode);
