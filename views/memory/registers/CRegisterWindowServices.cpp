// What the register window answers for the rest of the system: register
// names, locations and address ranges, tool tips, and which register
// description files the project should hold.
#include "views/memory/registers/CRegisterWindow.h"

#include "commands/CProject.h"
#include "commands/CommandLayerServices.h"
#include "foundation/AddressRanges.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageLog.h"
#include "target/CoreModule.h"
#include "ui/CToolTip.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QCursor>

namespace {

// Accepts both separators, since a path may mix them: in "C:\svd/a.svd" the last one is at index
// 6, so the name starts at 7. With no separator both searches give -1, and mid(0) returns the
// whole text.
QString FileNameOfPath(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

} // namespace

QString GetCurrentCpuRegisterFileName()
{
    return CommandLayer().CurrentCpuRegisterFile();
}

// Keeps the project's order, which RegisterFilesChanged relies on when it compares position by
// position.
QStringList GetProjectSvdFiles()
{
    QStringList files;
    CFileFinder* finder = CFileFinder::Instance();
    for (const QString& entry : CProject::Instance()->GetSvdFiles()) {
        const QString path = finder->ResolveFile(entry);
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

// The range is left untouched when the result is false. A true result can still carry size 0, so
// callers must not take it to mean that there are bytes to read.
bool GetRegisterAddressRange(const CRegItem* item, CAddrRange* range)
{
    // Also a register in a cluster's or group name's sub-group.
    const CRegister* reg = AsRegister(item);
    U64 start = 0;
    if (!reg || !IsMemoryMappedRegister(reg) || !GetItemAddress(reg, &start))
        return false;
    range->start = start;
    // Whole bytes only: 32 bits give 4, 12 bits give 1.
    range->size = reg->size / 8;
    // The unsigned sum shows the wrap: start 0xFFFFFFFFFFFFFFFE plus 4 gives 2, which is below the
    // start.
    if (reg->size < 8 || range->start + range->size < range->start)
        range->size = 0;
    return true;
}

bool CRegisterWindow::IsRegisterWindowLine(CWindow* window, const QString& line)
{
    if (!window)
        return false;
    // The prefix has no closing quote after Registers, so longer window names that begin with that
    // word match too.
    return line.startsWith(window->GetUserSettingName(USER_SETTING_OPEN_WINDOW) + QStringLiteral("=\"Registers"));
}

bool CRegisterWindow::ShowRegisterToolTip(const QString& name, int delay)
{
    // A tool tip does not wait for a load under way.
    const CRegister* reg = static_cast<const CRegisterTree&>(*registerModel).FindRegister(name, true);
    if (!reg)
        return false;
    registerModel->GetRegisterToolTip(reg);
    CToolTip::Instance()->RequestShow(QCursor::pos(), delay);
    return true;
}

QStringList CRegisterWindow::GetRegisterNames(int number) const
{
    // The sign is tested before the cast, as -1 would otherwise be looked up as register
    // 4294967295.
    return number < 0 ? QStringList() : registerModel->GetRegisterNames(U32(number));
}

QAddrRanges CRegisterWindow::GetGroupAddressRanges(const QString& name) const
{
    return AddressRangesOf(registerModel->FindItem(name, false));
}

QAddrRanges CRegisterWindow::AddressRangesOf(CRegItem* item) const
{
    QAddrRanges ranges;
    if (!item)
        return ranges;
    // An item without an address, such as a CPU register, adds nothing, so a purely CPU group
    // gives an empty list.
    for (CRegItem* found : registerModel->CollectRegisters(item, true)) {
        CAddrRange range;
        if (GetRegisterAddressRange(found, &range))
            ranges.append(range);
    }
    return ranges;
}

ELF_SYM_LOC CRegisterWindow::GetRegisterLocation(const QString& name) const
{
    CRegItem* item = registerModel->FindRegister(name, false);
    return LocationOf(item ? item : registerModel->FindItem(name, false));
}

ELF_SYM_LOC CRegisterWindow::GetShownRegisterLocation(const QString& name) const
{
    // The look-ups go through the base class so that they search the tree as it stands, where the
    // model's own would first finish a load.
    const CRegisterTree& shown = *registerModel;
    CRegItem* item = shown.FindRegister(name, false);
    return LocationOf(item ? item : shown.FindItem(name, false));
}

ELF_SYM_LOC CRegisterWindow::LocationOf(CRegItem* item) const
{
    ELF_SYM_LOC location;
    const CRegister* reg = AsRegister(item);
    // An index other than -1 marks a register known by number; it is located by that number and
    // never by address.
    if (reg && reg->index != -1) {
        location.count = 1;
        location.pieces[0].kind = ELF_LOC_REG;
        location.pieces[0].reg = U32(reg->index);
        // The width is the core's, not the register's own; 4 bytes stand in until the core is
        // initialized.
        location.pieces[0].size = Core::IsInitialized() ? Core::GetStaticInfo().RegSize : 4;
        return location;
    }
    // The item found above: a register wins over a group of its name.
    QAddrRanges ranges = AddressRangesOf(item);
    // Also the way out for a null item, that is, a name that was not found: the caller gets a
    // default location.
    if (ranges.isEmpty())
        return location;
    MergeAddressRanges(ranges, 0);
    location.count = 1;
    location.pieces[0].kind = ELF_LOC_ADDR;
    location.pieces[0].address = ranges.first().start;
    location.pieces[0].size = ranges.first().size;
    if (ranges.size() > 1)
        WriteLogInfo(QStringLiteral("this register group has multiple address ranges, selecting first"));
    return location;
}

// The list is appended to and then compared from index 0, so the caller must pass it in empty.
bool CRegisterWindow::RegisterFilesChanged(QStringList& files) const
{
    const QStringList project = GetProjectSvdFiles();
    for (const QString& path : project) {
        if (registerModel->HasPeripheralFile(path))
            files << path;
    }
    files << GetCurrentCpuRegisterFileName();
    if (project.isEmpty())
        return true;
    for (qsizetype i = 0; i < project.size(); ++i) {
        // Only file names are compared, so the same file in another folder is no change. Past the
        // end of the list value() gives an empty string, which differs from a real name: with
        // three project files and no peripheral loaded, the comparison fails at index 1 at the
        // latest.
        if (FileNameOfPath(project[i]) != FileNameOfPath(files.value(i)))
            return true;
    }
    return false;
}

bool FirstRegisterWindowHasGroup()
{
    // Files being read count: the question is not worth holding the window
    // until they are.
    const CRegisterWindow* first = CRegisterWindow::First();
    // IsLoading must be asked first: HasGroup settles a load under way and would block here until
    // the files are read.
    return first && (first->GetRegisterModel()->IsLoading() || first->GetRegisterModel()->HasGroup(QString()));
}

void InitAllRegisterWindows()
{
    for (CRegisterWindow* window : CRegisterWindow::All())
        window->Init();
}

void ClearAllRegisterWindows()
{
    for (CRegisterWindow* window : CRegisterWindow::All())
        window->Clear();
}

// StopLoad also forgets a list waiting its turn, then joins the reading thread, so no reader is
// running on return. The trees shown stay as they are.
void StopAllRegisterLoads()
{
    for (CRegisterWindow* window : CRegisterWindow::All())
        window->GetRegisterModel()->StopLoad();
}

ELF_SYM_LOC FirstRegisterWindowLocation(const QString& name)
{
    const CRegisterWindow* first = CRegisterWindow::First();
    return first ? first->GetRegisterLocation(name) : ELF_SYM_LOC();
}

ELF_SYM_LOC FirstRegisterWindowShownLocation(const QString& name)
{
    const CRegisterWindow* first = CRegisterWindow::First();
    return first ? first->GetShownRegisterLocation(name) : ELF_SYM_LOC();
}

QStringList FirstRegisterWindowNames(int number)
{
    const CRegisterWindow* first = CRegisterWindow::First();
    return first ? first->GetRegisterNames(number) : QStringList();
}

bool ShowFirstRegisterWindowToolTip(const QString& name, int delayMs)
{
    CRegisterWindow* first = CRegisterWindow::First();
    return first && first->ShowRegisterToolTip(name, delayMs);
}
