/*
 * Checks an ELF program against a device by handing the start of the file to functions of the
 * loaded core plug-in, and looks up the register description file that plug-in names. The refusal
 * text and the fit of the open program both come from ProgramFitOfHeader, so the two cannot judge
 * the same header by different rules. The plug-in has to be loaded beforehand: without it the
 * lookups return empty text, and a fit says no more than that a program is open. No result is kept
 * between calls.
 */
#include "session/ProjectHintServices.h"

#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppFolders.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "scripting/OsPluginHost.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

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
    // Ends the text within the buffer even if the plug-in filled all 2048 bytes, since fromLatin1
    // reads up to the first zero.
    name[sizeof name - 1] = 0;
    const QString fileName = QString::fromLatin1(name);
    QStringList folders{GetCpuDir()};
    const QString plugin = GetCurrentCorePluginPath();
    if (!plugin.isEmpty())
        folders << QFileInfo(plugin).absolutePath() + QStringLiteral("/../Config/CPU/");
    for (const QString& folder : std::as_const(folders)) {
        // Folds the ".." and the doubled slash: a plug-in in /a/Plugins/Core gives
        // /a/Plugins/Config/CPU/ and the name.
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
    // A shorter header must stop here, because the plug-in is told that it may read
    // CORE_ELF_HEADER_SIZE bytes.
    if (!IsCorePluginLoaded() || header.size() < qsizetype(CORE_ELF_HEADER_SIZE))
        return fit;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    const auto* bytes = reinterpret_cast<const uint8_t*>(header.constData());
    fit.executable = api.IsElfCompatible && api.IsElfCompatible(CORE_ELF_HEADER_SIZE, bytes) != 0;
    uint32_t dataOrder = 0;
    uint32_t codeOrder = 0;
    // On a nonzero result byteOrderKnown is not set, which tells orders that were not compared
    // from orders that agree.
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

namespace {

// "This ELF file cannot be executed on the selected target"
constexpr int kDiagNotExecutable = 11;

// The ELF machines a program meant for another computer is most likely
// built for; others by number.
QString ElfMachineName(U32 machine)
{
    static const std::pair<U32, const char*> kNames[] = {
        {3, "Intel 80386"}, {8, "MIPS"}, {20, "PowerPC"}, {40, "Arm"},
        {62, "x86-64"},     {183, "AArch64"}, {243, "RISC-V"},
    };
    for (const auto& [number, name] : kNames) {
        if (number == machine)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("ELF machine %1").arg(machine);
}

} // namespace

QString ProgramCoreMismatch(const QString& path, const CDevice& device)
{
    const QByteArray header = ReadFileBytes(path, CORE_ELF_HEADER_SIZE);
    // The literal is split because E is a hex digit and would otherwise be read as part of the \x
    // escape.
    if (header.size() < qsizetype(CORE_ELF_HEADER_SIZE) || !header.startsWith("\x7F" "ELF"))
        return {};
    // Without IsElfCompatible the fit would come back as not executable, and every ELF program
    // would be refused.
    if (!IsCorePluginLoaded() || !Core::GetPluginApi().IsElfCompatible || device.GetCoreId() == 0)
        return {};
    // The data byte order is the program's to choose (the open configures
    // the target for it); the order of the instructions is the core's,
    // known once it is connected.
    const ProjectProgramFit fit = ProgramFitOfHeader(header, device);
    if (fit.executable && !fit.instructionOrderDiffers)
        return {};
    // The U8 cast stops sign extension: where char is signed, 0xB7 would otherwise become
    // 0xFFFFFFB7.
    const auto byteAt = [&](int i) { return U32(U8(header.at(i))); };
    const bool bigEndian = byteAt(5) == 2;
    // The machine number is stored in the file's own byte order: AArch64, 183, is B7 00 in a
    // little-endian file and 00 B7 in a big-endian one.
    const U32 machine = bigEndian ? byteAt(18) << 8 | byteAt(19) : byteAt(19) << 8 | byteAt(18);
    const QString built = QStringLiteral("%1 (%2, %3)")
                              .arg(ElfMachineName(machine),
                                   byteAt(4) == 2 ? QStringLiteral("64-bit") : QStringLiteral("32-bit"),
                                   bigEndian ? QStringLiteral("big-endian") : QStringLiteral("little-endian"));
    const bool coreBigEndian = device.IsConnected() ? device.GetSecondEndian() != 0 : device.GetDataEndian() != 0;
    const QString core = QString::fromLatin1(device.GetCoreName());
    // One arg call fills all six places in a single pass, so a "%1" inside a file name stays as it
    // is.
    return QStringLiteral("%1: the program file %2 is built for %3, the device %4 has a %5 core (%6)")
        .arg(QString::fromLatin1(DiagRecordAt(kDiagNotExecutable)->message), QFileInfo(path).fileName(), built,
             QString::fromLatin1(device.GetSettings().DeviceName), core.isEmpty() ? QStringLiteral("different") : core,
             coreBigEndian ? QStringLiteral("big-endian") : QStringLiteral("little-endian"));
}

QString ProgramCoreMismatch(const QString& path)
{
    const CDevice* device = CDevice::Current();
    // An empty path, which closes the program, gives no objection.
    return device && !path.isEmpty() ? ProgramCoreMismatch(path, *device) : QString();
}

QString CurrentCoreCpuRegisterFile()
{
    return FindCpuRegisterFile(Core::GetConfig().CoreId);
}

ProjectProgramFit OpenProgramFit(const CDevice& device)
{
    const QString path = GetProgramFilePath();
    // Has to return before ProgramFitOfHeader, which sets programOpen even for an empty header.
    if (path.isEmpty())
        return ProjectProgramFit{};
    return ProgramFitOfHeader(ReadFileBytes(path, CORE_ELF_HEADER_SIZE), device);
}
