// The target and host interface dialogs and the file selection dialog as a
// person uses them: what a settings text opens with, what confirming
// writes, which input refuses OK, and the probe lists over the simulated
// probe library and the configured GDB servers.
#include "dialogs/CFileSelectionDialog.h"
#include "dialogs/CHostInterfaceDialog.h"
#include "dialogs/CTargetInterfaceDialog.h"
#include "foundation/AppSettings.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/XmlDocument.h"
#include "target/ProbeList.h"
#include "target/TraxoApi.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"
#include "ui/CFileNameQuestion.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>

#include <memory>

namespace {

// The value of the first element of that name in a settings text.
QString InterfaceValueOf(const QString& text, const char* key)
{
    auto document = std::make_unique<XmlDocument>();
    const QByteArray bytes = text.toUtf8();
    // The bracketed texts stand for failure and equal no expected value, so a failed comparison
    // shows whether the text could not be parsed or the element was not there.
    if (!XmlDocumentParseBuffer(document.get(), bytes.constData(), size_t(bytes.size())))
        return QStringLiteral("<unparsed>");
    // The wanted elements lie inside the interface element, so the search has to go below the top
    // level.
    const XmlNode* node = XmlFindChild(&document->tree, key, true);
    return node ? XmlNodeText(node) : QStringLiteral("<missing>");
}

// The parameters come in another order than the elements, and the arg call sorts them: the
// caller's second value, the speed, goes to %5 and its last, IRPre, to %3.
QString TargetIfSettings(const char* targetIf, const char* speed, const char* adaptive, const char* maxSpeed,
                         const char* multiple = "0", const char* drPre = "0", const char* irPre = "0")
{
    return QStringLiteral("<TraxoSettings><TargetInterface><TargetIF>%1</TargetIF><DRPre>%2</DRPre>"
                          "<IRPre>%3</IRPre><MultipleTargets>%4</MultipleTargets><Speed>%5</Speed>"
                          "<UseAdaptive>%6</UseAdaptive><UseMaxSpeed>%7</UseMaxSpeed></TargetInterface>"
                          "</TraxoSettings>")
        .arg(QLatin1String(targetIf), QLatin1String(drPre), QLatin1String(irPre), QLatin1String(multiple),
             QLatin1String(speed), QLatin1String(adaptive), QLatin1String(maxSpeed));
}

QString SpeedItem(int hz)
{
    return QString::fromLatin1(FormatInterfaceSpeedText(hz, true));
}

bool OkEnabled(QDialogButtonBox* box)
{
    return box->button(QDialogButtonBox::Ok)->isEnabled();
}

} // namespace

