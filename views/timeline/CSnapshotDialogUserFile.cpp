// The snapshot dialog's lines of the project's user file: one
// SnapshotMemoryRegion line per memory region and one SnapshotRegister line
// per register name. Lines read are written back unchanged unless the user
// confirmed the sub-dialog with Save to Project.
#include "views/timeline/CSnapshotDialog.h"

#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"
#include "views/memory/usage/CMemMapConfigDialog.h"
#include "views/memory/registers/CRegisterSelectionDialog.h"
#include "symbols/LocRegisterNames.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/snapshot/SnapshotHost.h"

namespace {

const QString kMemoryRegionKey = QStringLiteral("SnapshotMemoryRegion");
const QString kRegisterKey = QStringLiteral("SnapshotRegister");

// The value after the "=" at equals: up to the next "," or the end, trimmed,
// one leading and one trailing double quote removed.
QString SnapshotLineValue(const QString& line, int equals)
{
    const int comma = line.indexOf(u',', equals + 1);
    QString value = line.mid(equals + 1, comma < 0 ? -1 : comma - equals - 1).trimmed();
    return UnquoteString(value);
}

// Hexadecimal, with or without "0x"; false when the text is no number.
bool ParseSnapshotHex(const QString& text, U64* value)
{
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    bool ok = false;
    *value = digits.toULongLong(&ok, 16);
    if (!ok)
        *value = 0;
    return ok;
}

QString SnapshotHex(U64 value)
{
    return FormatHexValue(value, 0, true, false, false);
}

} // namespace

void CSnapshotDialog::ConfigureUser(CUserFile file)
{
    const QStringList lines = file.GetUserFileLinesWithPrefix(QString());
    m_memoryRegionLines.clear();
    m_registerLines.clear();

    bool regionsCleared = false;
    for (int index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        if (!line.startsWith(kMemoryRegionKey))
            continue;
        if (!regionsCleared) {
            memoryRegionDialog->RemoveAllRegions();
            regionsCleared = true;
        }
        m_memoryRegionLines.append(line);
        QString values[3];
        int equals = -1;
        bool complete = true;
        for (QString& value : values) {
            equals = line.indexOf(u'=', equals + 1);
            if (equals < 0) {
                complete = false;
                break;
            }
            value = SnapshotLineValue(line, equals);
        }
        if (!complete)
            continue;
        U64 numbers[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (!ParseSnapshotHex(values[i + 1], &numbers[i]))
                WriteLogWarning(QStringLiteral("Invalid argument ") + values[i + 1] + QStringLiteral(" at user file line ")
                                + QString::number(index));
        }
        memoryRegionDialog->AddRegion(values[0], numbers[0], numbers[1]);
    }

    QStringList names;
    for (int index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        if (!line.startsWith(kRegisterKey))
            continue;
        const int equals = line.indexOf(u'=');
        if (equals < 0) {
            WriteLogWarning(QStringLiteral("Invalid format at user file line ") + QString::number(index));
            continue;
        }
        const QString name = UnquoteString(line.mid(equals + 1).trimmed());
        if (name.isEmpty() || names.contains(name))
            continue;
        names.append(name);
        m_registerLines.append(line);
    }
    if (!names.isEmpty()) {
        m_selectionToApply = names;
        ApplyRegisterSelection();
    }
}

QStringList CSnapshotDialog::MemoryRegionLines() const
{
    QStringList lines;
    const QAddrRanges regions = memoryRegionDialog->GetRegions();
    const QStringList names = memoryRegionDialog->GetRegionNames();
    for (int i = 0; i < regions.size(); ++i)
        lines.append(kMemoryRegionKey + u'=' + QuoteString(names.value(i)) + QStringLiteral(", Address=")
                     + SnapshotHex(regions[i].start) + QStringLiteral(", Size=") + SnapshotHex(regions[i].size));
    return lines;
}

QString CSnapshotDialog::GetUserConfigStr(CUserFile)
{
    QStringList lines;
    if (memoryRegionDialog->GetExitButton() == CMemMapConfigDialog::EXIT_SAVE_TO_PROJECT)
        lines += MemoryRegionLines();
    else
        lines += m_memoryRegionLines;
    if (registerDialog->GetExitButton() == CRegisterSelectionDialog::EXIT_SAVE_TO_PROJECT) {
        for (const QString& name : registerDialog->GetSelectedNames())
            lines.append(kRegisterKey + u'=' + QuoteString(name));
    } else {
        lines += m_registerLines;
    }
    return lines.join(u'\n');
}

QString SnapshotDialogUserConfig(const CUserFile& file)
{
    // Without the dialog there is no selection to write.
    CSnapshotDialog* dialog = CSnapshotDialog::Existing();
    return dialog ? dialog->GetUserConfigStr(file) : QString();
}

void ConfigureSnapshotDialogUser(const CUserFile& file)
{
    CSnapshotDialog::Instance()->ConfigureUser(file);
}

namespace {

// Every register of the core description, by the probe's numbers.
QList<U32> SnapshotCoreRegisters()
{
    QList<U32> registers;
    const U32 count = Core::GetStaticInfo().RegCount;
    for (U32 reg = 0; reg < count; ++reg) {
        const int probeIndex = Core::GetProbeRegIndex(reg);
        if (probeIndex >= 0 && !registers.contains(U32(probeIndex)))
            registers.append(U32(probeIndex));
    }
    return registers;
}

} // namespace

SnapshotSelection SnapshotDialogHost::Selection()
{
    SnapshotSelection selection;
    const CSnapshotDialog* dialog = CSnapshotDialog::Existing();
    if (dialog) {
        selection.registers = dialog->GetSelectedRegisters();
        selection.registerRanges = dialog->GetSelectedRegisterAddresses();
        // Empty rows of the region table hold nothing to store.
        for (const CAddrRange& region : dialog->GetMemoryRegions()) {
            if (region.size > 0)
                selection.memoryRegions.append(region);
        }
    }
    // Nobody chose the registers (the register tree may not even have been
    // built when the project opened): "Registers" then means the CPU's, so
    // that a load brings back the state that was seen.
    if (dialog && dialog->IsRegisterSelectionChosen())
        return selection;
    if (selection.registers.isEmpty())
        selection.registers = SnapshotCoreRegisters();
    // The default holds what the connected target gives: a GDB server may
    // not give the special registers (QEMU's gives no MSP or PSP), and one
    // register that cannot be read fails the whole save.
    const CDevice* device = CDevice::Current();
    if (device && device->IsConnected())
        selection.registers.removeIf([](U32 index) { return ProbeRegisterNames(int(index)).isEmpty(); });
    return selection;
}

// The dialog's list keeps what earlier loads left until its OK.
bool SnapshotDialogHost::ShowWarnings(const QString& title, const QString& text, const QStringList& warnings,
                                      bool refused)
{
    CSnapshotDialog* dialog = CSnapshotDialog::Instance();
    for (const QString& warning : warnings)
        dialog->AddLoadWarning(warning);
    dialog->ShowWarnings(title, text, refused);
    return true;
}
