// Semihosting's own answers: nothing shown, nothing asked.
#include "target/semihost/SemihostServices.h"

#include "foundation/HookRegistry.h"

namespace {

// The constant exists for the sake of its initializer, which registers the hook during static
// initialization. Nothing here reads the value, hence maybe_unused.
[[maybe_unused]] const bool kSemihostServicesRegistered =
    RegisterHook("SetSemihostServices", &InstalledServices<SemihostServices>::Installed);

} // namespace

void SemihostServices::TerminalText(const QString&, bool) {}
void SemihostServices::WaitForTerminalInput() {}

QString SemihostServices::AskInputText(U64)
{
    // A null string, which the interface defines as a cancelled input.
    return {};
}

QChar SemihostServices::AskInputChar()
{
    return {};
}

int SemihostServices::AskHaltAction(const QString&)
{
    return 0;
}

void SemihostServices::ShowLastModeChoices() {}

int SemihostServices::AskConfirmOverwrite(const QString&)
{
    return 0;
}

// Leaves permanent untouched, so the false that CheckSemihostPermission passes in stands and this
// No is not written to the settings.
int SemihostServices::AskFileOperation(const QString&, const QString&, const QString&, bool*)
{
    return 0;
}

void SemihostServices::StatusMessage(const QString&) {}
void SemihostServices::EndDebugSession(bool) {}
void SemihostServices::SaveSettingsToProject() {}

QString SemihostServices::ProjectFilePath()
{
    return {};
}
