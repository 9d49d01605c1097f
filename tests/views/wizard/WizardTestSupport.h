#pragma once
// The new-project wizard's tests: the project fixture (linked catalogue
// actions, natives, project services) plus a live device whose events are
// delivered on the test's thread, the probe library, and wizard services
// that answer the device and file dialogs from queued answers.
#include "views/wizard/CProjectWizard.h"
#include "tests/support/WizardOverrides.h"
#include "target/ProbeList.h"
#include "foundation/AppSettings.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/TraxoApi.h"
#include "tests/commands/ProjectTestSupport.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestcase.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <thread>

namespace wizard_test {

struct WizardAnswers {
    QList<DeviceChoice> devices;        // answers of the device dialog, in order
    QStringList files;                  // answers of the open-file dialog, in order
    QList<QPair<U32, bool>> reloads;    // plug-in set-ups asked for
    QStringList fileDialogFolders;      // the folders the file dialog started in
};

inline DeviceChoice Device(const QString& name, U32 core, bool bigEndian = false)
{
    DeviceChoice c;
    c.accepted = true;
    c.name = name;
    c.core = core;
    c.bigEndian = bigEndian;
    c.coreIndex = 0;
    c.deviceRow = 0;
    return c;
}

class WizardFixture : public project_test::ProjectFixture {
protected:
    void SetUp() override
    {
        project_test::ProjectFixture::SetUp();
        ClearAppSettings();
        LoadTraxoApi(qtest_support::binDir());
        for (const char* name : {"Project.SetCorePlugin", "File.OpenProjectInEditor"}) {
            const int id = project_test::Id(name);
            m_window.add(id, [id] { project_test::Ran() << GetCommandName(id); });
        }
        m_window.link();
        Answers() = WizardAnswers{};
        ProjectWizardServices services;
        services.chooseDevice = [](const QString&, bool, const QString&) {
            return Answers().devices.isEmpty() ? DeviceChoice{} : Answers().devices.takeFirst();
        };
        services.reloadCorePlugin = [](U32 core, bool interactive) {
            Answers().reloads.append({core, interactive});
            return 0;
        };
        services.askOpenFileName = [](QWidget*, QWidget*, const QString&, const QString& folder, const QString&) {
            Answers().fileDialogFolders << folder;
            return Answers().files.isEmpty() ? QString() : Answers().files.takeFirst();
        };
        SetProjectWizardServices(services);
        m_device = std::make_unique<CDevice>();
    }

    void TearDown() override
    {
        m_device.reset();
        DrainDeviceEvents(INT_MAX);
        SetProjectWizardServices({});
        SetConfiguredGdbServers({});
        project_test::ProjectFixture::TearDown();
    }

    static WizardAnswers& Answers()
    {
        static WizardAnswers answers;
        return answers;
    }

    // Delivers device events until the condition holds (a generous bound
    // only turns a hang into a failure).
    static bool DeliverUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + qtest_support::WaitLimit(std::chrono::seconds(60));
        for (;;) {
            DrainDeviceEvents(INT_MAX);
            QCoreApplication::processEvents();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Presses Finish (Next on the last page) and waits for the device's
    // answer; the generated lines, or none when the wizard did not finish.
    static QStringList Finish(CProjectWizard& wizard)
    {
        QStringList emitted;
        const auto connection =
            QObject::connect(&wizard, &CProjectWizard::Finished, [&emitted](QStringList& lines) { emitted = lines; });
        wizard.OnButtonFinishPressed();
        DeliverUntil([&] { return !emitted.isEmpty(); });
        QObject::disconnect(connection);
        return emitted;
    }

    static void Click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QString Setting(const char* key)
    {
        return GetAppSetting({QStringLiteral("AppData"), QStringLiteral("ProjectWizard")}, QLatin1String(key))
            .toString();
    }

    std::unique_ptr<CDevice> m_device;
};

} // namespace wizard_test
