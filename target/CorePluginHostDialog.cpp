// The question for the plug-in file when the default one is missing: a file
// dialog with the warning above its file list.
#include "target/CorePluginHost.h"

#include "foundation/FileServices.h"
#include "foundation/UiThread.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <tuple>

QString AskCorePluginLocationWithDialog(const QString& title, const QString& text, const QString& iconName)
{
    // A modal dialog needs the user-interface thread and a widget
    // application; anywhere else the question counts as cancelled.
    if (!IsUiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Core support plugin (*.%1);;All files (*)").arg(LibraryFileSuffix()));
    // Our own icon; a missing image leaves the dialog without one.
    const QIcon icon(QStringLiteral(":/Resources/Icons/") + iconName);
    dialog.setWindowIcon(icon);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* banner = new QWidget(&dialog);
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(0, 0, 0, 0);
        if (!icon.isNull()) {
            auto* picture = new QLabel(banner);
            picture->setPixmap(icon.pixmap(32, 32));
            row->addWidget(picture);
        }
        auto* label = new QLabel(text, banner);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        // The dialog's own grid gets the banner as a new first row.
        const int columns = grid->columnCount();
        QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
        while (grid->count() > 0) {
            int r, c, rs, cs;
            grid->getItemPosition(0, &r, &c, &rs, &cs);
            items.append({grid->takeAt(0), r, c, rs, cs});
        }
        grid->addWidget(banner, 0, 0, 1, columns);
        for (const auto& [item, r, c, rs, cs] : items)
            grid->addItem(item, r + 1, c, rs, cs);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
