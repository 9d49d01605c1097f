#pragma once
// The project's questions about the target that its hints need: the CPU
// register set description file of the connected core and how the open
// program fits the target, as the core support plug-in sees them.
#include "commands/CommandLayerServices.h"

#include <QByteArray>
#include <QString>

class CDevice;

// The CPU register set file the loaded core support plug-in names for the
// core: looked for in the installation's CPU folder, then in the one beside
// the plug-in's own folder ("<plug-in folder>/../Config/CPU"). Empty when
// no plug-in is loaded, it names no file, or the file is missing.
QString FindCpuRegisterFile(U32 coreId);
// How an ELF header (its first 52 bytes) fits the device, as the loaded
// plug-in judges it; programOpen is set. The instruction order is compared
// only while the target is connected and reports its own.
ProjectProgramFit ProgramFitOfHeader(const QByteArray& header, const CDevice& device);
// Why the program file cannot run on the device's core: an ELF file, whatever
// its name, whose machine or class the core support plug-in of the device's
// core refuses, or whose instructions are in the other byte order than the
// connected core's. The text names what the program is built for and the
// device with its core. Empty when the program fits, when the file is no
// ELF file, and while no device and plug-in judge it.
QString ProgramCoreMismatch(const QString& path, const CDevice& device);
// The same for the current device; empty without one.
QString ProgramCoreMismatch(const QString& path);
// The register file of the loaded plug-in's core, and how the open program
// fits the device.
QString CurrentCoreCpuRegisterFile();
ProjectProgramFit OpenProgramFit(const CDevice& device);
