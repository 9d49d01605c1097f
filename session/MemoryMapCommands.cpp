// Target.LoadMemoryMap and Target.AddMemorySegment: the memory map's
// segments from a file or one at a time, then the memory usage window
// follows.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/FileFinder.h"
#include "session/SessionTexts.h"
#include "views/memory/usage/CMemoryUsageWindow.h"
#include "views/memory/usage/MemoryMap.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kMemMapFileNotFound = 38;
constexpr int kMemMapInvalidParameter = 32;

void UpdateMemoryUsageWindow()
{
    CMemoryUsageWindow::Instance()->Update();
}

} // namespace

void CSessionHandlers::OnActionTargetLoadMemoryMapTriggered()
{
    constexpr int id = CommandId::TargetLoadMemoryMap;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString path = CFileFinder::Instance()->ResolveFile(GetSingleCommandArgument(id));
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        SetCommandError(id, DiagText(kMemMapFileNotFound), path);
        return;
    }
    CMemoryUsageWindow::Instance();
    ClearMemMapRegions(REGION_SEGMENT);
    LoadMemoryMapFile(QFile::encodeName(path).constData());
    UpdateMemoryUsageWindow();
}

void CSessionHandlers::OnActionTargetAddMemorySegmentTriggered()
{
    constexpr int id = CommandId::TargetAddMemorySegment;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList args = GetCommandArguments(id);
    bool ok = false;
    const U64 address = args.value(1).trimmed().toULongLong(&ok, 0);
    if (!ok) {
        SetCommandError(id, DiagText(kMemMapInvalidParameter), args.value(1));
        return;
    }
    const U64 size = args.value(2).trimmed().toULongLong(&ok, 0);
    if (!ok) {
        SetCommandError(id, DiagText(kMemMapInvalidParameter), args.value(2));
        return;
    }
    // The window starts the memory map; it must exist before the first
    // segment goes in.
    CMemoryUsageWindow::Instance();
    MEM_REGION region = {};
    region.start = address;
    region.size = size;
    region.canvasOffset = address;
    const QByteArray name = args.value(0).toLocal8Bit();
    if (AddMemMapRegion(&region, name.isEmpty() ? nullptr : name.constData()) == 0) {
        SortMemMapSegments();
        RecomputeMemMap();
    }
    UpdateMemoryUsageWindow();
}
