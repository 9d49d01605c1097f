/*
 * Supplies the answers used where an implementation overrides nothing: the three window requests
 * go through one helper that builds a plain CWindow under a fixed name, and the others return an
 * empty string or do nothing. Static initialisation also registers a check that tells whether
 * services are installed.
 */
#include "mainwindow/MainWindowViewServices.h"

#include "foundation/HookRegistry.h"
#include "ui/CWindow.h"

namespace {

[[maybe_unused]] const bool kMainWindowViewServicesRegistered =
    RegisterHook("SetMainWindowViewServices", &InstalledServices<MainWindowViewServices>::Installed);

// A window that shows nothing, under the name and title of the one it
// stands in for.
CWindow* EmptyWindow(QWidget* parent, const char* name, const char* title)
{
    auto* window = new CWindow(parent, QLatin1String(name));
    // The two calls differ only in case and are separate setters, so both are given the same
    // title.
    window->SetWindowTitle(QLatin1String(title));
    window->setWindowTitle(QLatin1String(title));
    return window;
}

} // namespace

CWindow* MainWindowViewServices::CreateDataSamplingWindow(QWidget* parent)
{
    return EmptyWindow(parent, "DataSampling", "Data Sampling");
}

CWindow* MainWindowViewServices::CreatePowerSamplingWindow(QWidget* parent)
{
    return EmptyWindow(parent, "PowerSampling", "Power Sampling");
}

CWindow* MainWindowViewServices::CreateTimelineWindow(QWidget* parent)
{
    return EmptyWindow(parent, "Timeline", "Timeline");
}

void MainWindowViewServices::ResampleExpressions(CWindow*) {}

QString MainWindowViewServices::SnapshotUserConfig(const CUserFile&)
{
    return {};
}

void MainWindowViewServices::ConfigureSnapshotUser(const CUserFile&) {}
