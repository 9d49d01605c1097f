// The probe tables of the wizard's connection page: the simulated probe on
// USB, configured GDB servers on TCP/IP, refreshes that keep or rebuild the
// rows, and the host option and table rows following each other.
#include "WizardTestSupport.h"

#include "ui/AppFonts.h"

#include <QHeaderView>
#include <QLabel>

namespace {

using namespace wizard_test;

class ProbeList : public WizardFixture {
protected:
    static QStringList Row(QTableWidget* table, int row)
    {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c)
            texts << (table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("<none>"));
        return texts;
    }
    static int SelectedRow(QTableWidget* table)
    {
        const QList<QTableWidgetItem*> items = table->selectedItems();
        return items.isEmpty() ? -1 : items.first()->row();
    }
};

TEST_F(ProbeList, GdbServerRecords)
{
    struct Case {
        const char* server;
        bool ok;
        const char* address;
    };
    const Case cases[] = {
        {"127.0.0.1:3333", true, "127.0.0.1:3333"},
        {"localhost:1234", true, "127.0.0.1:1234"},
        {" 10.1.2.3 ", true, "10.1.2.3"},
        {"gdb.example.org:3333", false, ""},
        {"1.2.3.256:1", false, ""},
        {"1.2.3:1", false, ""},
        {"1.2.3.4:", false, ""},
        {"1.2.3.4:70000", false, ""},
        {"1.2.3.-4:1", false, ""},
    };
    for (const Case& c : cases) {
        TRAXOARM_PROBE_INFO record;
        EXPECT_EQ(MakeGdbServerRecord(QLatin1String(c.server), &record), c.ok) << c.server;
        if (c.ok) {
            EXPECT_EQ(ProbeAddressText(record), c.address) << c.server;
            EXPECT_EQ(ProbeProductText(record), "GDB server");
            EXPECT_EQ(record.HostIF, unsigned(TRAXOARM_HOSTIF_IP));
        }
    }
    // No more records than the list holds, however many are configured.
    QStringList many;
    for (int i = 0; i < 130; ++i)
        many << QStringLiteral("10.0.%1.%2:3333").arg(i / 100).arg(i % 100);
    SetConfiguredGdbServers(many);
    std::vector<TRAXOARM_PROBE_INFO> list(kProbeListSize);
    EXPECT_EQ(ListProbes(TRAXOARM_HOSTIF_IP, list.data(), kProbeListSize), kProbeListSize);
    // USB lists the simulated probe only.
    EXPECT_EQ(ListProbes(TRAXOARM_HOSTIF_USB, list.data(), kProbeListSize), 1);
    EXPECT_EQ(ProbeProductText(list[0]), "Traxo Sim");
}

TEST_F(ProbeList, TableShapeAndUsbRefreshKeepsSelection)
{
    CProjectWizard wizard;
    wizard.show();
    QTableWidget* usb = wizard.ui.tableWidgetUSB;
    EXPECT_EQ(usb->columnWidth(0), 259);
    EXPECT_EQ(usb->horizontalHeaderItem(1)->text(), "Serial No");
    EXPECT_EQ(wizard.ui.tableWidgetIP->columnWidth(0), 185);
    EXPECT_EQ(wizard.ui.tableWidgetIP->columnWidth(1), 92);
    EXPECT_EQ(wizard.ui.tableWidgetIP->horizontalHeaderItem(1)->text(), "IP Address");
    const int line = GetLineHeight(0) + 7;
    ASSERT_EQ(usb->rowCount(), 1);
    EXPECT_EQ(usb->rowHeight(0), line);
    EXPECT_LE(usb->horizontalHeader()->height(), line);
    EXPECT_EQ(Row(usb, 0), (QStringList{"Traxo Sim", "600000042"}));
    EXPECT_EQ(usb->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_FALSE(wizard.ui.frameUSB->isHidden());
    EXPECT_TRUE(wizard.ui.frameIP->isHidden());

    usb->setCurrentCell(0, 0);
    EXPECT_EQ(wizard.ui.editBoxHostOption->text(), "600000042");
    // The same probe again: texts rewritten, the row stays selected.
    wizard.UpdateEmulatorList_USB();
    EXPECT_EQ(SelectedRow(usb), 0);
    EXPECT_EQ(wizard.ui.editBoxHostOption->text(), "600000042");
    // A typed serial number that no probe has: nothing selected, kept as typed.
    wizard.ui.editBoxHostOption->setText("123");
    EXPECT_EQ(SelectedRow(usb), -1);
    EXPECT_EQ(wizard.ui.editBoxHostOption->text(), "123");
    wizard.ui.editBoxHostOption->setText("600000042");
    EXPECT_EQ(SelectedRow(usb), 0);
}

TEST_F(ProbeList, TcpIpTableFollowsConfiguredServers)
{
    SetConfiguredGdbServers({"10.0.0.1:3333", "10.0.0.2:2331"});
    CProjectWizard wizard;
    wizard.show();
    QTableWidget* ip = wizard.ui.tableWidgetIP;
    EXPECT_EQ(ip->rowCount(), 0);

    // Switching to IP changes the label and the frame; the rows come with
    // the next tick.
    wizard.ui.comboBoxHostInterface->setCurrentText("IP");
    EXPECT_EQ(wizard.ui.labelHostOption->text(), "IP Address");
    EXPECT_FALSE(wizard.ui.frameIP->isHidden());
    EXPECT_TRUE(wizard.ui.frameUSB->isHidden());
    EXPECT_EQ(ip->rowCount(), 0);
    wizard.OnUpdateTimerTimeout();
    ASSERT_EQ(ip->rowCount(), 2);
    EXPECT_EQ(Row(ip, 1), (QStringList{"GDB server", "10.0.0.2:2331", "0"}));
    wizard.ui.stackedWidget->setCurrentIndex(1);
    EXPECT_FALSE(qtest_support::saveScreenshot(&wizard, "wizard", "page1_connection_tcpip").isEmpty());

    // A row puts its address into the host option; typing it selects it.
    ip->setCurrentCell(1, 2);
    EXPECT_EQ(wizard.ui.editBoxHostOption->text(), "10.0.0.2:2331");
    wizard.ui.editBoxHostOption->clear();
    EXPECT_EQ(SelectedRow(ip), -1);
    wizard.ui.editBoxHostOption->setText("10.0.0.2:2331");
    EXPECT_EQ(SelectedRow(ip), 1);

    // A third server rebuilds the table without a selection.
    SetConfiguredGdbServers({"10.0.0.1:3333", "10.0.0.2:2331", "10.0.0.3:3333"});
    wizard.OnUpdateTimerTimeout();
    EXPECT_EQ(ip->rowCount(), 3);
    EXPECT_EQ(SelectedRow(ip), -1);
    // All gone: the old rows stay.
    SetConfiguredGdbServers({});
    wizard.OnUpdateTimerTimeout();
    EXPECT_EQ(ip->rowCount(), 3);
    EXPECT_EQ(Row(ip, 2), (QStringList{"GDB server", "10.0.0.3:3333", "0"}));

    // The chosen server goes into the generated line.
    wizard.ui.editBoxTargetDevice->setText("QUELT_SIM_CM4");
    wizard.ui.editBoxHostOption->setText("10.0.0.3:3333");
    const QStringList lines = Finish(wizard);
    EXPECT_TRUE(lines.contains("Project.SetHostIF (\"IP\", \"10.0.0.3:3333\");")) << lines.join('\n').toStdString();
}

} // namespace
