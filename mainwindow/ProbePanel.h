#pragma once
// The address of the probe's web control panel, as Window.Show opens it.
#include <QString>
#include <QUrl>

// The address as a web address; empty for anything but http and https with
// a host.
QUrl ProbePanelUrl(const QString& address);
// Whether the loaded probe library serves a web control panel at all; the
// device's address is only a default when it does not.
bool ProbeLibraryServesControlPanel();
