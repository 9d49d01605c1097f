#pragma once
// The script command functions: for each catalogue row that is a function
// of the project-script language, an entry function that the interpreter
// calls (it checks every text argument and narrows every integer to its
// declared width) and a command function that turns the values into the
// texts the command's handler reads, runs the command by id as a menu item
// would, waits where the command starts work on the target that the next
// statement depends on, and returns the command's 64-bit result.
// User-interface thread only.
#include "foundation/Types.h"

#include <QByteArray>
#include <QString>

// Installs the entry function of every row that is a script function.
void InstallScriptCommandFunctions();
// The entry function's name that argument errors show ("YAPI::FileOpenGen");
// empty for a row that is no script function.
QByteArray ScriptEntryFunctionName(int id);

// Runs the command function of a row with the call's values in prototype
// order (texts as addresses of zero-terminated texts, already checked);
// -1 for a row that is no script function or too few values.
I64 RunScriptCommandFunction(int id, const I64* values, int count);

// Argument texts: "0x" and upper-case digits, twice the target's address
// size in digits (the minimum while it is unknown); as many as needed; eight.
QString ScriptAddressText(U64 address);
QString ScriptHexText(U64 value);
QString ScriptHex8Text(U64 value);

// The command functions that other subsystems call directly. The read
// commands of sizes 1, 2, 4 and 8 give the value read, or -1 when target
// memory is not accessible or the size is another ("Unsupported read
// size"); flag true runs the read without echo.
qint64 TargetReadValue(quint64 address, unsigned size, bool flag);
// Copies size bytes read to buffer (none when null) and returns size; -1
// when the read failed.
int TargetReadMemory(quint64 address, unsigned size, unsigned char* buffer, bool flag);
// Writes the low size bytes of value, waits for the write: the command's
// result, -1 as for the reads ("Unsupported write size").
qint64 TargetWriteValue(quint64 address, unsigned size, quint64 value);
qint64 ShowNextResult();
qint64 ShowPrevResult();