TEST(TargetInterfaceDialog, OpensWithTheStoredChoicesAndWritesThemBack)
{
    // Settings hold the speed in kHz and the dialog works in Hz, so "4000" is shown as 4000000 and
    // written as 4000 again. The interface is read as decimal or hexadecimal; it and the two flags
    // are written as hexadecimal, so "1" becomes "0x1".
    const struct {
        QString settings;
        const char* shownInterface;
        const char* checkedSpeedMode;
        int shownSpeedHz;
        const char* writtenTargetIf;
        const char* writtenSpeed;
        const char* writtenAdaptive;
        const char* writtenMaxSpeed;
    } cases[] = {
        // Manual 4 MHz on SWD.
        {TargetIfSettings("1", "4000", "0", "0"), "SWD", "manual", 4000000, "0x1", "4000", "0x0", "0x0"},
        // Automatic speed keeps the manual speed in the element.
        {TargetIfSettings("0x7", "2000", "0", "1"), "cJTAG", "auto", 2000000, "0x7", "2000", "0x0", "0x1"},
        {TargetIfSettings("0", "50000", "1", "0"), "JTAG", "adaptive", 50000000, "0x0", "50000", "0x1", "0x0"},
        // 7 kHz is no choice: 1 MHz. FINE shows and writes as JTAG.
        {TargetIfSettings("3", "7", "0", "0"), "JTAG", "manual", 1000000, "0x0", "1000", "0x0", "0x0"},
        // Nothing readable: JTAG, manual, 1 MHz.
        {QStringLiteral("not xml"), "JTAG", "manual", 1000000, "0x0", "1000", "0x0", "0x0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        // A new dialog for each case keeps one case's choices from showing in the next, which
        // matters most for the text that cannot be read.
        CTargetInterfaceDialog d;
        d.LoadSettings(c.settings);
        EXPECT_EQ(d.ui.comboBoxTargetIF->currentText(), QLatin1String(c.shownInterface));
        // Manual is what remains when neither of the other buttons is checked; the manual button
        // itself is not looked at.
        const QString mode = d.ui.radioButtonSpeedAuto->isChecked()       ? QStringLiteral("auto")
                             : d.ui.radioButtonSpeedAdaptive->isChecked() ? QStringLiteral("adaptive")
                                                                          : QStringLiteral("manual");
        EXPECT_EQ(mode, QLatin1String(c.checkedSpeedMode));
        EXPECT_EQ(d.ui.comboBoxSpeed->currentText(), SpeedItem(c.shownSpeedHz));
        EXPECT_EQ(d.GetSpeed(), c.shownSpeedHz);

        d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(d.IsAccepted());
        const QString saved = d.SaveSettings();
        // The saved text is just the interface element, without the TraxoSettings element that
        // surrounds it in the loaded text.
        EXPECT_TRUE(saved.startsWith(QLatin1String("<TargetInterface>"))) << saved.toStdString();
        EXPECT_EQ(InterfaceValueOf(saved, "TargetIF"), QLatin1String(c.writtenTargetIf));
        EXPECT_EQ(InterfaceValueOf(saved, "Speed"), QLatin1String(c.writtenSpeed));
        EXPECT_EQ(InterfaceValueOf(saved, "UseAdaptive"), QLatin1String(c.writtenAdaptive));
        EXPECT_EQ(InterfaceValueOf(saved, "UseMaxSpeed"), QLatin1String(c.writtenMaxSpeed));
    }
}

TEST(TargetInterfaceDialog, ScanChainPositionAndIRPre)
{
    CTargetInterfaceDialog d;
    // The last three arguments switch the scan chain on and put the target at position 2 with an
    // IRPre of 7. Position 2 would propose 2 * 4 = 8, so loading must keep the stored number and
    // not replace it by the proposal.
    d.LoadSettings(TargetIfSettings("0", "4000", "0", "0", "1", "2", "7"));
    EXPECT_TRUE(d.ui.groupBoxMultipleTargets->isChecked());
    EXPECT_EQ(d.ui.comboBoxDRPre->currentText(), "2");
    EXPECT_EQ(d.ui.lineEditIRPre->text(), "7");

    // A position proposes four bits per ARM device in front; typing wins.
    d.ui.comboBoxDRPre->setCurrentIndex(3);
    // 3 devices times 4 bits gives 12, which replaces the loaded 7.
    EXPECT_EQ(d.ui.lineEditIRPre->text(), "12");
    d.ui.lineEditIRPre->setText(QStringLiteral("5"));
    // Saving reads the typed text, so IRPre is 5 while the position stays 3: typing does not move
    // the position back.
    EXPECT_EQ(InterfaceValueOf(d.SaveSettings(), "IRPre"), "0x5");
    EXPECT_EQ(InterfaceValueOf(d.SaveSettings(), "DRPre"), "0x3");

    // Letters refuse OK while the chain counts; unchecking it accepts them
    // and still writes the position and IRPre.
    d.ui.lineEditIRPre->setText(QStringLiteral("abc"));
    EXPECT_FALSE(OkEnabled(d.ui.buttonBox));
    d.ui.groupBoxMultipleTargets->setChecked(false);
    EXPECT_TRUE(OkEnabled(d.ui.buttonBox));
    const QString saved = d.SaveSettings();
    EXPECT_EQ(InterfaceValueOf(saved, "MultipleTargets"), "0x0");
    EXPECT_EQ(InterfaceValueOf(saved, "DRPre"), "0x3");
    // "abc" cannot be read as a number, so it is written as zero; the position is a list choice
    // and keeps its 3.
    EXPECT_EQ(InterfaceValueOf(saved, "IRPre"), "0x0");
}

TEST(TargetInterfaceDialog, LockedOnlyChangesSpeedAndCancelAcceptsNothing)
{
    CTargetInterfaceDialog d;
    // Locking comes before loading, so the expectations also show that loading does not enable the
    // two groups again.
    d.SetLocked(true);
    d.UpdateOkButton();
    d.LoadSettings(TargetIfSettings("1", "4000", "0", "0"));
    EXPECT_FALSE(d.ui.groupBoxTargetIF->isEnabled());
    EXPECT_FALSE(d.ui.groupBoxMultipleTargets->isEnabled());
    EXPECT_TRUE(d.ui.groupBoxSpeed->isEnabled());
    d.show();
    qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("target_interface_locked"));

    d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(d.IsAccepted());
    CTargetInterfaceDialog escaped;
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped.IsAccepted());
}

