#include "session/ProjectHintServices.h"

#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"
#include "scripting/OsPluginHost.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"

#include <QDir>
#include <QFileInfo>

QString FindCpuRegisterFile(U32 coreId)
{
    if (!IsCorePluginLoaded())
        return {};
    const auto getName = Core::GetPluginApi().GetRegFileName;
    if (!getName)
        return {};
    char name[2048] = {};
    if (getName(coreId, name, sizeof name) != 0 || !name[0])
        return {};
    name[sizeof name - 1] = 0;
    const QString fileName = QString::fromLatin1(name);
    QStringList folders{GetCpuDir()};
    const QString plugin = GetCurrentCorePluginPath();
    if (!plugin.isEmpty())
        folders << QFileInfo(plugin).absolutePath() + QStringLiteral("/../Config/CPU/");
    for (const QString& folder : std::as_const(folders)) {
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + fileName);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

ProjectProgramFit ProgramFitOfHeader(const QByteArray& header, const CDevice& device)
{
    ProjectProgramFit fit;
    fit.programOpen = true;
    if (!IsCorePluginLoaded() || header.size() < qsizetype(CORE_ELF_HEADER_SIZE))
        return fit;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    const auto* bytes = reinterpret_cast<const uint8_t*>(header.constData());
    fit.executable = api.IsElfCompatible && api.IsElfCompatible(CORE_ELF_HEADER_SIZE, bytes) != 0;
    uint32_t dataOrder = 0;
    uint32_t codeOrder = 0;
    if (api.GetElfByteOrder && api.GetElfByteOrder(CORE_ELF_HEADER_SIZE, bytes, &dataOrder, &codeOrder) == 0) {
        fit.byteOrderKnown = true;
        fit.dataOrderDiffers = dataOrder != U32(device.GetDataEndian() ? CORE_BIG_ENDIAN : CORE_LITTLE_ENDIAN);
        // Until the target is connected its instruction order is only the
        // configured data order again, which a BE8 program (big-endian data,
        // little-endian code) would contradict without cause.
        fit.instructionOrderDiffers = device.IsConnected()
            && codeOrder != U32(device.GetSecondEndian() ? CORE_BIG_ENDIAN : CORE_LITTLE_ENDIAN);
    }
    return fit;
}

QString CurrentCoreCpuRegisterFile()
{
    return FindCpuRegisterFile(Core::GetConfig().CoreId);
}

ProjectProgramFit OpenProgramFit(const CDevice& device)
{
    const QString path = GetProgramFilePath();
    if (path.isEmpty())
        return ProjectProgramFit{};
    return ProgramFitOfHeader(ReadFileBytes(path, CORE_ELF_HEADER_SIZE), device);
}
