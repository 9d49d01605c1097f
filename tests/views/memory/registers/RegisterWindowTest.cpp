// The register window without a target: its tool bar and settings, the
// filter and its dialog, the look-ups other parts of the program make, and
// the selection dialog that shares the window's model.
#include "commands/CProject.h"
#include "tests/support/CommandLayerOverrides.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MemoryImage.h"
#include "tests/support/ManyPeripheralsSvd.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"
#include "ui/CComboBox.h"
#include "ui/CDialog.h"
#include "ui/CItemDelegate.h"
#include "ui/CToolTip.h"
#include "ui/CTreeView.h"
#include "ui/ItemDataRoles.h"
#include "views/memory/registers/CRegisterFilterDialog.h"
#include "views/memory/registers/CRegisterProxyModel.h"
#include "views/memory/registers/CRegisterSelectionDialog.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

constexpr char kWindowCpuFile[] = R"(<cpu><groups>
  <group><name>Core</name><registers>
    <register><name>R0</name><index>0</index></register>
    <register><name>R1</name><index>1</index></register>
    <register><name>PC</name><index>15</index></register>
  </registers></group>
  <group><name>System</name><registers>
    <register><name>CONTROL</name><id>control</id></register>
  </registers></group></groups></cpu>)";

// Two UARTs form a group; the timer's registers leave a gap; MISC holds a
// register named like the timer peripheral and one of 4 bits.
constexpr char kWindowDeviceFile[] = R"(<device><size>32</size><peripherals>
  <peripheral><name>UART0</name><groupName>UART</groupName><baseAddress>0x40004000</baseAddress><registers>
    <register><name>DATA</name><addressOffset>0</addressOffset></register>
    <register><name>CTRL</name><addressOffset>8</addressOffset><fields>
      <field><name>TXEN</name><bitOffset>0</bitOffset><bitWidth>1</bitWidth></field>
      <field><name>MODE</name><bitOffset>4</bitOffset><bitWidth>3</bitWidth></field></fields></register>
    <register><name>STATE</name><addressOffset>4</addressOffset></register>
  </registers></peripheral>
  <peripheral><name>UART1</name><groupName>UART</groupName><baseAddress>0x40005000</baseAddress><registers>
    <register><name>DATA</name><addressOffset>0</addressOffset></register></registers></peripheral>
  <peripheral><name>TIMER</name><baseAddress>0x40000000</baseAddress><registers>
    <register><name>LOAD</name><addressOffset>0</addressOffset></register>
    <register><name>VALUE</name><addressOffset>8</addressOffset></register></registers></peripheral>
  <peripheral><name>MISC</name><baseAddress>0x40010000</baseAddress><registers>
    <register><name>TIMER</name><addressOffset>0x20</addressOffset></register>
    <register><name>NIBBLE</name><addressOffset>0x24</addressOffset><size>4</size></register>
  </registers></peripheral>
</peripherals></device>)";

class RegisterWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpuFile = Write("core.xml", kWindowCpuFile);
        deviceFile = Write("board.svd", kWindowDeviceFile);
        dock.setObjectName(QStringLiteral("Registers 1"));
        auto* layout = new QVBoxLayout(&dock);
        window = new CRegisterWindow(&dock);
        layout->addWidget(window);
        dock.resize(700, 500);
        model = window->GetRegisterModel();
    }
    void TearDown() override { SetDialogAnswerHook({}); }

    QString Write(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    void Load()
    {
        model->LoadRegisterFiles({cpuFile, deviceFile});
        emit window->ContentChanged();
    }
    QModelIndex Item(const char* path) const { return model->FindItemIndex(QString::fromLatin1(path), true); }
    void Check(const char* path, Qt::CheckState state)
    {
        model->setData(Item(path).siblingAtColumn(CRegistersDataModel::COL_AUTO), int(state), Qt::CheckStateRole);
    }

    QTemporaryDir dir;
    QString cpuFile;
    QString deviceFile;
    QWidget dock;
    CRegisterWindow* window = nullptr;
    CRegistersDataModel* model = nullptr;
};

