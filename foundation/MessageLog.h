#pragma once
// The process-wide message sink, its front doors and the four log-file slots.
#include "foundation/RgbaColor.h"
#include "foundation/Types.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QMessageLogContext;
struct ELF_ERROR_REPORT;

using MSG_FLAGS = U32;

enum : MSG_FLAGS {
    MSG_INFO = 0x0001,
    MSG_WARNING = 0x0002,
    MSG_ERROR = 0x0004,
    MSG_TO_STDOUT = 0x0008,
    MSG_TO_LOGFILE = 0x0010,
    MSG_TO_CONSOLE = 0x0020,
    MSG_TO_ALL = 0x0040,
    MSG_FROM_QT = 0x0080,
    MSG_FROM_DEBUGINFO = 0x0100,
    MSG_PROBE = 0x0200,
    MSG_SCRIPT = 0x0400,
    MSG_FROM_QSTRING = 0x0800,
    MSG_FROM_DEVICE = 0x1000,
    MSG_FROM_CORE_HOST = 0x2000,
};

// The sink: 0, or -1 for a null or empty text. Any thread may call it.
int WriteLogMessage(const char* text, MSG_FLAGS flags);

// Text-object writers: the text goes to the sink as Latin-1 ("?" for
// characters outside it). Verbose messages reach log file 0 only and return
// -1 without output when no log file was given.
int WriteLogVerbose(QString text);
int WriteLogInfo(QString text);
int WriteLogWarning(QString text);
int WriteLogError(QString text);

// The message function handed to procedural modules: -1 without output when
// no destination is available for the flags.
int LogCallback(const char* text, MSG_FLAGS flags);

// Whether at least one destination (console window, standard output, log
// file 0) is available for the flags; the device's log events pass through
// this test before they reach the sink.
bool LogHasDestination(MSG_FLAGS flags);

// Qt's messages routed into the sink; install with qInstallMessageHandler.
void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

// The debug-information readers' error hook: the report goes to the sink as
// its catalogue record (or with its own kind and text when none matches).
// On the user-interface thread each distinct text is shown once per opened
// program file.
void HandleDebugInfoMessage(const ELF_ERROR_REPORT* report);
// A new program file (FoundationServices::ProgramFileIdentity) shows the
// messages again. Every error message, once written, goes to
// FoundationServices::ErrorLogged on the user-interface thread (errors from
// other threads are queued to it), never inside itself.

// The four console colours, copied from the colour registry by the console
// window when it is built.
struct LogConsoleColors {
    RgbaColor error;
    RgbaColor warning;
    RgbaColor script;
    RgbaColor probe;
};
void SetLogConsoleColors(const LogConsoleColors& colors);
LogConsoleColors GetLogConsoleColors();

// Log-file slots: 0 main log, 1 console log, 2 terminal log, 3 time-stamp log.
enum : int { LOG_SLOT_MAIN = 0, LOG_SLOT_CONSOLE = 1, LOG_SLOT_TERMINAL = 2, LOG_SLOT_TIMESTAMPS = 3, LOG_SLOT_COUNT = 4 };

// Opens the slot's file for the path (read and write, truncated), closing
// the previous one. False for a null or empty path (slot unchanged), a slot
// outside 0-3, or a file that could not be opened (the slot then holds the
// unopened file and writes to it fail silently).
bool OpenLogFile(int slot, const char* path);
// Closes and releases the slot's file.
void CloseLogFile(int slot);
// Writes bytes to the slot under the size rule: a file grown past
// 16,000,000 bytes is cut to its first 16,000 before the write. Then flushed.
// False when the slot holds no open file or the write failed.
bool WriteLogFile(int slot, const QByteArray& bytes);
// Appends time-stamp records to slot 3 under the size rule.
void WriteTimestampLog(QByteArray bytes);
// Writes what log file 0 still holds; each message is written before the
// sink returns, so this finds nothing unless a write was interrupted.
void FlushLogFileBuffer();

// Paths of the options -logfile and -logtimestamps (8-bit), or null while the
// option is empty; the first non-empty value is kept for the process's life.
const char* GetLogFilePath();
const char* GetTimestampLogFilePath();