namespace {

// The host goes into the text unescaped, so callers may only pass names without markup characters;
// the test for such names fills the field directly instead.
QString HostSettings(const char* mode, const char* serial, const QString& host, const char* useSerial)
{
    return QStringLiteral("<TraxoSettings><HostInterface><ConnectMode>%1</ConnectMode><USBSerialNo>%2</USBSerialNo>"
                          "<HostName>%3</HostName><UseSerialNo>%4</UseSerialNo></HostInterface></TraxoSettings>")
        .arg(QLatin1String(mode), QLatin1String(serial), host, QLatin1String(useSerial));
}

class HostInterfaceDialogRun : public target_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadTraxoApi(qtest_support::binDir()));
        verbose = false;
        DeviceFixture::SetUp();
        // The list of servers outlives a test, so it is emptied before and after; a server left by
        // one would add a row in the next.
        SetConfiguredGdbServers({});
    }
    void TearDown() override
    {
        SetConfiguredGdbServers({});
        DeviceFixture::TearDown();
    }
};

} // namespace

TEST(HostInterfaceDialog, OpensInTheStoredModeAndChecksTheInput)
{
    {
        CHostInterfaceDialog d;
        // The stored serial number is hexadecimal and the field shows decimal: 0x7B is 7 * 16 + 11
        // = 123.
        d.LoadSettings(HostSettings("1", "0x7B", QString(), "1"));
        EXPECT_TRUE(d.ui.radioButtonUSB->isChecked());
        EXPECT_EQ(d.ui.lineEditSerialNo->text(), "123");
        // The dialog is not shown in this test, so isVisible would be false for every widget;
        // isVisibleTo asks whether the field would appear if the dialog did.
        EXPECT_FALSE(d.ui.lineEditHostName->isVisibleTo(&d));
        // Letters refuse OK; clearing the field means any probe.
        d.ui.lineEditSerialNo->setText(QStringLiteral("12a"));
        EXPECT_FALSE(OkEnabled(d.ui.buttonBox));
        d.ui.lineEditSerialNo->clear();
        EXPECT_TRUE(OkEnabled(d.ui.buttonBox));
        d.ui.lineEditSerialNo->setText(QStringLiteral("456"));
        const QString saved = d.SaveSettings();
        EXPECT_EQ(InterfaceValueOf(saved, "ConnectMode"), "0x1");
        // 456 is 1 * 256 + 12 * 16 + 8, hence 0x1C8.
        EXPECT_EQ(InterfaceValueOf(saved, "USBSerialNo"), "0x1C8");
        EXPECT_EQ(InterfaceValueOf(saved, "UseSerialNo"), "0x1");
    }
    {
        CHostInterfaceDialog d;
        // With UseSerialNo at 0 the stored number is ignored and the field opens empty, which
        // stands for any probe.
        d.LoadSettings(HostSettings("1", "0x7B", QString(), "0"));
        EXPECT_TRUE(d.ui.lineEditSerialNo->text().isEmpty());
        EXPECT_TRUE(OkEnabled(d.ui.buttonBox));
    }
    {
        CHostInterfaceDialog d;
        // In IP mode the stored serial number is dropped even though UseSerialNo is 1: the field
        // stays empty and saving writes both values as 0.
        d.LoadSettings(HostSettings("2", "0x7B", QStringLiteral("10.1.2.3"), "1"));
        EXPECT_TRUE(d.ui.radioButtonIP->isChecked());
        EXPECT_EQ(d.ui.lineEditHostName->text(), "10.1.2.3");
        EXPECT_TRUE(d.ui.lineEditSerialNo->text().isEmpty());
        EXPECT_TRUE(d.ui.groupBoxIP->isVisibleTo(&d));
        EXPECT_FALSE(d.ui.groupBoxUSB->isVisibleTo(&d));
        const QString saved = d.SaveSettings();
        EXPECT_EQ(InterfaceValueOf(saved, "ConnectMode"), "0x2");
        EXPECT_EQ(InterfaceValueOf(saved, "USBSerialNo"), "0x0");
        EXPECT_EQ(InterfaceValueOf(saved, "UseSerialNo"), "0x0");
        // An empty address refuses OK.
        d.ui.lineEditHostName->clear();
        EXPECT_FALSE(OkEnabled(d.ui.buttonBox));
    }
}