QStringList& RegisterWindowLog()
{
    static QStringList lines;
    return lines;
}

// The list row of a filter dialog with that text.
QListWidgetItem* FilterRow(CRegisterFilterDialog& dialog, const QString& text)
{
    for (int row = 0; row < dialog.listWidget->count(); ++row) {
        if (dialog.listWidget->item(row)->text() == text && (dialog.listWidget->item(row)->flags() & Qt::ItemIsEnabled))
            return dialog.listWidget->item(row);
    }
    return nullptr;
}

} // namespace

TEST_F(RegisterWindow, FormAndUserSettings)
{
    EXPECT_EQ(window->GetName(), "Registers 1");
    EXPECT_EQ(window->actionRegShowFilterDialog->text(), "&Display Registers...");
    EXPECT_EQ(window->actionRegAddSVDFile->shortcut().toString(), "Alt+Shift++");
    CComboBox* rates = window->GetRefreshRateBox();
    ASSERT_NE(rates, nullptr);
    ASSERT_EQ(rates->count(), 4);
    EXPECT_EQ(rates->itemText(0), " Off");
    EXPECT_EQ(rates->itemText(3), " 5 Hz");
    EXPECT_EQ(window->GetRefreshRate(), 1);
    QHeaderView* header = window->GetView()->header();
    EXPECT_EQ(header->visualIndex(CRegistersDataModel::COL_AUTO), 0);
    EXPECT_TRUE(header->isSectionHidden(CRegistersDataModel::COL_ADDRESS));
    // Without a connected target that reads memory while running, no "Auto".
    EXPECT_TRUE(header->isSectionHidden(CRegistersDataModel::COL_AUTO));

    const struct {
        const char* text;
        int rate;
    } rateCases[] = {{"5", 5}, {"2", 2}, {"3", 5}, {"1", 1}, {"7", 0}, {"x", 0}};
    for (const auto& c : rateCases) {
        EXPECT_TRUE(window->SetUserSetting(QStringLiteral("RefreshRate"), QString::fromLatin1(c.text)));
        EXPECT_EQ(window->GetRefreshRate(), c.rate) << c.text;
        EXPECT_EQ(window->GetUserSettingValueStr(window->GetUserSetting("RefreshRate")), QString::number(c.rate));
    }
    const struct {
        const char* text;
        QStringList names;
    } filterCases[] = {
        {"[]", {}}, {"[;;]", {}}, {"[A;B]", {"A", "B"}}, {"[Peripherals.UART]", {"Peripherals.UART"}}};
    for (const auto& c : filterCases) {
        EXPECT_TRUE(window->SetUserSetting(QStringLiteral("FilteredItems"), QString::fromLatin1(c.text)));
        EXPECT_EQ(window->GetRegisterProxy()->GetFilteredItems(), c.names) << c.text;
    }
    EXPECT_EQ(window->GetUserSettingValueStr(11), "[Peripherals.UART]");
    EXPECT_EQ(window->GetUserSettingName(12), "RefreshRate");
    EXPECT_EQ(window->GetUserSettings().mid(window->GetUserSettings().size() - 2), QList<int>({11, 12}));

    // "Registers" names the window whose number is the count of windows.
    EXPECT_TRUE(window->IsMatched(QStringLiteral("Registers")));
    QWidget secondDock;
    secondDock.setObjectName(QStringLiteral("Registers 2"));
    auto* second = new CRegisterWindow(&secondDock);
    EXPECT_FALSE(window->IsMatched(QStringLiteral("Registers")));
    EXPECT_TRUE(second->IsMatched(QStringLiteral("Registers")));
    EXPECT_EQ(CRegisterWindow::First(), window);
    delete second;
    EXPECT_TRUE(CRegisterWindow::IsRegisterWindowLine(window, "OpenWindow=\"Registers 2\", DockArea=RIGHT"));
    EXPECT_FALSE(CRegisterWindow::IsRegisterWindowLine(window, "OpenWindow=\"Memory 1\""));
}

