#pragma once
// The readers of register description files: CMSIS-SVD peripheral files
// (root element device, or cpu for the peripherals of a CPU group named
// "Peripherals") and CPU register set description files (root element cpu
// with groups of registers). Each reader takes only the files whose root it
// accepts and logs the others; a bad file never stops the next one.
#include <QString>

class CRegisterTree;

void LoadSvdPeripheralFile(CRegisterTree& tree, const QString& path);
void LoadSvdCpuRegisterFile(CRegisterTree& tree, const QString& path);
