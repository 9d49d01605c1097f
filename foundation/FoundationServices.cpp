/*
 * Gives the interface its answers for when nothing is installed: empty texts, zeros, false, -1 or
 * null, which callers must read as "not known". Only ApplicationColor works something out, from
 * the default colour table. A static initialiser also registers a hook under the setter's name,
 * with the function that tells whether services are installed.
 */
#include "foundation/FoundationServices.h"

#include "foundation/ColorFontTables.h"
#include "foundation/HookRegistry.h"

namespace {

[[maybe_unused]] const bool kFoundationServicesRegistered =
    RegisterHook("SetFoundationServices", &InstalledServices<FoundationServices>::Installed);

} // namespace

void FoundationServices::ErrorLogged(const QString&) {}

U64 FoundationServices::ProgramFileIdentity()
{
    return 0;
}

void FoundationServices::ConsoleLine(const QString&, RgbaColor, int) {}

bool FoundationServices::ScriptConstant(const QString&, I64*)
{
    return false;
}

I64 FoundationServices::RunCommand(int, const QVariantList&)
{
    return -1;
}

bool FoundationServices::IsRegisterName(const QString&)
{
    return false;
}

int FoundationServices::MnemonicFieldWidth()
{
    return 0;
}

QString FoundationServices::SourceFilePath(const CSrcLoc&)
{
    return {};
}

const QString* FoundationServices::SourceFileText(const CSrcLoc&, bool)
{
    return nullptr;
}

int FoundationServices::SourceTextOffset(const CSrcLoc&)
{
    return -1;
}

QString FoundationServices::ProjectFilePath()
{
    return {};
}

QString FoundationServices::ProgramFilePath()
{
    return {};
}

QString FoundationServices::RecordedSourcePath(const QString&)
{
    return {};
}

// info stays as the caller passed it, so the caller has to zero it first.
void FoundationServices::TypedValueType(U64, U32, TypedValueTypeInfo*) {}

RgbaColor FoundationServices::ApplicationColor(int id)
{
    if (id < 0 || id >= COLOR_COUNT)
        return RgbaColor(0, 0, 0);
    const U32 argb = ColorPreferenceDefaults[id].defaultArgb;
    // Values in this range are marks for palette colours, not ARGB values, and cannot be resolved
    // here.
    if (argb >= COLOR_FROM_PALETTE_BASE && argb <= COLOR_FROM_PALETTE_BASE_SHADED)
        return {};
    return RgbaColor::FromArgb(argb);
}

RgbaColor FoundationServices::PaletteTextColor()
{
    return {};
}

bool FoundationServices::OpenWithDesktopServices(const QUrl&)
{
    return false;
}