TEST_F(RegisterWindow, FilterHidesRowsByFullName)
{
    dock.show();
    Load();
    EXPECT_EQ(window->GetDisplayName(), "Registers 1 (CPU, Peripherals)");
    const QModelIndex uart = Item("Peripherals.UART");
    ASSERT_TRUE(uart.isValid());
    EXPECT_TRUE(window->MapFromSource(uart).isValid());
    window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[Peripherals.UART;CPU.System]"));
    EXPECT_FALSE(window->MapFromSource(uart).isValid());
    EXPECT_FALSE(window->MapFromSource(Item("CPU.System")).isValid());
    EXPECT_TRUE(window->MapFromSource(Item("Peripherals.TIMER")).isValid());
    window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[Peripherals]"));
    EXPECT_EQ(window->GetDisplayName(), "Registers 1 (CPU)");

    // The window shows the CPU group and the peripherals expanded.
    window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[]"));
    CTreeView* view = window->GetView();
    EXPECT_TRUE(view->isExpanded(window->MapFromSource(Item("CPU"))));
    EXPECT_TRUE(view->isExpanded(window->MapFromSource(Item("CPU.Core"))));
    for (const char* path : {"Peripherals", "Peripherals.UART", "Peripherals.UART.UART0", "Peripherals.UART.UART0.CTRL"})
        view->expand(window->MapFromSource(Item(path)));
    window->SetColumnVisible(CRegistersDataModel::COL_ADDRESS, true, true);
    qtest_support::saveScreenshot(&dock, QStringLiteral("RegisterWindow"), QStringLiteral("cpu-and-peripherals"));
}

