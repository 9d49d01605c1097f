/*
 * Passes each request to the installed opener when there is one, and otherwise to the file browser
 * or the desktop's URL handler.
 */
#include "session/DesktopOpen.h"

#include "foundation/FileServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

DesktopOpener& InstalledDesktopOpener()
{
    static DesktopOpener opener;
    return opener;
}

} // namespace

void SetDesktopOpener(DesktopOpener opener)
{
    InstalledDesktopOpener() = std::move(opener);
}

bool OpenWithDesktop(DesktopRequest request, const QString& path)
{
    if (const DesktopOpener& opener = InstalledDesktopOpener())
        return opener(request, path);
    if (request == DesktopRequest::Reveal) {
        // The outcome of this call is not read, so the built-in reveal reports true.
        ShowInExplorer(path);
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
