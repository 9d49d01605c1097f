#pragma once
// The address of the probe's web control panel, as Window.Show opens it.
#include <QString>
#include <QUrl>

// The address as a web address; empty for anything but http and https with
// a host.
QUrl ProbePanelUrl(const QString& address);