TEST_F(RegisterWindow, FilterDialogStoresTheTopmostUncheckedItems)
{
    Load();
    CRegisterProxyModel* proxy = window->GetRegisterProxy();
    const auto accepted = [&](const std::function<void(CRegisterFilterDialog&)>& change) {
        CRegisterFilterDialog dialog(window);
        dialog.SetProxyModel(proxy);
        change(dialog);
        dialog.accept();
        return proxy->GetFilteredItems();
    };
    // Rows: the CPU groups, the Peripherals root, the UART group after a
    // line, its peripherals, a line, the peripherals of no group.
    {
        CRegisterFilterDialog dialog(window);
        dialog.SetProxyModel(proxy);
        QStringList texts;
        for (int row = 0; row < dialog.listWidget->count(); ++row)
            texts << (dialog.listWidget->item(row)->flags() ? dialog.listWidget->item(row)->text() : "--");
        EXPECT_EQ(texts, QStringList({"Core", "System", "Peripherals", "--", "UART", "UART0", "UART1", "--", "MISC",
                                      "TIMER"}));
    }
    EXPECT_EQ(accepted([](CRegisterFilterDialog& d) { FilterRow(d, "Peripherals")->setCheckState(Qt::Unchecked); }),
              QStringList({"Peripherals"}));
    EXPECT_EQ(accepted([](CRegisterFilterDialog& d) {
                  EXPECT_EQ(FilterRow(d, "UART0")->checkState(), Qt::Unchecked) << "children follow the root";
                  d.OnActionSelectAllTriggered();
              }),
              QStringList());
    EXPECT_EQ(accepted([](CRegisterFilterDialog& d) {
                  FilterRow(d, "UART1")->setCheckState(Qt::Unchecked);
                  EXPECT_EQ(FilterRow(d, "UART")->checkState(), Qt::PartiallyChecked);
                  EXPECT_EQ(FilterRow(d, "Peripherals")->checkState(), Qt::PartiallyChecked);
                  FilterRow(d, "System")->setCheckState(Qt::Unchecked);
              }),
              QStringList({"CPU.System", "Peripherals.UART.UART1"}));
    // Opened again it shows the stored filter; OK keeps it.
    CRegisterFilterDialog again(window);
    again.SetProxyModel(proxy);
    EXPECT_EQ(FilterRow(again, "UART1")->checkState(), Qt::Unchecked);
    EXPECT_EQ(FilterRow(again, "UART")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(FilterRow(again, "Core")->checkState(), Qt::Checked);
    again.show();
    qtest_support::saveScreenshot(&again, QStringLiteral("RegisterWindow"), QStringLiteral("filter-dialog"));
    again.accept();
    EXPECT_EQ(proxy->GetFilteredItems(), QStringList({"CPU.System", "Peripherals.UART.UART1"}));
    // Cancel changes nothing.
    CRegisterFilterDialog cancelled(window);
    cancelled.SetProxyModel(proxy);
    cancelled.OnActionUnselectAllTriggered();
    cancelled.reject();
    EXPECT_EQ(proxy->GetFilteredItems(), QStringList({"CPU.System", "Peripherals.UART.UART1"}));
}

TEST_F(RegisterWindow, LocationsAndAddressRangesOfNames)
{
    Load();
    ELF_SYM_LOC r1 = window->GetRegisterLocation(QStringLiteral("R1"));
    ASSERT_EQ(r1.count, 1u);
    EXPECT_EQ(r1.pieces[0].kind, U32(ELF_LOC_REG));
    EXPECT_EQ(r1.pieces[0].reg, 1u);
    EXPECT_EQ(window->GetRegisterLocation(QStringLiteral("CONTROL")).count, 0u) << "no number, no address";
    EXPECT_EQ(window->GetRegisterLocation(QStringLiteral("TXEN")).count, 0u) << "a field";
    EXPECT_EQ(window->GetRegisterLocation(QStringLiteral("NOSUCH")).count, 0u);

    // UART0's registers touch: one range, no message.
    QStringList& logged = RegisterWindowLog();
    logged.clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { RegisterWindowLog() << text; });
    const ELF_SYM_LOC uart0 = window->GetRegisterLocation(QStringLiteral("UART0"));
    ASSERT_EQ(uart0.count, 1u);
    EXPECT_EQ(uart0.pieces[0].kind, U32(ELF_LOC_ADDR));
    EXPECT_EQ(uart0.pieces[0].address, 0x40004000u);
    EXPECT_EQ(uart0.pieces[0].size, 12u);
    EXPECT_TRUE(logged.isEmpty());
    // A gap: the first range and the message.
    const ELF_SYM_LOC timer = window->GetRegisterLocation(QStringLiteral("TIMER"));
    EXPECT_EQ(timer.pieces[0].address, 0x40010020u) << "the register of that name wins over the peripheral";
    const ELF_SYM_LOC load = window->GetRegisterLocation(QStringLiteral("Peripherals.TIMER"));
    EXPECT_EQ(load.pieces[0].address, 0x40000000u);
    EXPECT_EQ(load.pieces[0].size, 4u);
    EXPECT_TRUE(logged.join('\n').contains("this register group has multiple address ranges, selecting first",
                                            Qt::CaseInsensitive))
        << logged.join('\n').toStdString();
    SetConsoleLineReceiver(nullptr);

    // Ranges in tree order, unmerged; 4 bits give size 0; CPU registers none.
    EXPECT_EQ(window->GetGroupAddressRanges(QStringLiteral("UART0")),
              QAddrRanges({{0x40004000, 4}, {0x40004008, 4}, {0x40004004, 4}}));
    EXPECT_EQ(window->GetGroupAddressRanges(QStringLiteral("NIBBLE")), QAddrRanges({{0x40010024, 0}}));
    EXPECT_TRUE(window->GetGroupAddressRanges(QStringLiteral("R0")).isEmpty());
    EXPECT_EQ(window->GetRegisterNames(15), QStringList({"PC"}));
    EXPECT_FALSE(window->ShowRegisterToolTip(QStringLiteral("UART0"), 0)) << "registers only";

    // The tool tips give the register's value and a field's binary digits.
    GetMemoryImageApi().Init(false);
    const U8 ctrl[4] = {0x51, 0, 0, 0}; // TXEN 1, MODE 5
    GetMemoryImageApi().WriteBytes(nullptr, 0x40004008, 4, ctrl, nullptr);
    EXPECT_TRUE(window->ShowRegisterToolTip(QStringLiteral("CTRL"), 0));
    CToolTip* tip = CToolTip::Instance();
    EXPECT_EQ(tip->RowValues().value(tip->RowNames().indexOf("Dec")), "81");
    model->GetFieldToolTip(CRegistersDataModel::ItemOf(model->index(1, 0, Item("Peripherals.UART.UART0.CTRL"))));
    EXPECT_EQ(tip->RowValues().value(tip->RowNames().indexOf("bin")), "101");
    tip->Cancel();
    GetMemoryImageApi().FreeAll();
}

