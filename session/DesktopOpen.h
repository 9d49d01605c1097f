#pragma once
// Handing a local file to the desktop: opened with its default handler, or
// shown in the file browser. Always by file URL or by the file browser's
// own interface, never through a shell. Tests replace the opener to see
// what would be opened without starting anything.
#include <QString>

#include <functional>

enum class DesktopRequest { Open, Reveal };
using DesktopOpener = std::function<bool(DesktopRequest request, const QString& path)>;

// An empty opener puts the desktop's back.
void SetDesktopOpener(DesktopOpener opener);
// False when the desktop had no handler for it.
bool OpenWithDesktop(DesktopRequest request, const QString& path);
