#pragma once
// The few command-catalogue and project services that the foundation calls;
// the signatures are the ones their callers rely on.
#include "foundation/Types.h"

#include <QString>
#include <QVariantList>

// Runs catalogue command `id` with at most eight argument values and returns
// the result its handler stored, through FoundationServices::RunCommand.
// Ids above 412 give -1, and so does every id while no catalogue runs
// commands. No default for the list: the catalogue's own ExecuteCommand
// (argument values one by one) takes the calls with the id alone.
int ExecuteCommand(int id, const QVariantList& args);

// 1 "USB", 2 "IP", anything else the empty text.
QString HostInterfaceName(int n);
// 0 "JTAG", 1 "SWD", 3 "FINE", 7 "cJTAG", anything else the empty text.
QString TargetInterfaceName(int n);

// Values of the interface names above.
enum : int { HOST_IF_USB = 1, HOST_IF_IP = 2 };
enum : int { TIF_JTAG = 0, TIF_SWD = 1, TIF_FINE = 3, TIF_CJTAG = 7 };

// Folder of the open project file; empty while no project is open (always,
// until the project exists).
QString GetProjectDirectory();