TEST_F(RegisterWindow, RegisterFilesFollowTheCore)
{
    Load();
    QString coreFile = dir.filePath(QStringLiteral("core.xml"));
    ProjectServices services;
    services.currentCpuRegisterFile = [&coreFile] { return coreFile; };
    SetProjectServices(services);
    CProject* project = CProject::Instance();
    project->ClearSvdFiles();
    QStringList files;
    EXPECT_TRUE(window->RegisterFilesChanged(files)) << "an empty list is replaced";
    EXPECT_EQ(files, QStringList({coreFile}));

    project->AddSvdFile(deviceFile);
    project->AddSvdFile(cpuFile);
    files.clear();
    EXPECT_FALSE(window->RegisterFilesChanged(files));
    EXPECT_EQ(files, QStringList({deviceFile, coreFile}));
    // The same file name in another folder is the same file; another core's
    // file is not.
    QDir(dir.path()).mkdir(QStringLiteral("other"));
    coreFile = Write(QStringLiteral("other/core.xml"), kWindowCpuFile);
    files.clear();
    EXPECT_FALSE(window->RegisterFilesChanged(files));
    coreFile = Write(QStringLiteral("other/Cortex-M33.xml"), kWindowCpuFile);
    files.clear();
    EXPECT_TRUE(window->RegisterFilesChanged(files));
    project->ClearSvdFiles();
    SetProjectServices({});
}

