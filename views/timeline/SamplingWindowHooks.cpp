/*
 * Routes an export command to the sample table of the data or the power window, and clears samples
 * through each window where it exists, else directly in its store.
 */
#include "views/timeline/SamplingWindowHooks.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "ui/CTableWidget.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "target/samples/SamplingStores.h"

void RunSamplingExportCommand(int id)
{
    // Any other id is taken as the power export.
    const bool data = id == CommandId::FileExportDataGraphs;
    CTableWidget* table = nullptr;
    if (data)
        table = CDataSamplingWindow::Instance()->ui.tableWidgetSamples;
    else
        table = CPowerSamplingWindow::Instance()->ui.tableWidgetSamples;
    QString path = GetSingleCommandArgument(id);
    if (!path.isEmpty())
        path = CleanPath(CFileFinder::ExpandPathMacros(path));
    // Noted before ExportRows is handed the path, so it still tells afterwards whether the command
    // came without one.
    const bool asked = path.isEmpty();
    const QString title = data ? QStringLiteral("Export Data Sampling Data") : QStringLiteral("Export Power Sampling Data");
    table->ExportRows(path, title);
    // An empty path after the export is not echoed; the command's arguments are cleared instead if
    // none was given.
    if (!path.isEmpty())
        FormatCommandEcho(id, path);
    else if (asked)
        ClearCommandArguments(id);
}

void ClearSamplingForSnapshotLoad()
{
    if (CPowerSamplingWindow* power = CPowerSamplingWindow::Existing())
        power->Clear();
    else
        power_samples::Clear();
    if (CDataSamplingWindow* data = CDataSamplingWindow::Existing())
        data->ClearSamples();
    else
        kvb_samples::Clear();
}
