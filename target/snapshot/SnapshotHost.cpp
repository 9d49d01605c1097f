// The snapshot's own answers, which touch nothing outside its file, the
// installed host, and the warnings and path of the current save or load.
#include "target/snapshot/SnapshotHost.h"

#include "foundation/HookRegistry.h"

#include <QCoreApplication>

namespace {

// The variable exists only so that its initialiser makes the registration; nothing reads its
// value.
[[maybe_unused]] const bool kSnapshotHostServicesRegistered =
    RegisterHook("SetSnapshotHostServices", &InstalledServices<SnapshotHostServices>::Installed);

struct HostState {
    // The application quit: no snapshot reaches the windows any more.
    bool quit = false;
    // Emptied at the start of a save, and of a load once its head has been accepted, so warnings
    // do not carry over from one operation to the next.
    QStringList warnings;
    QString path;
};

HostState& State()
{
    static HostState state;
    return state;
}

} // namespace

// Leaves the caller's buffers untouched, so their contents mean nothing after this result.
int SnapshotHostServices::ReadItem(const SnapshotMemoryItem&, U8*, U8*, SnapshotProgressStep)
{
    return -1;
}

int SnapshotHostServices::WriteItem(const SnapshotMemoryItem&, const U8*, SnapshotProgressStep)
{
    return -3;
}

QList<SnapshotMemoryItem> SnapshotHostServices::ItemList()
{
    return {};
}

QString SnapshotHostServices::RegisterName(U32)
{
    return {};
}

void SnapshotHostServices::Progress(int) {}
void SnapshotHostServices::LoadBegin() {}
void SnapshotHostServices::LoadEnd(int) {}

int SnapshotHostServices::SaveBegin(U32)
{
    return 0;
}

void SnapshotHostServices::SaveEnd(int) {}
void SnapshotHostServices::SetConsoleText(const QByteArray&) {}

QByteArray SnapshotHostServices::ConsoleText()
{
    return {};
}

void SnapshotHostServices::SetTerminalText(const QByteArray&) {}

QByteArray SnapshotHostServices::TerminalText()
{
    return {};
}

QString SnapshotHostServices::TargetDevice()
{
    return {};
}

QString SnapshotHostServices::CpuModel()
{
    return {};
}

QString SnapshotHostServices::EmulatorModel()
{
    return {};
}

// With no program file named, a load finds nothing to compare the snapshot with and goes on
// without asking.
QString SnapshotHostServices::ProgramFile()
{
    return {};
}

QString SnapshotHostServices::ProjectFile()
{
    return {};
}

QString SnapshotHostServices::ByteOrder()
{
    return {};
}

QString SnapshotHostServices::ProgramBuild()
{
    return {};
}

// Lets the load continue; false would end it with -2 before the session is changed.
bool SnapshotHostServices::LoadSnapshotOfOtherProgram(const QString&, const QString&)
{
    return true;
}

SnapshotSelection SnapshotHostServices::Selection()
{
    return {};
}

bool SnapshotHostServices::ShowWarnings(const QString&, const QString&, const QStringList&, bool)
{
    return false;
}

// Picks the host anew at each call, so a reference kept from before the quit does not switch to
// the own answers.
SnapshotHostServices& SnapshotHost()
{
    HostState& s = State();
    // Runs once, on the first call; the application object must exist by then for its quit to be
    // noticed.
    static const bool following = [] {
        // No snapshot runs on once the application quits.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { State().quit = true; });
        return true;
    }();
    (void)following;
    using Slot = InstalledServices<SnapshotHostServices>;
    return s.quit ? Slot::OwnAnswers() : Slot::Get();
}

void AddSnapshotWarning(const QString& text)
{
    State().warnings.append(text);
}

QStringList SnapshotWarnings()
{
    return State().warnings;
}

void ClearSnapshotWarnings()
{
    State().warnings.clear();
}

// Matches by text, so all copies of a shown warning go: A, B, A with A shown leaves B. Warnings
// added since the list was taken stay unless their text equals a shown one.
void RemoveSnapshotWarnings(const QStringList& shown)
{
    State().warnings.removeIf([&](const QString& w) { return shown.contains(w); });
}

QString SnapshotFilePath()
{
    return State().path;
}

void SetSnapshotFilePath(const QString& path)
{
    State().path = path;
}