TEST_F(RegisterWindow, SelectionDialogMarksRegistersOfTheSharedModel)
{
    Load();
    Check("Peripherals.UART.UART0.CTRL", Qt::Checked); // the window's own "Auto" mark
    CRegisterSelectionDialog dialog(window);
    EXPECT_EQ(dialog.treeView->model(), model);

    dialog.ResetSelection();
    EXPECT_EQ(dialog.GetSelectedRegisters(), QList<U32>({0, 1, 15})) << "core registers only";
    EXPECT_EQ(dialog.GetSelectedNames(), QStringList({"CPU.Core"}));
    EXPECT_TRUE(dialog.GetSelectedAddresses().isEmpty());

    dialog.UnselectAll();
    dialog.SetSelection({"Peripherals"});
    EXPECT_EQ(dialog.GetSelectedNames(), QStringList({"Peripherals"}));
    EXPECT_EQ(dialog.GetSelectedAddresses(),
              QAddrRanges({{0x40004000, 4}, {0x40004008, 4}, {0x40004004, 4}, {0x40005000, 4}, {0x40010020, 4},
                           {0x40010024, 0}, {0x40000000, 4}, {0x40000008, 4}}));
    EXPECT_TRUE(dialog.GetSelectedRegisters().isEmpty());

    // A group and a register: two names that rebuild the same marks; names
    // that match nothing are dropped.
    dialog.UnselectAll();
    dialog.SetSelection({"Peripherals.UART.UART1", "CPU.Core.PC", "Peripherals.GONE"});
    const QStringList names = dialog.GetSelectedNames();
    EXPECT_EQ(names, QStringList({"CPU.Core.PC", "Peripherals.UART.UART1"}));
    dialog.UnselectAll();
    dialog.SetSelection(names);
    EXPECT_EQ(dialog.GetSelectedNames(), names);
    EXPECT_EQ(dialog.GetSelectedRegisters(), QList<U32>({15}));

    // Cancel brings back the marks of the showing; OK and Save keep changes.
    SetDialogAnswerHook([](CDialog& d) {
        auto& selection = static_cast<CRegisterSelectionDialog&>(d);
        selection.OnActionSelectAllTriggered();
        selection.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    dialog.Run();
    EXPECT_EQ(dialog.GetExitButton(), CRegisterSelectionDialog::EXIT_CANCEL);
    EXPECT_EQ(dialog.GetSelectedNames(), names);
    SetDialogAnswerHook([](CDialog& d) {
        auto& selection = static_cast<CRegisterSelectionDialog&>(d);
        selection.SetSelection({"CPU"});
        selection.buttonBox->button(QDialogButtonBox::Save)->click();
    });
    dialog.Run();
    EXPECT_EQ(dialog.GetExitButton(), CRegisterSelectionDialog::EXIT_SAVE_TO_PROJECT);
    EXPECT_EQ(dialog.GetSelectedNames(), QStringList({"CPU", "Peripherals.UART.UART1"}));
    EXPECT_EQ(dialog.GetSelectedRegisters(), QList<U32>({0, 1, 15, ~U32(0)})) << "CONTROL has no number";

    // Selecting never touched the window's "Auto" marks, and while the
    // dialog is shown the window's view does not paint.
    EXPECT_FALSE(model->selectionMode);
    EXPECT_EQ(Item("Peripherals.UART.UART0.CTRL").siblingAtColumn(1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(Item("Peripherals.UART.UART1.DATA").siblingAtColumn(1).data(Qt::CheckStateRole).toInt(),
              int(Qt::Unchecked));
    dialog.show();
    EXPECT_TRUE(model->selectionMode);
    EXPECT_FALSE(window->GetView()->updatesEnabled());
    EXPECT_EQ(model->headerData(CRegistersDataModel::COL_AUTO, Qt::Horizontal).toString(), QString());
    qtest_support::saveScreenshot(&dialog, QStringLiteral("RegisterWindow"), QStringLiteral("selection-dialog"));
    dialog.hide();
    EXPECT_FALSE(model->selectionMode);
    EXPECT_TRUE(window->GetView()->updatesEnabled());
    EXPECT_EQ(model->colorFunction, nullptr);
}

// The rows of each item below a changed check mark, from the changes told:
// how often each row was named (rows of the same parent in one change).
QMap<const CRegItem*, int> RowsToldBelow(const QSignalSpy& changes)
{
    QMap<const CRegItem*, int> told;
    for (const QList<QVariant>& change : changes) {
        const QModelIndex first = change.value(0).value<QModelIndex>();
        const QModelIndex last = change.value(1).value<QModelIndex>();
        for (int row = first.row(); row <= last.row(); ++row)
            ++told[CRegistersDataModel::ItemOf(first.siblingAtRow(row))];
    }
    return told;
}

// Every item below `item`, depth first.
QList<const CRegItem*> ItemsBelow(const CRegItem* item)
{
    QList<const CRegItem*> below;
    for (const CRegItem* child : item->children)
        below << child << ItemsBelow(child);
    return below;
}

// Marks set from a top-level row reach every register below it in one
// walk, and every row below is told once, the rows of each item in one
// change: a change for each row, or Qt's own search for each changed row
// among the rows shown, took minutes on a tree of many thousand
// peripherals shown expanded.
TEST_F(RegisterWindow, SelectionOfAManyPeripheralTreeTellsEachRowBelowOnce)
{
    constexpr int kPeripherals = 5000;
    deviceFile = Write("many.svd", qtest_support::ManyPeripheralsSvdText(kPeripherals));
    Load();
    dock.show();
    window->GetView()->expandAll();
    CRegisterSelectionDialog dialog(window);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    const CRegItem* peripherals = CRegistersDataModel::ItemOf(Item("Peripherals"));
    ASSERT_NE(peripherals, nullptr);
    const QList<const CRegItem*> below = ItemsBelow(peripherals);
    ASSERT_EQ(below.size(), 4 * kPeripherals) << "peripherals, registers and two fields each";

    dialog.SetSelection({"Peripherals"});
    EXPECT_EQ(dialog.GetSelectedAddresses().size(), kPeripherals);
    EXPECT_EQ(dialog.GetSelectedNames(), QStringList({"Peripherals"}));
    QMap<const CRegItem*, int> told = RowsToldBelow(changes);
    for (const CRegItem* item : below)
        ASSERT_EQ(told.value(item), 1) << GetItemPath(item).toStdString();
    // The row itself, and one change for the rows of the root, of each
    // peripheral and of each register.
    EXPECT_EQ(changes.size(), 1 + 1 + 2 * kPeripherals);
    for (const QList<QVariant>& change : std::as_const(changes))
        EXPECT_EQ(change.value(2).value<QList<int>>(), QList<int>({Qt::CheckStateRole}));
    changes.clear();
    dialog.UnselectAll();
    EXPECT_TRUE(dialog.GetSelectedAddresses().isEmpty());
    told = RowsToldBelow(changes);
    for (const CRegItem* item : below)
        ASSERT_GE(told.value(item), 1) << GetItemPath(item).toStdString();
    // Marks that are already clear (as at every project open) change no row
    // below: only the two top-level rows are told.
    changes.clear();
    dialog.UnselectAll();
    EXPECT_EQ(changes.size(), 2);

    // The window's own marks: one peripheral's register polled, told with
    // the peripheral, the root above it and the rows below it.
    changes.clear();
    Check("Peripherals.P42", Qt::Checked);
    EXPECT_EQ(Item("Peripherals.P42.R").siblingAtColumn(1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(Item("Peripherals").siblingAtColumn(1).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_EQ(changes.size(), 4) << "the row, the root, the register row and its two fields";
}

// The check column's delegate as the view paints it: the mark each row was
// last painted with and where its box was.
class RegisterCheckPaintRecorder : public CItemDelegate {
public:
    using CItemDelegate::CItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painting = index;
        CItemDelegate::paint(painter, option, index);
        painting = QModelIndex();
    }

    struct Painted {
        Qt::CheckState state;
        QRect box;
    };
    mutable QHash<QPersistentModelIndex, Painted> painted;

protected:
    void drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   Qt::CheckState state) const override
    {
        // The box as the delegate places it for painting and for clicks.
        if (painting.isValid())
            painted.insert(painting, {state, rect.translated(-5, 0)});
        CItemDelegate::drawCheck(painter, option, rect, state);
    }

private:
    mutable QPersistentModelIndex painting;
};

// Every row the view shows below `parent`; kept across the click, which
// may map the view's rows anew.
QList<QPersistentModelIndex> ShownRowsBelow(const QTreeView& view, const QModelIndex& parent)
{
    QList<QPersistentModelIndex> rows;
    for (int row = 0; row < view.model()->rowCount(parent); ++row) {
        const QModelIndex child = view.model()->index(row, 0, parent);
        if (view.visualRect(child).intersects(view.viewport()->rect()))
            rows << child;
        if (view.isExpanded(child))
            rows << ShownRowsBelow(view, child);
    }
    return rows;
}

// A click on a row's check box repaints every row below it with its new
// mark, children and grandchildren alike, read from what the view painted:
// in the register window ("Auto") and in the snapshot dialog's register
// list, which shares the model.
TEST_F(RegisterWindow, AClickedCheckBoxRepaintsEveryRowBelow)
{
    Load();
    dock.resize(700, 1000);
    dock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
    // The window shows "Auto" while a target that can be read in the
    // background is connected.
    window->GetView()->header()->showSection(CRegistersDataModel::COL_AUTO);
    window->GetView()->setColumnWidth(CRegistersDataModel::COL_AUTO, 60);
    CRegisterSelectionDialog dialog(window);
    dialog.resize(700, 1000);

    const struct {
        const char* view;
        const char* clicked;
        Qt::CheckState below; // every checkable row below afterwards
    } cases[] = {
        {"window", "Peripherals", Qt::Checked},
        {"window", "Peripherals.UART.UART0", Qt::Unchecked},
        // A partly checked row unchecks.
        {"window", "Peripherals", Qt::Unchecked},
        {"dialog", "Peripherals", Qt::Checked},
        {"dialog", "Peripherals", Qt::Unchecked},
        {"dialog", "CPU", Qt::Checked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.view) + ": " + c.clicked);
        const bool inDialog = std::string(c.view) == "dialog";
        if (inDialog && !dialog.isVisible()) {
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        }
        CTreeView* view = inDialog ? dialog.treeView : window->GetView();
        auto* recorder = new RegisterCheckPaintRecorder(view);
        view->setItemDelegateForColumn(CRegistersDataModel::COL_AUTO, recorder);
        view->expandAll();
        const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(view->model());
        const QModelIndex source = Item(c.clicked);
        const QModelIndex row = proxy ? proxy->mapFromSource(source) : source;
        ASSERT_TRUE(row.isValid());
        const QPersistentModelIndex box = row.siblingAtColumn(CRegistersDataModel::COL_AUTO);
        view->scrollTo(row, QAbstractItemView::PositionAtTop);
        const QList<QPersistentModelIndex> rows = ShownRowsBelow(*view, row);
        ASSERT_GE(rows.size(), 3);
        // Where the box is once the view has scrolled.
        recorder->painted.clear();
        view->viewport()->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->painted.contains(box); }, qtest_support::WaitLimitMs(3000)));

        const QPoint at = recorder->painted.value(box).box.center();
        recorder->painted.clear();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->painted.contains(box); }, qtest_support::WaitLimitMs(3000)));
        QApplication::processEvents();
        const QVariant clickedState = source.siblingAtColumn(CRegistersDataModel::COL_AUTO).data(Qt::CheckStateRole);
        EXPECT_EQ(recorder->painted.value(box).state, Qt::CheckState(clickedState.toInt()));
        for (const QPersistentModelIndex& below : rows) {
            const QModelIndex cell = QModelIndex(below).siblingAtColumn(CRegistersDataModel::COL_AUTO);
            if (!(cell.flags() & Qt::ItemIsUserCheckable))
                continue;
            const QString name = below.data(KeyTextRole).toString();
            ASSERT_TRUE(recorder->painted.contains(cell)) << name.toStdString() << " was not painted again";
            EXPECT_EQ(recorder->painted.value(cell).state, c.below) << name.toStdString();
        }
        view->setItemDelegateForColumn(CRegistersDataModel::COL_AUTO, nullptr);
        delete recorder;
    }
    dialog.hide();
}

