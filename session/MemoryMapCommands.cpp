// Target.LoadMemoryMap and Target.AddMemorySegment: the memory map's
// segments from a file or one at a time, then the memory usage window
// follows.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/FileFinder.h"
#include "session/SessionTexts.h"
#include "views/memory/usage/CMemoryUsageWindow.h"
#include "target/memmap/MemoryMap.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kMemMapFileNotFound = 38;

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
    U64 address = 0;
    U64 size = 0;
    if (!ReadNumberArgument(id, args, 1, &address) || !ReadNumberArgument(id, args, 2, &size))
        return;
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