TEST(HostInterfaceDialog, LongHostNamesWithMarkupSurviveWhole)
{
    // Longer than any fixed buffer, with characters XML must escape.
    const QString host = QStringLiteral("gdb-\"server\"&<x>.") + QString(2000, u'a') + QStringLiteral(":3333");
    CHostInterfaceDialog d;
    d.ui.radioButtonIP->setChecked(true);
    d.ui.lineEditHostName->setText(host);
    const QString saved = d.SaveSettings();
    // Parsing the saved text back must give the 2022 characters unchanged, which checks escaping
    // and length together; the raw text is looked at separately below.
    EXPECT_EQ(InterfaceValueOf(saved, "HostName"), host);
    // Double quotes stand plain, as the settings text holds them.
    EXPECT_TRUE(saved.contains(QLatin1String("gdb-\"server\"&amp;&lt;x&gt;."))) << saved.left(80).toStdString();
}

TEST_F(HostInterfaceDialogRun, ListsTheSimulatedProbeAndConfiguredGdbServers)
{
    SetConfiguredGdbServers({QStringLiteral("127.0.0.1:3333"), QStringLiteral("localhost:1234")});
    CHostInterfaceDialog d;
    d.LoadSettings(HostSettings("1", "0", QString(), "0"));
    // Both lists are refreshed by direct calls, here and for the IP table, so the test does not
    // have to wait.
    d.UpdateUSBProbeList();
    // A fatal check, because item returns a null pointer for a row that does not exist.
    ASSERT_EQ(d.ui.tableWidgetUSB->rowCount(), 1);
    const QString serial = d.ui.tableWidgetUSB->item(0, 1)->text();
    EXPECT_FALSE(serial.isEmpty());
    EXPECT_FALSE(d.ui.tableWidgetUSB->item(0, 0)->text().isEmpty());
    // Picking the row fills the serial number; typing it selects the row.
    d.ui.tableWidgetUSB->setCurrentCell(0, 0);
    EXPECT_EQ(d.ui.lineEditSerialNo->text(), serial);
    d.ui.lineEditSerialNo->clear();
    // The link works in both directions, so an empty number has to clear the selection that
    // picking the row has made.
    EXPECT_FALSE(d.ui.tableWidgetUSB->item(0, 0)->isSelected());
    d.ui.lineEditSerialNo->setText(serial);
    EXPECT_TRUE(d.ui.tableWidgetUSB->item(0, 0)->isSelected());
    d.show();
    qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("host_interface_usb"));

    d.ui.radioButtonIP->click();
    d.OnUpdateTimerTimeout();
    ASSERT_EQ(d.ui.tableWidgetIP->rowCount(), 2);
    EXPECT_EQ(d.ui.tableWidgetIP->item(0, 0)->text(), "GDB server");
    EXPECT_EQ(d.ui.tableWidgetIP->item(0, 1)->text(), "127.0.0.1:3333");
    EXPECT_EQ(d.ui.tableWidgetIP->item(1, 1)->text(), "127.0.0.1:1234");
    d.ui.tableWidgetIP->setCurrentCell(1, 0);
    EXPECT_EQ(d.ui.lineEditHostName->text(), "127.0.0.1:1234");
    qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("host_interface_ip"));

    // A new host:port the user confirms is offered from now on; a plain
    // address names a probe, not a server.
    d.ui.lineEditHostName->setText(QStringLiteral("127.0.0.1:4444"));
    d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(d.IsAccepted());
    EXPECT_EQ(GetConfiguredGdbServers(),
              QStringList({"127.0.0.1:3333", "localhost:1234", "127.0.0.1:4444"}));
    CHostInterfaceDialog plain;
    plain.ui.radioButtonIP->setChecked(true);
    plain.ui.lineEditHostName->setText(QStringLiteral("10.0.0.9"));
    plain.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(GetConfiguredGdbServers().size(), 3);

    CHostInterfaceDialog cancelled;
    cancelled.ui.radioButtonIP->setChecked(true);
    // This host:port is new and has a port, so OK would add it; the count of 3 shows that Cancel
    // leaves the list alone.
    cancelled.ui.lineEditHostName->setText(QStringLiteral("127.0.0.1:5555"));
    cancelled.ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(cancelled.IsAccepted());
    EXPECT_EQ(GetConfiguredGdbServers().size(), 3);
}