// The context menu over a field offers no per-item format: fields share the
// model's; "Display All As" chosen there sets that format for every field.
TEST_F(RegisterWindow, ContextMenuOfAFieldOffersOnlyTheSharedFormat)
{
    Load();
    dock.show();
    CTreeView* view = window->GetView();
    for (const char* name : {"Peripherals", "Peripherals.UART", "Peripherals.UART.UART0", "Peripherals.UART.UART0.CTRL"})
        view->expand(window->MapFromSource(Item(name)));
    // Texts and enabled states of the menu's entries, read while it is open.
    const auto entriesOver = [&](const QModelIndex& source) {
        view->setCurrentIndex(window->MapFromSource(source));
        QMap<QString, bool> entries;
        QTimer::singleShot(0, [&entries] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator())
                    entries.insert(a->text(), a->isEnabled());
            }
            menu->close();
        });
        window->OnContextMenuRequested(view->visualRect(view->currentIndex()).center());
        return entries;
    };
    const QModelIndex ctrl = Item("Peripherals.UART.UART0.CTRL");
    const QModelIndex field = model->index(1, 0, ctrl);
    ASSERT_EQ(field.data().toString(), QStringLiteral("MODE"));

    const QMap<QString, bool> overRegister = entriesOver(ctrl);
    EXPECT_EQ(overRegister.value(QStringLiteral("Displa&y As"), false), true);
    EXPECT_EQ(overRegister.value(QStringLiteral("Display &All As"), false), true);
    const QMap<QString, bool> overField = entriesOver(field);
    ASSERT_TRUE(overField.contains(QStringLiteral("Displa&y As")));
    EXPECT_FALSE(overField.value(QStringLiteral("Displa&y As")));
    EXPECT_TRUE(overField.value(QStringLiteral("Display &All As")));

    window->OnDisplayFormatChanged(10);
    EXPECT_EQ(model->fieldDisplayFormat, 10);
}
