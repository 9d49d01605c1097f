// A FreeRTOS program opened at the program's start without the RTOS
// awareness: the "Project File Warnings" dialog lists the FreeRTOS hint, the
// user presses its Ignore button, and one F5 connects, downloads and halts
// at main. The hint must cost the user nothing but the click.
#include "tests/app/AppRoadFixture.h"

#include "views/wizard/CWarningsDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace {

using namespace app_road;

// When the user's one F5 reaches the main window.
enum class RtosHintF5 {
    AfterTheDialog,    // pressed once the dialog has gone
    WhileTheDialogIs,  // pressed while the dialog is up, taken after it closed
};

class RtosHintRoad : public ProjectRoad, public ::testing::WithParamInterface<RtosHintF5> {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_rtos_O0.elf"); }
    QString ShotSuite() const override { return QStringLiteral("RtosHintRoad"); }
    QString StartProjectName() const override { return QStringLiteral("rtos"); }

    // The user's F5, through the shortcut map as a real key press goes.
    void PressF5()
    {
        // The window the question came over is the user's again: without
        // it no shortcut takes the key.
        EXPECT_TRUE(QTest::qWaitForWindowActive(main)) << "no window is active after the dialog";
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == main ? target : main, Qt::Key_F5);
    }

    QStringList m_hints;
    bool m_ignoreClicked = false;
};

// The dialog, shown at start-up before the main window was ever active, left
// no window active when it closed, so the user's F5 reached no shortcut and
// the session stayed "Disconnected" until a second F5.
TEST_P(RtosHintRoad, IgnoringTheFreeRtosHintLeavesOneF5ToConnectAndHaltAtMain)
{
    const RtosHintF5 when = GetParam();
    bool f5Pressed = false;
    // The dialog shown as the user sees it, its Ignore button clicked.
    answer = [&](CDialog& dialog) {
        auto* warnings = qobject_cast<CWarningsDialog*>(&dialog);
        if (!warnings) {
            dialog.reject();
            return;
        }
        for (int i = 0; i < warnings->ui.listBox->count(); ++i)
            m_hints.append(warnings->ui.listBox->item(i)->text());
        warnings->show();
        if (!QTest::qWaitForWindowExposed(warnings))
            return;
        Shot(QStringLiteral("freertos-hint"), warnings);
        if (when == RtosHintF5::WhileTheDialogIs) {
            QMetaObject::invokeMethod(main, [&] { PressF5(); }, Qt::QueuedConnection);
            f5Pressed = true;
        }
        QPushButton* ignore = warnings->ui.buttonBox->button(QDialogButtonBox::Ignore);
        if (!ignore)
            return;
        QTest::mouseClick(ignore, Qt::LeftButton);
        m_ignoreClicked = true;
        warnings->hide();
    };

    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_ignoreClicked; }, kRoadLimitMs))
        << "dialogs: " << questions.join(QStringLiteral(" | ")).toStdString() << "\n"
        << Console()->GetText().toStdString();
    EXPECT_TRUE(std::any_of(m_hints.cbegin(), m_hints.cend(),
                            [](const QString& hint) { return hint.contains(QStringLiteral("FreeRTOS")); }))
        << m_hints.join(QStringLiteral(" | ")).toStdString();

    const qsizetype halts = Halts();
    int starts = 0;
    QObject::connect(main->ui.menuConnect->menuAction(), &QAction::triggered, main, [&] { ++starts; });
    if (!f5Pressed) {
        QAbstractButton* button = main->connectPanel.buttonConnect;
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kRoadLimitMs));
        PressF5();
    }
    ASSERT_TRUE(WaitHalted(halts)) << "starts " << starts << " startEnabled " << main->ui.menuConnect->menuAction()->isEnabled()
        << " contEnabled " << main->ui.actionDebugContinue->isEnabled() << " startVisible " << main->ui.menuConnect->menuAction()->isVisible()
        << " contVisible " << main->ui.actionDebugContinue->isVisible() << " active " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : std::string("none"))
        << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " fwin " << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : std::string("none")) << " modal " << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->objectName().toStdString() : std::string("none")) << "\n"
        << "status: " << StatusBarTexts().toStdString() << "\n"
                                   << "dialogs: " << questions.join(QStringLiteral(" | ")).toStdString() << "\n"
                                   << Console()->GetText().toStdString();
    EXPECT_TRUE(device->IsConnected());
    EXPECT_EQ(Pc(), facts.SymbolAddress(QStringLiteral("main")));
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
        << StatusBarTexts().toStdString();
    Shot(QStringLiteral("halted-at-main-") + QString::number(int(when)));
}

INSTANTIATE_TEST_SUITE_P(Roads, RtosHintRoad,
                         ::testing::Values(RtosHintF5::AfterTheDialog, RtosHintF5::WhileTheDialogIs),
                         [](const ::testing::TestParamInfo<RtosHintF5>& info) {
                             return info.param == RtosHintF5::AfterTheDialog ? std::string("F5AfterTheDialog")
                                                                             : std::string("F5WhileTheDialogIsUp");
                         });

} // namespace