namespace {

// Answers the file question of the browse button with a path (empty:
// cancelled) and records the folder it was given.
class FileQuestionAnswer {
public:
    // The path is copied into the hook, but the folder is written through the caller's pointer, so
    // that string has to outlive this object. The cast answers just the file question and passes
    // over other dialogs.
    FileQuestionAnswer(QString path, QString* directory)
    {
        SetDialogAnswerHook([path, directory](CDialog& dialog) {
            if (auto* question = qobject_cast<CFileNameQuestion*>(&dialog)) {
                *directory = question->GetDirectory();
                if (!path.isEmpty())
                    question->ChooseFile(path);
            }
        });
    }
    ~FileQuestionAnswer() { SetDialogAnswerHook({}); }
};

} // namespace

TEST(FileSelectionDialog, RemembersOnlyConfirmedPaths)
{
    // The confirmed path is kept in the application settings and outlasts a dialog, so an older
    // value is cleared first; otherwise the box might not open empty.
    ClearAppSettings();
    // A marker that no folder equals: the first question is given an empty folder, and an empty
    // start value could not tell that from no question at all.
    QString directory = QStringLiteral("<not asked>");
    {
        CFileSelectionDialog d;
        EXPECT_TRUE(d.ui.editBoxFile->text().isEmpty());
        EXPECT_TRUE(d.ui.editBoxFile->isReadOnly());
        FileQuestionAnswer answer(QStringLiteral("/opt/plugins/libcore.so"), &directory);
        d.ui.buttonSelectFile->click();
        EXPECT_TRUE(directory.isEmpty());
        EXPECT_EQ(d.GetFilePath(), "/opt/plugins/libcore.so");
        d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    {
        // Cancel keeps the last confirmed path.
        CFileSelectionDialog d;
        EXPECT_EQ(d.GetFilePath(), "/opt/plugins/libcore.so");
        FileQuestionAnswer answer(QStringLiteral("/tmp/other.so"), &directory);
        d.ui.buttonSelectFile->click();
        // The question opens in the folder of the confirmed path, which is the part before
        // /libcore.so.
        EXPECT_EQ(directory, "/opt/plugins");
        d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    }
    {
        // A cancelled file question empties the box; confirming stores that.
        CFileSelectionDialog d;
        EXPECT_EQ(d.GetFilePath(), "/opt/plugins/libcore.so");
        d.ui.label->setText(QStringLiteral("The core support plug-in was not found. Where is it?"));
        d.show();
        qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("file_selection"));
        FileQuestionAnswer answer(QString(), &directory);
        d.ui.buttonSelectFile->click();
        EXPECT_TRUE(d.GetFilePath().isEmpty());
        d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    }
    CFileSelectionDialog last;
    EXPECT_TRUE(last.GetFilePath().isEmpty());
    ClearAppSettings();
}

TEST(FileSelectionDialog, AsksForAMissingCorePluginWithTheCallersTexts)
{
    ClearAppSettings();
    QString title;
    QString message;
    // One hook serves both dialogs and is entered again from within itself: clicking the browse
    // button opens the file question, which passes through the hook and gets its path before the
    // click returns. So OK finds the path already in the box.
    SetDialogAnswerHook([&](CDialog& dialog) {
        if (auto* question = qobject_cast<CFileNameQuestion*>(&dialog)) {
            question->ChooseFile(QStringLiteral("/opt/quelt/Core/libQuelt_ARM.so"));
        } else if (auto* files = qobject_cast<CFileSelectionDialog*>(&dialog)) {
            title = files->windowTitle();
            message = files->ui.label->text();
            files->ui.buttonSelectFile->click();
            files->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        }
    });
    EXPECT_EQ(AskCorePluginLocationWithFileSelection(QStringLiteral("Core Plugin"), QStringLiteral("Where is it?"),
                                                     QStringLiteral("plug-connect.png")),
              "/opt/quelt/Core/libQuelt_ARM.so");
    EXPECT_EQ(title, "Core Plugin");
    EXPECT_EQ(message, "Where is it?");
    // Cancelled: no path.
    SetDialogAnswerHook([](CDialog& dialog) {
        if (auto* files = qobject_cast<CFileSelectionDialog*>(&dialog))
            files->ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    // The first run confirmed a path, yet a cancelled run returns an empty text and not that
    // earlier path.
    EXPECT_TRUE(AskCorePluginLocationWithFileSelection(QStringLiteral("Core Plugin"), QString(), QString()).isEmpty());
    // The hook stays in force until it is replaced, so it is removed before the next test opens a
    // dialog.
    SetDialogAnswerHook({});
    ClearAppSettings();
}
