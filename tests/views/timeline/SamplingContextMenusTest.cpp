// A right-click on the samples of the data sampling and the power sampling
// windows, as Qt delivers it (to the table's viewport, passed on to the
// parents that ignore it), opens the window's menu with its sampling
// frequencies.
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingWindow.h"

#include "ui/CTableWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

// The texts of the menu a right-click at the middle of the widget opens;
// empty when none opens.
QStringList SamplingMenuAt(QWidget* target)
{
    QStringList texts;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text().remove(QLatin1Char('&'));
        }
        menu->close();
    });
    const QPoint local = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &event);
    // A menu not opened leaves the timer for the next events.
    QCoreApplication::processEvents();
    return texts;
}

TEST(SamplingContextMenus, ARightClickOnTheSamplesOpensTheWindowsMenu)
{
    CDataSamplingWindow* data = CDataSamplingWindow::Instance(nullptr);
    data->SetSampledExpressions({QStringLiteral("alpha")});
    data->resize(520, 320);
    data->show();
    data->ui.tabWidget->setCurrentWidget(data->ui.tabSamples);
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance(nullptr);
    power->resize(520, 320);
    power->show();
    const struct {
        const char* name;
        CTableWidget* table;
    } cases[] = {{"Data Sampling", data->ui.tableWidgetSamples}, {"Power Sampling", power->ui.tableWidgetSamples}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList texts = SamplingMenuAt(c.table->ui.table->viewport());
        ASSERT_FALSE(texts.isEmpty()) << "no menu";
        EXPECT_TRUE(texts.contains(QStringLiteral("Sampling Frequency")))
            << texts.join(QStringLiteral(" | ")).toStdString();
    }
    delete CDataSamplingWindow::Existing();
    delete CPowerSamplingWindow::Existing();
}

} // namespace
